/*
 * Turns tag texts into integer ids and back, each table pairing a hash from text to id with a
 * vector from id to text. The public methods take the mutex and then call Intern or Text, which
 * must not lock it again because a QMutex is not recursive by default. The constructor interns
 * without the lock, as no other caller can hold the instance yet.
 */
#include "TagDictionary.h"

#include <QMutexLocker>

TagDictionary& TagDictionary::Instance()
{
    static TagDictionary* dictionary = new TagDictionary;
    return *dictionary;
}

TagDictionary::TagDictionary()
{
    // NullTag is (0, 0) and EmptyTag (1, 1) in every process.
    Intern(names, QStringLiteral("NULL"));
    Intern(values, QStringLiteral("NULL"));
    Intern(names, QString(""));
    Intern(values, QString(""));
}

int TagDictionary::Intern(Table& table, const QString& text)
{
    auto it = table.ids.constFind(text);
    if (it != table.ids.constEnd() && it.value() >= 0)
        return it.value();
    // The new id is the vector's size before the append, so texts[id] finds the text again: after
    // "NULL" and "" the next new text gets 2.
    const int id = table.texts.size();
    table.ids.insert(text, id);
    table.texts.append(text);
    return id;
}

QString TagDictionary::Text(Table& table, int id)
{
    if (id < 0 || id >= table.texts.size())
        return QStringLiteral("ERROR");
    return table.texts[id];
}

int TagDictionary::InternName(const QString& text)
{
    QMutexLocker lock(&mutex);
    return Intern(names, text);
}

int TagDictionary::InternValue(const QString& text)
{
    QMutexLocker lock(&mutex);
    return Intern(values, text);
}

QString TagDictionary::NameText(int id)
{
    QMutexLocker lock(&mutex);
    return Text(names, id);
}

QString TagDictionary::ValueText(int id)
{
    QMutexLocker lock(&mutex);
    return Text(values, id);
}

int TagDictionary::FindName(const QString& text)
{
    QMutexLocker lock(&mutex);
    return names.ids.value(text, -1);
}

int TagDictionary::NameCount()
{
    QMutexLocker lock(&mutex);
    return names.texts.size();
}

int TagDictionary::ValueCount()
{
    QMutexLocker lock(&mutex);
    return values.texts.size();
}
