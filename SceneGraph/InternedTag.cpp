/*
 * Turns tag text into dictionary ids on the way in and ids back into text on the way out, through
 * the one TagDictionary instance, so a tag holds no strings of its own.
 */
#include "InternedTag.h"

#include "TagDictionary.h"
#include "TaggedGuidList.pb.h"

InternedTag::InternedTag(const QString& name, const QString& value)
{
    SetName(name);
    SetValue(value);
}

InternedTag::InternedTag(const q4pb::StaticTag& message)
    : InternedTag(QString::fromStdString(message.tag_name()), QString::fromStdString(message.tag_value()))
{
}

void InternedTag::SetName(const QString& text)
{
    nameId = TagDictionary::Instance().InternName(text);
}

void InternedTag::SetValue(const QString& text)
{
    valueId = TagDictionary::Instance().InternValue(text);
}

QString InternedTag::GetName() const
{
    return TagDictionary::Instance().NameText(nameId);
}

QString InternedTag::GetValue() const
{
    return TagDictionary::Instance().ValueText(valueId);
}

QString InternedTag::ToString() const
{
    return QStringLiteral("[") + GetName() + QStringLiteral(" | ") + GetValue() + QStringLiteral("]");
}

// Writes the texts, not the ids: an id has a meaning only in this process's dictionary.
void InternedTag::ToProto(q4pb::StaticTag* message) const
{
    message->set_tag_name(GetName().toStdString());
    message->set_tag_value(GetValue().toStdString());
}
