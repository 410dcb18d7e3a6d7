/*
 * Maps the type names of generic messages to prototypes and decodes payloads into new messages of
 * the prototype's class. The known names come from crossing one suffix table with two prefixes.
 * Registration puts instances into a process-wide map that owns them, and a name must be there
 * before Decode can find it. One mutex guards the map; it covers each use of a prototype but not
 * the parsing, so a large payload does not hold up other threads.
 */
#include "MessageTypes.h"

#include "GenericMessage.pb.h"
#include "Message.pb.h"
#include "Msg_EditUserAccount.pb.h"
#include "Msg_Info.pb.h"
#include "Msg_Login.pb.h"
#include "Msg_Logout.pb.h"
#include "ProtoParse.h"
#include "ProtoParseSize.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <QHash>
#include <mutex>

namespace KIV_Messaging {
namespace MessageTypes {
namespace {

// Gives the table a plain function pointer per class, so that no message class is touched until an
// entry is called.
template <class T>
const google::protobuf::Message* defaultOf()
{
    return &T::default_instance();
}

// A row added here adds two names, one per prefix, and RegisterKnownTypes registers both if the
// row has a class.
const Suffix kSuffixes[] = {
    {"auth.LoginRequest", &defaultOf<q4pb::Msg_Login>},
    {"auth.LoginResponse", &defaultOf<q4pb::Msg_LoginReply>},
    {"auth.Logout", &defaultOf<q4pb::Msg_Logout>},
    {"auth.Reconnect", &defaultOf<q4pb::Msg_Reconnect>},
    {"auth.AuthRequest", nullptr},
    {"auth.AuthResponse", nullptr},
    {"auth.AuthLoginRequest", nullptr},
    {"auth.AuthLoginResponse", nullptr},
    {"system.Diagnostic", &defaultOf<q4pb::Msg_Diagnostic>},
    {"system.Heartbeat", &defaultOf<q4pb::Msg_Heartbeat>},
    {"system.Ack", &defaultOf<q4pb::Msg_Ack>},
    {"system.Status", &defaultOf<q4pb::Msg_ConnectionStatus>},
    {"system.Subscription", &defaultOf<q4pb::Msg_ChangeSubscription>},
    {"system.Info", &defaultOf<q4pb::Msg_Info>},
    {"unknown.Unknown", &defaultOf<q4pb::Msg_EditUserAccount>},
};

}  // namespace

const Suffix* Suffixes(int* count)
{
    *count = int(std::size(kSuffixes));
    return kSuffixes;
}

QStringList AllNames()
{
    QStringList names;
    for (const char* prefix : {kCorvanePrefix, kQVexPrefix})
        for (const Suffix& s : kSuffixes)
            names << QLatin1String(prefix) + QLatin1String(s.suffix);
    return names;
}

// Walks the top-level fields and stops at the first field 1 of length-delimited type, whose tag is
// (1 << 3) | 2 = 10. A malformed field met before it ends the search with an empty name.
QString PeekTypeName(const std::string& bytes)
{
    using google::protobuf::internal::WireFormatLite;
    constexpr int kMaxShownBytes = 200;
    google::protobuf::io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()));
    // Bounds how deep groups may nest while a field is skipped.
    input.SetRecursionLimit(ProtoParse::kMaxNestingDepth);
    for (uint32_t tag = input.ReadTag(); tag != 0; tag = input.ReadTag()) {
        if (tag == WireFormatLite::MakeTag(1, WireFormatLite::WIRETYPE_LENGTH_DELIMITED)) {
            uint32_t length = 0;
            std::string text;
            // The unsigned minimum is taken before the cast, so a declared length of 4000000000
            // becomes 200 and not a negative number. A length of 30 with 10 bytes left fails.
            if (!input.ReadVarint32(&length) || !input.ReadString(&text, int(qMin<uint32_t>(length, kMaxShownBytes))))
                return QString();
            return QString::fromStdString(text);
        }
        if (!WireFormatLite::SkipField(&input, tag))  // skipping keeps nothing
            return QString();
    }
    return QString();
}

}  // namespace MessageTypes

namespace {

struct Registry {
    std::mutex mutex;
    QHash<QString, google::protobuf::Message*> prototypes;
};

Registry& registry()
{
    // Initialized once even when threads race here, and never destroyed, so no static destructor
    // can free the map under code that still runs at exit.
    static auto* r = new Registry;  // lives until the process ends
    return *r;
}

}  // namespace

// Each call needs an instance of its own, since a replaced one is deleted. Deleting after the lock
// is released is possible because the other methods use a prototype only while they hold it.
void MessageTypeRegistry::Register(const QString& typeName, google::protobuf::Message* prototype)
{
    Registry& r = registry();
    google::protobuf::Message* replaced = nullptr;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        replaced = r.prototypes.value(typeName, nullptr);
        r.prototypes.insert(typeName, prototype);
    }
    delete replaced;
}

void MessageTypeRegistry::RegisterKnownTypes()
{
    for (const char* prefix : {MessageTypes::kCorvanePrefix, MessageTypes::kQVexPrefix}) {
        int count = 0;
        const MessageTypes::Suffix* suffixes = MessageTypes::Suffixes(&count);
        // New() makes an instance the registry can own and delete, which the class's shared
        // default instance must not be.
        for (int i = 0; i < count; ++i)
            if (suffixes[i].prototype)
                Register(QLatin1String(prefix) + QLatin1String(suffixes[i].suffix), suffixes[i].prototype()->New());
    }
}

std::unique_ptr<google::protobuf::Message> MessageTypeRegistry::Decode(const q4pb::GenericMessage& generic, size_t room,
                                                                     bool* tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    Registry& r = registry();
    std::unique_ptr<google::protobuf::Message> decoded;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const google::protobuf::Message* prototype = r.prototypes.value(QString::fromStdString(generic.type()), nullptr);
        if (!prototype)
            return nullptr;
        // Created under the lock, because Register may delete the prototype as soon as it is
        // released. The new message does not depend on the prototype afterwards.
        decoded.reset(prototype->New());
    }
    const std::string& payload = generic.payload();
    const std::optional<size_t> cost = ProtoParse::EstimateParsedBytes(*decoded, payload.data(), payload.size(), room);
    // An empty cost means the payload does not parse; the empty message is then returned, not
    // null. Null with tooLarge false therefore means an unregistered name.
    if (cost && *cost > room) {
        if (tooLarge)
            *tooLarge = true;
        return nullptr;
    }
    if (cost)
        ProtoParse::PartialFromArray(*decoded, payload.data(), payload.size());
    return decoded;
}

QString MessageTypeRegistry::ClassOf(const QString& typeName)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const google::protobuf::Message* prototype = r.prototypes.value(typeName, nullptr);
    // The name is copied out under the lock, while the prototype cannot be replaced.
    return prototype ? QString::fromStdString(prototype->GetTypeName()) : QString();
}

QStringList MessageTypeRegistry::RegisteredNames()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.prototypes.keys();
}

}  // namespace KIV_Messaging
