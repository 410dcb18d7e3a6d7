/*
 * Turns the record factory's registrations into text: sorted detail lines and one line of totals.
 * The lines are built from a sorted local list, while the summary counts the registrations
 * directly, since order does not matter to it.
 */
#include "RecordKindListing.h"

#include "RecordTableHelper_SQL.h"
#include "RegisterAllRecordKinds.h"

#include <QSet>

#include <algorithm>

namespace {

// Empty nouns still take a cell, so each line has nine cells and eight tabs and can be split by
// position.
QString lineOf(const RecordKindRegistration& kind)
{
    const QStringList cells = {
        kind.registeredByNoun ? QStringLiteral("noun") : QStringLiteral("id"),
        kind.tableId.toString(QUuid::WithBraces),
        kind.noun,
        kind.parentNoun,
        kind.templateNoun,
        kind.className,
        QString::fromStdString(kind.metadata.record_type_name()),
        QString::number(kind.metadata.field_metadata_size()),
        RecordTableHelper_SQL::RecordTableName(kind.metadata, QUuid(), false),
    };
    return cells.join(QLatin1Char('\t'));
}

}  // namespace

QList<RecordKindRegistration> SortedRecordKindRegistrations()
{
    QList<RecordKindRegistration> kinds = RecordFactory::Registrations();
    // std::sort does not keep equal elements in place, so ties need their own rules. Two kinds
    // with the same class and identifier are separated by noun, "a" before "b".
    std::sort(kinds.begin(), kinds.end(),
              [](const RecordKindRegistration& a, const RecordKindRegistration& b) {
                  if (a.className != b.className)
                      return a.className < b.className;
                  if (a.tableId != b.tableId)
                      return a.tableId.toString() < b.tableId.toString();
                  return a.noun < b.noun;
              });
    return kinds;
}

QStringList RecordKindListingLines()
{
    QStringList lines;
    for (const RecordKindRegistration& kind : SortedRecordKindRegistrations())
        lines.append(lineOf(kind));
    return lines;
}

QString RecordKindListingSummary()
{
    const QList<RecordKindRegistration> kinds = RecordFactory::Registrations();
    int byNoun = 0;
    QSet<QString> nouns;
    for (const RecordKindRegistration& kind : kinds) {
        byNoun += kind.registeredByNoun ? 1 : 0;
        if (!kind.noun.isEmpty())
            nouns.insert(kind.noun);
    }
    // Each arg() fills the lowest placeholder left, so the calls must stay in this order. Three
    // kinds, one registered by noun, with nouns "role", "role" and none, begin total kinds=3
    // by-identifier=2 by-noun=1 nouns=1.
    return QStringLiteral("total kinds=%1 by-identifier=%2 by-noun=%3 nouns=%4 "
                          "parent-relations=%5 template-relations=%6 base-kinds-marked=%7")
        .arg(kinds.size())
        .arg(kinds.size() - byNoun)
        .arg(byNoun)
        .arg(nouns.size())
        .arg(RecordFactory::ParentNounRelations().size())
        .arg(RecordFactory::TemplateNounRelations().size())
        .arg(MarkedBaseRecordKindCount());
}
