/*
 * Describes a record kind that borrows another kind's columns, adds one integer column and keeps a
 * display descriptor of its own beside the metadata. The constructor, RegisterKind and
 * GetRecordUIDescriptor all pass through BuildMetadata, which fills g_descriptor the first time
 * under the definition lock. The descriptor is shared by the kind's records and is not changed
 * once the pointer is set, so references to it can be handed out.
 */
#include "RevitParameter.h"


using namespace RecordKindTable;

namespace {

q4pb::RecordUIDescriptor* g_descriptor = nullptr;  // built with the metadata

// One entry of the descriptor, at its place in the display order.
q4pb::FieldUIDescriptor* addDisplayEntry(q4pb::RecordUIDescriptor& descriptor,
                                         const q4pb::FieldMetadata& column)
{
    q4pb::FieldUIDescriptor* entry = descriptor.add_field_ui_descriptor();
    *entry->mutable_fmd() = column;
    entry->set_field_display_name(
        GetFieldDisplayName(RevitParameter::kTableId, column).toStdString());
    // The new entry is already counted here, so the first one gets 0 and the seventh 6: the index
    // is the place in the display, not the column's own metadata index.
    entry->set_column_index(descriptor.field_ui_descriptor_size() - 1);
    return entry;
}

}  // namespace

const Kind& RevitParameter::Table()
{
    static const Kind kind = Kind("RevitParameter", kTableId)
        .ColumnsOf(BasicObjectProperty::Table())
        .Columns({{&FMD_REVIT_INTEGER_ID, "revit_integer_id", "Revit Id", INT}})
        .Captions({
            {&BasicObjectProperty::FMD_PROPERTY_GROUP_NAME, "Parameter Group"},
            {&BasicObjectProperty::FMD_PROPERTY_NAME, "Parameter Name"},
            {&BasicObjectProperty::FMD_PROPERTY_VALUE, "Parameter Value"},
        })
        .WithoutUIDescriptor()
        .WithoutTableInfo();
    return kind;
}

const q4pb::RecordMetadata& RevitParameter::BuildMetadata()
{
    // RegisterKind holds this lock when it calls here; the mutex must be recursive or that thread
    // would block on itself.
    std::lock_guard<std::recursive_mutex> locker(RecordKindDefinitionLock());
    // Comes before the entries are made, because they copy the column definitions and would keep
    // whatever those held at that moment.
    const q4pb::RecordMetadata& metadata = RecordKind::BuildMetadata();
    if (!g_descriptor) {
        // The display order differs from the column order; read_only is
        // written only for the value, so the others read as read-only.
        auto* descriptor = new q4pb::RecordUIDescriptor;
        addDisplayEntry(*descriptor, BasicObjectProperty::FMD_PROPERTY_ID);
        addDisplayEntry(*descriptor, BasicObjectProperty::FMD_KIV_OBJECT_ID);
        addDisplayEntry(*descriptor, BasicObjectProperty::FMD_PROPERTY_GROUP_NAME);
        addDisplayEntry(*descriptor, BasicObjectProperty::FMD_PROPERTY_NAME);
        q4pb::FieldUIDescriptor* value =
            addDisplayEntry(*descriptor, BasicObjectProperty::FMD_PROPERTY_VALUE);
        value->set_read_only(false);
        value->set_is_bold(true);
        value->mutable_color_bg()->set_r(220);
        value->mutable_color_bg()->set_g(220);
        value->mutable_color_bg()->set_b(200);
        addDisplayEntry(*descriptor, BasicObjectProperty::FMD_CREATED_BY);
        addDisplayEntry(*descriptor, BasicObjectProperty::FMD_CREATED_ON);
        // Set last, so an exception while filling leaves the pointer null and the next call starts
        // again.
        g_descriptor = descriptor;
    }
    return metadata;
}

RevitParameter::RevitParameter() : RecordKind(BuildMetadata()) {}

void RevitParameter::RegisterKind()
{
    std::lock_guard<std::recursive_mutex> locker(RecordKindDefinitionLock());
    BuildMetadata();
    RegisterPrototype();
}

const q4pb::RecordUIDescriptor& RevitParameter::GetRecordUIDescriptor() const
{
    BuildMetadata();
    return *g_descriptor;
}

RecordPtr RevitParameter::Create(const q4pb::Record& message) const
{
    return CreateOfKind(message, kTableId, "RevitParameter",
                        [] { return RecordPtr(new RevitParameter()); });
}
