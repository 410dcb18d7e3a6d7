// Several threads create records of unknown kinds (each ForeignRecord
// registers its captions) while another thread reads captions and foreign
// UI descriptors. Bounded counts; run it under ThreadSanitizer to check the
// locking of the caption register, the foreign maps and the factory.

#include "ForeignRecord.h"
#include "GuidHelper.h"
#include "RecordFactory.h"
#include "TableRegistryRecord.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Four writers each work through their own 150 tables while one reader cycles over the same tables
// until the writers are done. The threads share the identifier lists, which nobody changes once
// they are filled, and two atomic counters. The totals and captions are checked only after every
// thread has been joined.
constexpr int kWriters = 4;
constexpr int kTablesPerWriter = 150;

// Column names carry the writer and the index, so writer 2 gets "w2_c1" for column 1, and with a
// descriptor also the caption "Shown w2_c1". The caption check at the end of the test rebuilds
// both forms, so change them together.
q4pb::RecordMetadata tableOf(const QUuid& table, int writer, bool withDescriptor)
{
    q4pb::RecordMetadata metadata;
    GuidHelper::ToProto(table, metadata.mutable_id());
    metadata.set_record_type_name("Stress");
    for (int i = 0; i < 4; ++i) {
        q4pb::FieldMetadata* column = metadata.add_field_metadata();
        column->set_index(i);
        column->set_value_storage_type(q4pb::FieldMetadata_FieldValueStorageType_STRING);
        column->set_field_name("w" + std::to_string(writer) + "_c" + std::to_string(i));
        if (withDescriptor) {
            q4pb::FieldUIDescriptor* entry = metadata.mutable_default_ruid()->add_field_ui_descriptor();
            *entry->mutable_fmd() = *column;
            entry->set_column_index(i);
            entry->set_field_display_name("Shown " + column->field_name());
        }
    }
    return metadata;
}

TEST(RecordStress, UnknownKindsWhileCaptionsAreRead)
{
    TableRegistryRecord::RegisterKind();
    std::vector<std::vector<QUuid>> tables(kWriters);
    for (auto& list : tables)
        for (int i = 0; i < kTablesPerWriter; ++i)
            list.push_back(QUuid::createUuid());

    std::atomic<int> writersDone{0};
    std::atomic<int> foreignCreated{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // The writer number is captured by value because the loop variable changes while the
        // thread runs; everything else is captured by reference and outlives the joins.
        writers.emplace_back([&, w] {
            RecordFactory* factory = RecordFactory::GetRecordFactory(QUuid(), QUuid());
            for (int i = 0; i < kTablesPerWriter; ++i) {
                const QUuid& table = tables[size_t(w)][size_t(i)];
                // A stored record of a table nobody registered...
                q4pb::Record message;
                GuidHelper::ToProto(table, message.mutable_type_id());
                message.add_field()->set_value_string("value");
                const RecordPtr unknown = factory->CreateRecord(message);
                if (dynamic_cast<ForeignRecord*>(unknown.data()))
                    ++foreignCreated;
                // ...and one built from the table's own metadata, as the
                // record-table store does.
                const ForeignRecord record(tableOf(table, w, i % 2 == 0));
                // The results are dropped: these calls only add concurrent access.
                record.GetRecordUIDescriptor();
                record.NewRecord();
            }
            ++writersDone;
        });
    }

    // A plain int is enough, since only the reader touches it until the join.
    int reads = 0;
    std::thread reader([&] {
        q4pb::FieldMetadata column;
        column.set_value_storage_type(q4pb::FieldMetadata_FieldValueStorageType_STRING);
        // The second condition forces one full pass even if the writers finish before the reader
        // starts.
        while (writersDone.load() < kWriters || reads == 0) {
            for (int w = 0; w < kWriters; ++w) {
                const QUuid& table = tables[size_t(w)][size_t(reads % kTablesPerWriter)];
                column.set_index(reads % 4);
                column.set_field_name("fallback");
                GetFieldDisplayName(table, column);
                // Built without a descriptor, this can compete with a writer that supplies "Shown"
                // captions for the same table, so either form may be the one left.
                ForeignRecord(tableOf(table, w, false)).GetRecordUIDescriptor();
            }
            ++reads;
        }
    });
    for (std::thread& t : writers)
        t.join();
    reader.join();

    EXPECT_EQ(foreignCreated.load(), kWriters * kTablesPerWriter);
    EXPECT_GT(reads, 0);
    // Every table shows the captions of one of its constructions.
    for (int w = 0; w < kWriters; ++w) {
        // Steps of 37 sample tables 0, 37, 74, 111 and 148 of each writer.
        for (int i = 0; i < kTablesPerWriter; i += 37) {
            q4pb::FieldMetadata column;
            // The field name stays unset, so the expected text cannot come from the field-name
            // fallback.
            column.set_index(1);
            const QString caption = GetFieldDisplayName(tables[size_t(w)][size_t(i)], column);
            const QString plain = QString("w%1_c1").arg(w);
            EXPECT_TRUE(caption == plain || caption == "Shown " + plain) << caption.toStdString();
        }
    }
}

}  // namespace
