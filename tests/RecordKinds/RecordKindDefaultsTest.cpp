// Process-wide state before and after the first persistence manager: the
// named field definitions keep the schema defaults until their kinds are
// built, and the record factory's noun relations. Its own executable, so
// that no manager has been built before the first test runs.

#include "AllRecordKinds.h"
#include "GuidHelper.h"
#include "KIVlog.h"
#include "PersistenceManager_SQL.h"
#include "RecordFactory.h"
#include "RecordKindTables.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Checks that each named definition is still an untouched message. The getters alone cannot tell,
// since an unset field reads as its schema default: a capacity of 750 is returned although nothing
// was stored.
void expectDefaults(const char* kind, const std::vector<NamedColumn>& columns)
{
    for (const NamedColumn& column : columns) {
        SCOPED_TRACE(std::string(kind) + " " + column.fieldName);
        const q4pb::FieldMetadata& named = *column.named;
        EXPECT_EQ(named.index(), 0);
        EXPECT_EQ(named.value_storage_type(), q4pb::FieldMetadata_FieldValueStorageType_INT);
        EXPECT_EQ(named.field_name(), "?");
        EXPECT_EQ(named.value_display_units(), "");
        EXPECT_EQ(named.string_column_capacity(), 750);
        // The presence marks separate a default from an equal value that was set. An index
        // explicitly set to 0 would pass the comparison above and fail here.
        EXPECT_FALSE(named.has_index() || named.has_value_storage_type() ||
                     named.has_field_name() || named.has_value_display_units() ||
                     named.has_string_column_capacity());
        // An empty serialised form covers the fields not listed above as well, because any field
        // that was set would take up bytes.
        EXPECT_EQ(named.ByteSizeLong(), 0u);
    }
}

// Checks that a named definition became a full copy of its column in the kind's metadata. The
// definition's own index selects the column to compare with, so a wrong index shows up as a
// difference in content.
void expectFilled(const char* kind, const q4pb::RecordMetadata& metadata,
                  const std::vector<NamedColumn>& columns)
{
    for (const NamedColumn& column : columns) {
        SCOPED_TRACE(std::string(kind) + " " + column.fieldName);
        const q4pb::FieldMetadata& named = *column.named;
        EXPECT_EQ(named.field_name(), column.fieldName);
        // Keeps the lookup below within range. A failure leaves only this helper: the remaining
        // columns of the kind are skipped, while the calling test goes on to the next kind.
        ASSERT_LT(named.index(), metadata.field_metadata_size());
        // Field by field and present-mark by present-mark.
        EXPECT_EQ(named.SerializePartialAsString(),
                  metadata.field_metadata(named.index()).SerializePartialAsString());
    }
}

// The order of the steps is the test itself: defaults first, then the first manager, then the
// filled definitions. Building a manager or any kind's metadata before the first check would spoil
// it for the whole process.
TEST(RecordKindDefaultsTest, NamedDefinitionsHoldDefaultsUntilTheFirstManager)
{
// Expands to one call per kind that has named columns; #K turns the class name into the text used
// in failure messages.
#define ME_EXPECT_DEFAULTS(K, COLUMNS) expectDefaults(#K, ME_NAMED_COLUMNS_OF(K, COLUMNS));
    ME_FOR_EVERY_KIND_WITH_COLUMNS(ME_EXPECT_DEFAULTS)
#undef ME_EXPECT_DEFAULTS
    EXPECT_FALSE(ProjectSettingRecord::IsRegistered());

    int commentsLines = 0;
    // Connected before the first manager is built, since the line to count is written during that
    // construction. The match stops at 0x because the address after it differs between runs.
    const QMetaObject::Connection counting =
        QObject::connect(KIVlog::instance(), &KIVlog::signal_Log,
                         [&commentsLines](int, int, const QString& text) {
                             if (text.startsWith(QLatin1String("stored Comments table def at 0x")))
                                 ++commentsLines;
                         });

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    PersistenceManager_SQL manager(folder.path(), false, QString(), false, nullptr);
    EXPECT_EQ(commentsLines, 1);
    {
        // The inner scope destroys the second manager before its folder is removed, as locals go
        // in reverse order.
        QTemporaryDir otherFolder;
        ASSERT_TRUE(otherFolder.isValid());
        PersistenceManager_SQL second(otherFolder.path(), false, QString(), false, nullptr);
    }
    EXPECT_EQ(commentsLines, 1);  // the second manager registered nothing
    // The lambda holds a reference to a local counter, and the log object outlives this test, so a
    // later log line would otherwise write to a variable that is gone.
    QObject::disconnect(counting);

#define ME_EXPECT_FILLED(K, COLUMNS) expectFilled(#K, K::BuildMetadata(), ME_NAMED_COLUMNS_OF(K, COLUMNS));
    ME_FOR_EVERY_KIND_WITH_COLUMNS(ME_EXPECT_FILLED)
#undef ME_EXPECT_FILLED
    EXPECT_TRUE(ProjectSettingRecord::IsRegistered());
    // Own columns follow the base kind's: the first of a kind on EntityRecord is 5.
    EXPECT_EQ(StaticExtensionRecord::FMD_TOKEN_NAME.index(), 5);
    // The base kind takes positions 0 to 4, so 5 is the first column of the kind's own and 9 the
    // fifth.
    EXPECT_EQ(StaticExtensionRecord::FMD_INDEX_COLUMN_NAME.index(), 9);
}

