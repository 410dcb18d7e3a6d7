/*
 * Gives the store tests their user, small SQL probes and protobuf message builders. The SQL
 * helpers each run one statement on the connection they are handed: the two readers fold a failure
 * into their return value, while the third fails the test. The listener stays registered with its
 * manager from construction to destruction. The two message helpers work through reflection, so
 * they need no knowledge of the concrete message type.
 */
#include "StoresTestSupport.h"

#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include <google/protobuf/unknown_field_set.h>

namespace StoresTest {

// The base class is built before the user member, so firmId is already set when the user takes it.
Cache::Cache() : user(firmId, QUuid::createUuid(), QStringLiteral("Ann"), QStringLiteral("ann@example.com"), false) {}

int RowCount(const QSqlDatabase& db, const QString& table)
{
    QSqlQuery query(db);
    // COUNT(*) yields a row even for an empty table, so 0 means empty and -1 means failure. The
    // name goes in unquoted.
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !query.next())
        return -1;
    return query.value(0).toInt();
}

QString Cell(const QSqlDatabase& db, const QString& statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement) || !query.next())
        return QStringLiteral("<none>");
    return query.value(0).toString();
}

void Exec(const QSqlDatabase& db, const QString& statement)
{
    QSqlQuery query(db);
    // A fatal assertion leaves only this function; the calling test runs on.
    ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
}

Announcements::Announcements(PersistenceManager_SQL* manager) : manager(manager)
{
    manager->addListener(this);
}

Announcements::~Announcements()
{
    // The manager must outlive this object, since it is called here.
    manager->removeListener(this);
}

void GrowTo(google::protobuf::Message& message, size_t size)
{
    google::protobuf::UnknownFieldSet* unknown = message.GetReflection()->MutableUnknownFields(&message);
    unknown->AddLengthDelimited(9999, std::string());
    std::string* padding = unknown->mutable_field(unknown->field_count() - 1)->mutable_length_delimited();
    const size_t base = message.ByteSizeLong();
    // The base already counts the empty field: three tag bytes and one length byte. For an empty
    // message and size 204, 200 bytes of padding need a two-byte length, giving 205, so the loop
    // drops one.
    padding->assign(size - base, 'x');
    // The length prefix grew with the padding: take back what it added.
    while (message.ByteSizeLong() > size)
        padding->pop_back();
}

void FillRequired(google::protobuf::Message& message)
{
    using google::protobuf::FieldDescriptor;
    const google::protobuf::Descriptor* type = message.GetDescriptor();
    const google::protobuf::Reflection* reflection = message.GetReflection();
    for (int i = 0; i < type->field_count(); ++i) {
        const FieldDescriptor* field = type->field(i);
        // Only elements already present are completed; none are added.
        if (field->is_repeated()) {
            for (int j = 0; j < reflection->FieldSize(message, field); ++j)
                if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE)
                    FillRequired(*reflection->MutableRepeatedMessage(&message, field, j));
            continue;
        }
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            // MutableMessage creates an absent submessage, so an optional one is entered only when
            // it is already set.
            if (field->is_required() || reflection->HasField(message, field))
                FillRequired(*reflection->MutableMessage(&message, field));
            continue;
        }
        if (!field->is_required() || reflection->HasField(message, field))
            continue;
        switch (field->cpp_type()) {
            case FieldDescriptor::CPPTYPE_INT32: reflection->SetInt32(&message, field, 1); break;
            case FieldDescriptor::CPPTYPE_INT64: reflection->SetInt64(&message, field, 1); break;
            case FieldDescriptor::CPPTYPE_UINT32: reflection->SetUInt32(&message, field, 1); break;
            case FieldDescriptor::CPPTYPE_UINT64: reflection->SetUInt64(&message, field, 1); break;
            case FieldDescriptor::CPPTYPE_DOUBLE: reflection->SetDouble(&message, field, 1); break;
            case FieldDescriptor::CPPTYPE_FLOAT: reflection->SetFloat(&message, field, 1); break;
            case FieldDescriptor::CPPTYPE_BOOL: reflection->SetBool(&message, field, true); break;
            case FieldDescriptor::CPPTYPE_ENUM:
                reflection->SetEnum(&message, field, field->enum_type()->value(0));
                break;
            case FieldDescriptor::CPPTYPE_STRING: reflection->SetString(&message, field, "x"); break;
            default: break;
        }
    }
}

}  // namespace StoresTest
