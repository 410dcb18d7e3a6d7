#pragma once

// The message-type names a GenericMessage gives its payload, and the
// process-wide registry from name to prototype that decodes payloads.
//
// Fifteen suffixes under the two prefixes "com.corvane.kiv." and
// "com.q-vex.kiv." make the 30 known names. Eleven suffixes name a payload
// class; the four "auth.Auth..." names name none and are never registered.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <string>

namespace google::protobuf {
class Message;
}
namespace q4pb {
class GenericMessage;
}

namespace KIV_Messaging {

namespace MessageTypes {

inline constexpr char kCorvanePrefix[] = "com.corvane.kiv.";
inline constexpr char kQVexPrefix[] = "com.q-vex.kiv.";

struct Suffix {
    const char* suffix;                                  // "system.Heartbeat"
    const google::protobuf::Message* (*prototype)();     // null: no payload class
};

// The fifteen suffixes in table order.
const Suffix* Suffixes(int* count);
// All 30 names: the fifteen under "com.corvane.kiv.", then under "com.q-vex.kiv.".
QStringList AllNames();
// The `type` of the serialized GenericMessage in `bytes`, read without
// parsing the rest (at most its first 200 bytes); empty when there is none.
QString PeekTypeName(const std::string& bytes);

}  // namespace MessageTypes

// The registry. Thread-safe; prototypes live until the process ends unless a
// later registration of the same name replaces (and frees) them.
class MessageTypeRegistry {
public:
    // Takes ownership of `prototype`.
    static void Register(const QString& typeName, google::protobuf::Message* prototype);
    // Registers the 22 names with payload classes: the eleven under
    // "com.corvane.kiv." in table order, then the eleven under
    // "com.q-vex.kiv.", each with a fresh default instance.
    static void RegisterKnownTypes();
    // A new message of the class registered for the generic message's type,
    // with its payload parsed into it when that takes at most `room` bytes
    // of memory (a payload that does not parse is not decoded: the message
    // stays empty). Null for a name that is not registered, and for a
    // payload that would take more, which sets `tooLarge`.
    static std::unique_ptr<google::protobuf::Message> Decode(const q4pb::GenericMessage& generic,
                                                             size_t room = size_t(256) << 20, bool* tooLarge = nullptr);
    // The registered prototype's full class name, empty when none.
    static QString ClassOf(const QString& typeName);
    static QStringList RegisteredNames();
};

}  // namespace KIV_Messaging
