/*
 * Builds records for tables known through their metadata alone and keeps a process-wide store of
 * what was first seen per table. The constructor fills the store and registers captions;
 * GetRecordUIDescriptor later answers from it, building a descriptor when none was stored. One
 * mutex guards both maps.
 */
#include "ForeignRecord.h"

#include "GuidHelper.h"

#include <map>
#include <mutex>

namespace {

// Entries are made once and never replaced or removed; std::map keeps the
// references handed out by GetRecordUIDescriptor valid as the maps grow.
struct ForeignMaps {
    std::mutex lock;
    std::map<QUuid, q4pb::RecordMetadata> metadata;
    std::map<QUuid, q4pb::RecordUIDescriptor> descriptors;
};

ForeignMaps& foreignMaps()
{
    // Never deleted, so descriptor references stay good during static destruction too.
    static auto* instance = new ForeignMaps;
    return *instance;
}

}  // namespace

ForeignRecord::ForeignRecord(const q4pb::RecordMetadata& metadata)
    : Record(metadata), m_foreignTableId(GuidHelper::FromProto(metadata.id()))
{
    ForeignMaps& maps = foreignMaps();
    {
        std::lock_guard<std::mutex> locker(maps.lock);
        // emplace does nothing when the key exists, which is what keeps the first metadata.
        maps.metadata.emplace(m_foreignTableId, metadata);
        if (metadata.has_default_ruid())
            maps.descriptors.emplace(m_foreignTableId, metadata.default_ruid());
    }

    if (!metadata.has_id() || m_foreignTableId.isNull())
        return;
    if (metadata.has_default_ruid()) {
        for (const q4pb::FieldUIDescriptor& entry : metadata.default_ruid().field_ui_descriptor()) {
            const std::string& caption = entry.field_display_name();
            SetFieldDisplayName(m_foreignTableId, entry.fmd(),
                                QString::fromUtf8(caption.data(), int(caption.size())));
        }
    } else {
        for (const q4pb::FieldMetadata& column : metadata.field_metadata()) {
            const std::string& name = column.field_name();
            SetFieldDisplayName(m_foreignTableId, column,
                                QString::fromUtf8(name.data(), int(name.size())));
        }
    }
}

ForeignRecord::~ForeignRecord() = default;

const q4pb::RecordUIDescriptor& ForeignRecord::GetRecordUIDescriptor() const
{
    ForeignMaps& maps = foreignMaps();
    std::lock_guard<std::mutex> locker(maps.lock);
    auto found = maps.descriptors.find(m_foreignTableId);
    if (found != maps.descriptors.end())
        return found->second;

    q4pb::RecordUIDescriptor& descriptor = maps.descriptors[m_foreignTableId];
    // The constructor stored this entry, so the lookup finds it. The descriptor is filled under
    // the lock, so another thread cannot get it half built.
    const q4pb::RecordMetadata& metadata = maps.metadata[m_foreignTableId];
    for (int i = 0; i < metadata.field_metadata_size(); ++i) {
        const q4pb::FieldMetadata& column = metadata.field_metadata(i);
        q4pb::FieldUIDescriptor* entry = descriptor.add_field_ui_descriptor();
        *entry->mutable_fmd() = column;
        if (column.has_field_name())
            entry->set_field_display_name(column.field_name());
        // The index is the column's place in the metadata: three columns get 0, 1 and 2.
        entry->set_column_index(i);
        entry->set_read_only(false);
    }
    return descriptor;
}

RecordPtr ForeignRecord::NewRecord() const
{
    // Runs the constructor again, which leaves entries already stored as they are.
    return RecordPtr(new ForeignRecord(Metadata()));
}
