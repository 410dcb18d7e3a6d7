#pragma once

// A tag as two ids into the process-wide TagDictionary: eight bytes,
// compared and hashed without touching text.

#include <QString>
#include <QtGlobal>

namespace q4pb {
class StaticTag;
}

class InternedTag
{
public:
    // EmptyTag: empty name, empty value.
    constexpr InternedTag() : nameId(1), valueId(1) {}
    constexpr InternedTag(int name, int value) : nameId(name), valueId(value) {}
    // Interns the name, then the value.
    InternedTag(const QString& name, const QString& value);
    // Reads a StaticTag (name and value as UTF-8).
    explicit InternedTag(const q4pb::StaticTag& message);

    void SetName(const QString& text);
    void SetValue(const QString& text);
    int GetNameId() const { return nameId; }
    int GetValueId() const { return valueId; }
    // "ERROR" for an id the dictionary has not given.
    QString GetName() const;
    QString GetValue() const;
    // "[" + name + " | " + value + "]"
    QString ToString() const;
    void ToProto(q4pb::StaticTag* message) const;

    bool operator==(const InternedTag& o) const { return nameId == o.nameId && valueId == o.valueId; }
    bool operator!=(const InternedTag& o) const { return nameId != o.nameId || valueId != o.valueId; }

private:
    int nameId;
    int valueId;
};

inline uint qHash(const InternedTag& tag, uint seed = 0)
{
    return ((uint(tag.GetNameId()) << 16) ^ uint(tag.GetValueId())) ^ seed;
}

// Name "NULL", value "NULL": the answer of look-ups that find no tag.
constexpr InternedTag NullTag(0, 0);
// Empty name and value: an unset tag.
constexpr InternedTag EmptyTag(1, 1);
