#include "StoresTestSupport.h"

#include <QSqlQuery>
#include <QVariant>

#include <google/protobuf/unknown_field_set.h>

namespace StoresTest {

Cache::Cache() : user(firmId, QUuid::createUuid(), QStringLiteral("Ann"), QStringLiteral("ann@example.com"), false) {}

int RowCount(const QSqlDatabase& db, const QString& table)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !query.next())
        return -1;
    return query.value(0).toInt();
}

Announcements::Announcements(PersistenceManager_SQL* manager) : manager(manager) { manager->addListener(this); }

Announcements::~Announcements() { manager->removeListener(this); }

void GrowTo(google::protobuf::Message& message, size_t size)
{
    google::protobuf::UnknownFieldSet* unknown = message.GetReflection()->MutableUnknownFields(&message);
    unknown->AddLengthDelimited(9999, std::string());
    std::string* padding = unknown->mutable_field(unknown->field_count() - 1)->mutable_length_delimited();
    const size_t base = message.ByteSizeLong();
    padding->assign(size - base, 'x');
    // The length prefix grew with the padding: take back what it added.
    while (message.ByteSizeLong() > size)
        padding->pop_back();
}

}  // namespace StoresTest