// Registers one kind without a noun, one with only a parent and one with only a template. A
// relation may be stored only when both of its ends have a name.
TEST(RecordKindDefaultsTest, NounRelationsNeedANoun)
{
    q4pb::RecordMetadata metadata;
    metadata.set_record_type_name("Relations");
    const RecordPtr prototype(new Record(metadata));

    RecordFactory::RegisterRecordKindById(QUuid::createUuid(), metadata, prototype, QString(),
                                          QStringLiteral("orphan_parent"),
                                          QStringLiteral("orphan_template"));
    // Had the empty noun been used as a key, all kinds without a noun would share one entry and
    // overwrite each other.
    EXPECT_FALSE(RecordFactory::ParentNounRelations().contains(QString()));
    EXPECT_FALSE(RecordFactory::TemplateNounRelations().contains(QString()));

    RecordFactory::RegisterRecordKindById(QUuid::createUuid(), metadata, prototype,
                                          QStringLiteral("child_kind"),
                                          QStringLiteral("parent_kind"), QString());
    // The other way of registering must fill the relations too. This kind has a template but no
    // parent, the reverse of child_kind, so each lookup below is seen both to succeed and to fail.
    RecordFactory::RegisterRecordKindByNoun(metadata, prototype, QStringLiteral("templated_kind"),
                                            QString(), QStringLiteral("template_kind"));
    QString related;
    EXPECT_TRUE(RecordFactory::GetParentNounForNoun(QStringLiteral("child_kind"), related));
    EXPECT_EQ(related, QStringLiteral("parent_kind"));
    EXPECT_FALSE(RecordFactory::GetTemplateNounForNoun(QStringLiteral("child_kind"), related));
    EXPECT_TRUE(RecordFactory::GetTemplateNounForNoun(QStringLiteral("templated_kind"), related));
    EXPECT_EQ(related, QStringLiteral("template_kind"));
    EXPECT_FALSE(RecordFactory::GetParentNounForNoun(QStringLiteral("templated_kind"), related));

    // The registration keeps the nouns given with an empty noun.
    bool found = false;
    for (const RecordKindRegistration& kind : RecordFactory::Registrations()) {
        if (kind.noun.isEmpty() && kind.parentNoun == QLatin1String("orphan_parent")) {
            // The flag is needed because the checks in this branch run only if the entry exists.
            // The class name Record is not taken from the metadata, whose type name is Relations.
            found = true;
            EXPECT_EQ(kind.templateNoun, QStringLiteral("orphan_template"));
            EXPECT_EQ(kind.className, QStringLiteral("Record"));
        }
    }
    EXPECT_TRUE(found);
}

// Its own process: the broken kind below must not reach the listing tests.
TEST(RecordKindDefaultsTest, AFailingTableStatementNamesItsKindAndLeavesNoFile)
{
    const QUuid table = QUuid::fromString(QLatin1String("{00000000-0000-0000-0000-000000000001}"));
    q4pb::RecordMetadata broken;
    GuidHelper::ToProto(table, broken.mutable_id());
    broken.set_record_type_name("Broken Kind");
    // Two columns with different indexes but one name: the metadata can be built without
    // complaint, and only SQLite rejects the table when it meets FMD_TWICE a second time.
    for (int i = 0; i < 2; ++i) {
        q4pb::FieldMetadata* column = broken.add_field_metadata();
        column->set_index(i);
        column->set_value_storage_type(q4pb::FieldMetadata_FieldValueStorageType_INT);
        column->set_field_name("FMD_TWICE");
    }
    // The entry stays in the factory for the rest of the process, so any later call that makes the
    // tables would fail on it as well.
    RecordFactory::RegisterRecordKindById(table, broken, RecordPtr(new Record(broken)), QString(),
                                          QString(), QString());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("kinds.sqlite"));
    const PersistenceManagerResult made = CreateRecordKindTables(path);
    EXPECT_FALSE(made.success);
    EXPECT_TRUE(made.reason.startsWith(
        QLatin1String("CreateRecordKindTables(): Record {00000000-0000-0000-0000-000000000001}: ")))
        << made.reason.toStdString();
    // This part of the reason is SQLite's own message, so the cause has to be passed on and not
    // replaced by a general text.
    EXPECT_TRUE(made.reason.contains(QLatin1String("duplicate column"))) << made.reason.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
}

}  // namespace
