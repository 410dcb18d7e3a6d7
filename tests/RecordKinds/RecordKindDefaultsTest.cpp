// Process-wide state before and after the first persistence manager: the
// named field definitions keep the schema defaults until their kinds are
// built, and the record factory's noun relations. Its own executable, so
// that no manager has been built before the first test runs.

#include "AllRecordKinds.h"
#include "PersistenceManager_SQL.h"
#include "RecordFactory.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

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
        EXPECT_FALSE(named.has_index() || named.has_value_storage_type() ||
                     named.has_field_name() || named.has_value_display_units() ||
                     named.has_string_column_capacity());
        EXPECT_EQ(named.ByteSizeLong(), 0u);
    }
}

void expectFilled(const char* kind, const q4pb::RecordMetadata& metadata,
                  const std::vector<NamedColumn>& columns)
{
    for (const NamedColumn& column : columns) {
        SCOPED_TRACE(std::string(kind) + " " + column.fieldName);
        const q4pb::FieldMetadata& named = *column.named;
        EXPECT_EQ(named.field_name(), column.fieldName);
        ASSERT_LT(named.index(), metadata.field_metadata_size());
        // Field by field and present-mark by present-mark.
        EXPECT_EQ(named.SerializePartialAsString(),
                  metadata.field_metadata(named.index()).SerializePartialAsString());
    }
}

TEST(RecordKindDefaultsTest, NamedDefinitionsHoldDefaultsUntilTheFirstManager)
{
#define ME_EXPECT_DEFAULTS(K, COLUMNS) expectDefaults(#K, ME_NAMED_COLUMNS_OF(K, COLUMNS));
    ME_FOR_EVERY_KIND_WITH_COLUMNS(ME_EXPECT_DEFAULTS)
#undef ME_EXPECT_DEFAULTS
    EXPECT_FALSE(ProjectSettingRecord::IsRegistered());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    PersistenceManager_SQL manager(folder.path(), false, QString(), false, nullptr);

#define ME_EXPECT_FILLED(K, COLUMNS) expectFilled(#K, K::BuildMetadata(), ME_NAMED_COLUMNS_OF(K, COLUMNS));
    ME_FOR_EVERY_KIND_WITH_COLUMNS(ME_EXPECT_FILLED)
#undef ME_EXPECT_FILLED
    EXPECT_TRUE(ProjectSettingRecord::IsRegistered());
    // Own columns follow the base kind's: the first of a kind on EntityRecord is 5.
    EXPECT_EQ(StaticExtensionRecord::FMD_TOKEN_NAME.index(), 5);
    EXPECT_EQ(StaticExtensionRecord::FMD_INDEX_COLUMN_NAME.index(), 9);
}

TEST(RecordKindDefaultsTest, NounRelationsNeedANoun)
{
    q4pb::RecordMetadata metadata;
    metadata.set_record_type_name("Relations");
    const RecordPtr prototype(new Record(metadata));

    RecordFactory::RegisterRecordKindById(QUuid::createUuid(), metadata, prototype, QString(),
                                          QStringLiteral("orphan_parent"),
                                          QStringLiteral("orphan_template"));
    EXPECT_FALSE(RecordFactory::ParentNounRelations().contains(QString()));
    EXPECT_FALSE(RecordFactory::TemplateNounRelations().contains(QString()));

    RecordFactory::RegisterRecordKindById(QUuid::createUuid(), metadata, prototype,
                                          QStringLiteral("child_kind"),
                                          QStringLiteral("parent_kind"), QString());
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
            found = true;
            EXPECT_EQ(kind.templateNoun, QStringLiteral("orphan_template"));
            EXPECT_EQ(kind.className, QStringLiteral("Record"));
        }
    }
    EXPECT_TRUE(found);
}

}  // namespace
