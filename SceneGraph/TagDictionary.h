#pragma once

// Process-wide intern tables of tag names and tag values. Names and values
// are numbered separately from 0 in the order they are first seen; ids are
// never removed or reused. One mutex serialises interning and text look-up.
// The first two entries of each table are "NULL" and "" (the NullTag and
// EmptyTag constants).

#include <QHash>
#include <QMutex>
#include <QString>
#include <QVector>

class TagDictionary
{
public:
    static TagDictionary& Instance();

    int InternName(const QString& text);
    int InternValue(const QString& text);
    // The text of an id, or "ERROR" when the id is negative or not yet given.
    QString NameText(int id);
    QString ValueText(int id);
    // The id of a known text, or -1; nothing is interned.
    int FindName(const QString& text);
    int NameCount();
    int ValueCount();

private:
    TagDictionary();
    struct Table
    {
        QHash<QString, int> ids;
        QVector<QString> texts;
    };
    int Intern(Table& table, const QString& text);
    QString Text(Table& table, int id);

    QMutex mutex;
    Table names;
    Table values;
};
