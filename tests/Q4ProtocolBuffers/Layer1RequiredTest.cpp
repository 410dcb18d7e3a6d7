// Required fields of the layer-1 messages: which messages are complete, how
// an incomplete part makes every message above it incomplete, and how deep a
// recursive message may nest before the parse helper refuses it.

#include "SchemaTestSupport.h"

#include "ArchiveConfig.pb.h"
#include "Directory.pb.h"
#include "DocumentLink.pb.h"
#include "FileChunk.pb.h"
#include "FileInfo.pb.h"
#include "GenericMessage.pb.h"
#include "Matrix.pb.h"
#include "MeshData.pb.h"
#include "Msg_GetTagInfo.pb.h"
#include "Msg_Label.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "ProtoParse.h"
#include "ProxyMapItem.pb.h"
#include "RealtimeMaterial.pb.h"
#include "Record.pb.h"
#include "SceneGraphExportSettings.pb.h"
#include "Stash.pb.h"
#include "StrokeAttributes.pb.h"
#include "TaggedGuidList.pb.h"
#include "ViewDependentStrokes.pb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using SchemaTest::HostGuid;
using SchemaTest::Make;
using SchemaTest::UnsetGuid;
using MessagePtr = std::unique_ptr<google::protobuf::Message>;

// The two assignments are enough to make a FieldMetadata complete: the FieldUIDescriptor case
// below that has only this column and a column_index expects true. Cases about an outer message
// use it so that the column cannot be the reason for a false verdict.
void Column(q4pb::FieldMetadata& column)
{
    // Zero still counts as set. Completeness looks at the presence of a required field, not at its
    // value, so index 0 differs from a column without index.
    column.set_index(0);
    column.set_value_storage_type(q4pb::FieldMetadata::STRING);
}

// One row of the completeness table. The builder returns the base class pointer, so messages of
// unrelated types can share one vector and one checking loop.
struct RequiredCase {
    std::string label;
    // Called inside the loop, not while the table is built. Each call hands a fresh message to the
    // caller, who owns it.
    std::function<MessagePtr()> build;
    // Expected result of IsInitialized and, equally, of a full parse of the message's bytes.
    bool complete;
};

// The table pairs a way to build a message with its expected verdict, and the loop at the end
// checks that verdict on the message in memory and again on its serialized form. When adding a row
// for an incomplete message, set the other required fields, so that only the part named in the
// label can cause the false verdict.
TEST(Layer1Required, DecideWhetherAMessageIsComplete)
{
    const std::vector<RequiredCase> cases = {
        // identifiers and values
        {"Guid with storage type", [] { return Make<q4pb::Guid>([](auto& m) { m = HostGuid(); }); }, true},
        {"Guid without storage type", [] { return Make<q4pb::Guid>([](auto& m) { m = UnsetGuid(); }); }, false},
        {"GuidCollection with an incomplete element",
         [] { return Make<q4pb::GuidCollection>([](auto& m) { *m.add_guid() = HostGuid(); *m.add_guid() = UnsetGuid(); }); },
         false},
        {"empty DateTime", [] { return Make<q4pb::DateTime>([](auto&) {}); }, true},
        {"empty Matrix", [] { return Make<q4pb::Matrix>([](auto&) {}); }, false},

        // meshes, strokes, materials
        {"MeshData with guid, name and isReadOnly",
         [] { return Make<q4pb::MeshData>([](auto& m) { *m.mutable_guid() = HostGuid(); m.set_name(""); m.set_isreadonly(false); }); },
         true},
        {"MeshData without name",
         [] { return Make<q4pb::MeshData>([](auto& m) { *m.mutable_guid() = HostGuid(); m.set_isreadonly(false); }); },
         false},
        {"MeshData with an incomplete guid",
         [] { return Make<q4pb::MeshData>([](auto& m) { *m.mutable_guid() = UnsetGuid(); m.set_name("m"); m.set_isreadonly(false); }); },
         false},
        {"Strokes with an Edge lacking n2",
         [] {
             // The mesh id is complete, so the verdict rests on the edge alone. A required field
             // missing in one element of a repeated field makes the owner incomplete.
             return Make<q4pb::Strokes>([](auto& m) {
                 *m.mutable_mesh_data_id() = HostGuid();
                 auto* edge = m.add_hard_edge();
                 edge->set_v1(0);
                 edge->set_v2(1);
                 // A zero index is present, so v1, v2 and n1 all count as set. Only n2 is never
                 // assigned.
                 edge->set_n1(0);
             });
         },
         false},
        {"Strokes with incomplete stroke attributes",
         [] { return Make<q4pb::Strokes>([](auto& m) { *m.mutable_mesh_data_id() = HostGuid(); m.mutable_stroke_attributes(); }); },
         false},
        {"StrokeAttributes with protobufVersion",
         [] { return Make<q4pb::StrokeAttributes>([](auto& m) { m.set_protobufversion(1); }); }, true},
        {"MeshExtents with an incomplete id",
         [] { return Make<q4pb::MeshExtents>([](auto& m) { *m.add_mesh_data_id() = UnsetGuid(); m.add_extent_min(); }); },
         false},
        {"RealtimeMaterial without protobufVersion",
         [] { return Make<q4pb::RealtimeMaterial>([](auto& m) { m.mutable_diffuse_color(); }); }, false},
        {"RealtimeMaterial with an incomplete texture_guid",
         [] { return Make<q4pb::RealtimeMaterial>([](auto& m) { m.set_protobufversion(1); *m.mutable_texture_guid() = UnsetGuid(); }); },
         false},

        // export settings
        {"SceneGraphExportSettings with a ParameterMap lacking category_name",
         [] { return Make<q4pb::SceneGraphExportSettings>([](auto& m) { m.add_parameter_map(); }); }, false},
        {"ParameterMap with a ParameterSet lacking create_tag",
         [] {
             // The map has its own category_name, unlike the map in the case before. This moves
             // the missing field one level down, into the parameter set.
             return Make<q4pb::ParameterMap>([](auto& m) {
                 m.set_category_name("Dimensions");
                 auto* set = m.add_param_set();
                 set->set_param_key("Area");
                 // The key and the export flag are given, create_tag is not.
                 set->set_export_val(true);
             });
         },
         false},
        {"ExportFile whose settings hold an incomplete scene_graph_group_id",
         [] { return Make<q4pb::ExportFile>([](auto& m) { *m.mutable_exportsettings()->mutable_scene_graph_group_id() = UnsetGuid(); }); },
         false},
        {"ExportFiles with an empty file", [] { return Make<q4pb::ExportFiles>([](auto& m) { m.add_export_file(); }); }, true},
        {"SourceFileSelection with an empty text",
         [] { return Make<q4pb::SourceFileSelection>([](auto& m) { m.add_source_file(""); }); }, true},

        // items and stashes
        {"PersistenceManagerItem without id",
         [] { return Make<q4pb::PersistenceManagerItem>([](auto& m) { m.set_type(q4pb::PersistenceManagerItem::STASH); }); },
         false},
        {"PersistenceManagerItem with an incomplete version",
         [] {
             // The type and the id are both given here, in contrast to the case above. The version
             // is present but lacks its storage type, and a message field that is present must
             // itself be complete.
             return Make<q4pb::PersistenceManagerItem>([](auto& m) {
                 m.set_type(q4pb::PersistenceManagerItem::FILE_INFO);
                 *m.mutable_id() = HostGuid();
                 *m.mutable_version() = UnsetGuid();
             });
         },
         false},
        {"Stash with only id", [] { return Make<q4pb::Stash>([](auto& m) { *m.mutable_id() = HostGuid(); }); }, true},

        // strokes of views
        {"WindowXY without y", [] { return Make<q4pb::WindowXY>([](auto& m) { m.set_x(1); }); }, false},
        {"ViewDependentStrokesCollection with a point lacking x",
         [] {
             // The gap sits three repeated fields below the collection: strokes, line segment,
             // point. The check has to descend through each of them to find it.
             return Make<q4pb::ViewDependentStrokesCollection>([](auto& m) {
                 *m.mutable_render_id() = HostGuid();
                 auto* strokes = m.add_strokes();
                 *strokes->mutable_object_id() = HostGuid();
                 // Each add call appends one element and returns a pointer to it, so the chain
                 // builds a single segment with a single point. Setting y to 0 makes y present and
                 // leaves x as the missing field.
                 strokes->add_line_segment()->add_window_xy()->set_y(0);
             });
         },
         false},

        // generic messages
        {"GenericMessage without payload", [] { return Make<q4pb::GenericMessage>([](auto& m) { m.set_type("t"); }); }, false},
        {"GenericMessage with an incomplete request_id",
         [] {
             return Make<q4pb::GenericMessage>([](auto& m) {
                 m.set_type("t");
                 // An empty payload that was assigned is present, unlike in the case above where
                 // it was never set. The request_id is therefore the only reason for the false
                 // verdict.
                 m.set_payload("");
                 *m.mutable_request_id() = UnsetGuid();
             });
         },
         false},

        // records
        {"Record without type_id", [] { return Make<q4pb::Record>([](auto& m) { m.add_field(); }); }, false},
        {"Record whose Field holds an incomplete value_guid",
         [] { return Make<q4pb::Record>([](auto& m) { *m.mutable_type_id() = HostGuid(); *m.add_field()->mutable_value_guid() = UnsetGuid(); }); },
         false},
        {"Record whose Field holds an empty value_timestamp",
         [] { return Make<q4pb::Record>([](auto& m) { *m.mutable_type_id() = HostGuid(); m.add_field()->mutable_value_timestamp(); }); },
         true},
        {"FieldMetadata without value_storage_type",
         [] { return Make<q4pb::FieldMetadata>([](auto& m) { m.set_index(0); }); }, false},
        {"RecordMetadata with a column lacking index",
         [] {
             return Make<q4pb::RecordMetadata>([](auto& m) {
                 *m.mutable_id() = HostGuid();
                 m.set_record_type_name("Ruid Record");
                 // The storage type is given but the index is not, the reverse of the
                 // FieldMetadata case above. The gap then has to show through the enclosing
                 // RecordMetadata.
                 m.add_field_metadata()->set_value_storage_type(q4pb::FieldMetadata::GUID);
             });
         },
         false},
        {"RecordMetadata whose default descriptor has a widget without widget_type",
         [] {
             return Make<q4pb::RecordMetadata>([](auto& m) {
                 *m.mutable_id() = HostGuid();
                 m.set_record_type_name("Ruid Record");
                 // The path to the gap is default_ruid, then a field descriptor, then its widget.
                 // The descriptor gets its fmd and column_index, so nothing above the widget is
                 // missing.
                 auto* entry = m.mutable_default_ruid()->add_field_ui_descriptor();
                 Column(*entry->mutable_fmd());
                 entry->set_column_index(0);
                 // Touching the widget through mutable_widget makes it present, and from then on
                 // its own required fields count. A descriptor with no widget at all is complete,
                 // as a later case shows.
                 entry->mutable_widget()->set_associated_column_index(1);
             });
         },
         false},
        {"RecordMetadata whose table info has an index without index_name",
         [] {
             return Make<q4pb::RecordMetadata>([](auto& m) {
                 *m.mutable_id() = HostGuid();
                 m.set_record_type_name("Ruid Record");
                 // One chain creates the table info, adds an index and gives it a column id. The
                 // index has a column but no index_name.
                 m.mutable_record_table_info()->add_table_index()->add_column_id(0);
             });
         },
         false},
        {"RecordTableInfo whose order lacks its column",
         [] { return Make<q4pb::RecordTableInfo>([](auto& m) { m.add_default_result_order()->set_order(q4pb::ResultOrder::DESC); }); },
         false},
        {"FieldUIDescriptor with only fmd and column_index",
         [] { return Make<q4pb::FieldUIDescriptor>([](auto& m) { Column(*m.mutable_fmd()); m.set_column_index(0); }); },
         true},
        {"RecordUIDescriptor whose tile entry lacks column_index",
         [] { return Make<q4pb::RecordUIDescriptor>([](auto& m) { Column(*m.add_deprecated_fuid_for_tile_ui()->mutable_fmd()); }); },
         false},
        {"RecordUIDescriptor whose column source has an incomplete table id",
         [] { return Make<q4pb::RecordUIDescriptor>([](auto& m) { *m.add_column_source()->mutable_source_table_id() = UnsetGuid(); }); },
         false},
        {"RecordUIDescriptor with empty foreign descriptor and display format",
         [] {
             // The counterpart to the false cases around it: parts that are present but empty do
             // no harm when their types have no required field.
             return Make<q4pb::RecordUIDescriptor>([](auto& m) {
                 m.add_foreign_record_ui_descriptor();
                 auto* entry = m.add_field_ui_descriptor();
                 Column(*entry->mutable_fmd());
                 entry->set_column_index(0);
                 // Called only for its effect of making the display format present with nothing
                 // set in it.
                 entry->mutable_date_time_display_format();
             });
         },
         true},
        {"ColumnUpdate whose undo Column lacks field",
         [] { return Make<q4pb::ColumnUpdate>([](auto& m) { m.add_undo()->set_index(2); }); }, false},
        {"Column with index and empty field",
         [] { return Make<q4pb::Column>([](auto& m) { m.set_index(2); m.mutable_field(); }); }, true},

        // tags
        {"TaggedGuidList without tag",
         [] { return Make<q4pb::TaggedGuidList>([](auto& m) { *m.add_guid_list() = HostGuid(); }); }, false},
        {"TaggedGuidList with an empty tag and no nodes",
         [] { return Make<q4pb::TaggedGuidList>([](auto& m) { m.set_tag(""); }); }, true},
        {"DynamicTag without dynamic_tag_type",
         [] { return Make<q4pb::DynamicTag>([](auto& m) { *m.mutable_key_tag() = SchemaTest::Tag("Level", "2"); }); }, false},
        {"DynamicTag whose key_tag lacks tag_value",
         [] {
             // The key tag has a name but no value. The dynamic tag's own type is set below, so
             // the incomplete key tag alone decides.
             return Make<q4pb::DynamicTag>([](auto& m) {
                 m.mutable_key_tag()->set_tag_name("Level");
                 m.set_dynamic_tag_type(q4pb::DynamicTag::SQL);
             });
         },
         false},
        {"DynamicTagSet whose tag has an incomplete boolean_not_tag",
         [] {
             // The tag has its key tag and its type, so the gap is confined to the list of negated
             // tags, two levels below the set.
             return Make<q4pb::DynamicTagSet>([](auto& m) {
                 auto* tag = m.add_dynamic_tag();
                 *tag->mutable_key_tag() = SchemaTest::Tag("Level", "2");
                 tag->set_dynamic_tag_type(q4pb::DynamicTag::BOOLEAN);
                 // Only the name is assigned, which leaves this StaticTag without its tag_value,
                 // as in the key_tag case above.
                 tag->add_boolean_not_tag()->set_tag_name("Level");
             });
         },
         false},
        {"AddAssetTag without asset_tag_type",
         [] {
             // The inner dynamic tag receives both its key tag and its type, so what remains
             // missing is the asset_tag_type of the outer message.
             return Make<q4pb::AddAssetTag>([](auto& m) {
                 *m.mutable_dynamic_tag()->mutable_key_tag() = SchemaTest::Tag("Level", "2");
                 m.mutable_dynamic_tag()->set_dynamic_tag_type(q4pb::DynamicTag::BOOLEAN);
             });
         },
         false},
        {"StaticTagCollection with an incomplete tag",
         [] { return Make<q4pb::StaticTagCollection>([](auto& m) { m.add_static_tag()->set_tag_value("2"); }); }, false},
        {"TagInfo without tag_category", [] { return Make<q4pb::TagInfo>([](auto& m) { m.set_display_name("d"); }); }, false},
        {"Msg_GetTagInfoRequest without project_id",
         [] { return Make<q4pb::Msg_GetTagInfoRequest>([](auto& m) { *m.mutable_request_id() = HostGuid(); }); }, false},
        {"Msg_GetTagInfoResponse with an incomplete TagInfo",
         [] {
             return Make<q4pb::Msg_GetTagInfoResponse>([](auto& m) {
                 *m.mutable_request_id() = HostGuid();
                 m.set_success(true);
                 // Adds an element with nothing set in it. The response's own fields are filled,
                 // yet the empty TagInfo lacks its tag_category and the response fails with it.
                 m.add_tag_info();
             });
         },
         false},

        // proxies
        {"ProxyMapItem with only id and destination_node_id",
         [] { return Make<q4pb::ProxyMapItem>([](auto& m) { *m.mutable_id() = HostGuid(); *m.mutable_destination_node_id() = HostGuid(); }); },
         true},
        {"ProxyMapItem whose tree lacks guid_tree_node",
         [] {
             // The same item without any proxy tree is complete in the case above. Adding one tree
             // that has only a source_id turns the verdict, so optional content can only lower
             // completeness, never raise it.
             return Make<q4pb::ProxyMapItem>([](auto& m) {
                 *m.mutable_id() = HostGuid();
                 *m.mutable_destination_node_id() = HostGuid();
                 *m.add_proxy_guid_tree()->mutable_source_id() = HostGuid();
             });
         },
         false},
        {"ProxySet without id", [] { return Make<q4pb::ProxySet>([](auto& m) { m.set_name("n"); }); }, false},
        {"Proxy_Snapshot with a set lacking id", [] { return Make<q4pb::Proxy_Snapshot>([](auto& m) { m.add_proxy_set(); }); }, false},

        // archive configuration
        {"empty ArchiveConfig", [] { return Make<q4pb::ArchiveConfig>([](auto&) {}); }, true},
        {"empty AFSConfig", [] { return Make<q4pb::AFSConfig>([](auto&) {}); }, true},
        {"ArchiveConfig with an incomplete open_document",
         [] { return Make<q4pb::ArchiveConfig>([](auto& m) { *m.add_open_document() = UnsetGuid(); }); }, false},
        {"AFSConfig with an incomplete project_id",
         [] { return Make<q4pb::AFSConfig>([](auto& m) { *m.mutable_project_id() = UnsetGuid(); }); }, false},

        // files and links
        {"FileInfo without version", [] { return Make<q4pb::FileInfo>([](auto& m) { *m.mutable_id() = HostGuid(); }); }, false},
        {"FileInfo with an incomplete origin_project_id",
         [] {
             // The id and the version are complete, so a FileInfo with just these two is not what
             // fails. The origin project is the part that lacks its storage type.
             return Make<q4pb::FileInfo>([](auto& m) {
                 *m.mutable_id() = HostGuid();
                 *m.mutable_version() = HostGuid();
                 *m.mutable_origin_project_id() = UnsetGuid();
             });
         },
         false},
        {"FileChunk without chunk_bytes",
         [] {
             return Make<q4pb::FileChunk>([](auto& m) {
                 *m.mutable_id() = HostGuid();
                 *m.mutable_version() = HostGuid();
                 // Sequence number 0 is assigned and therefore present, which leaves chunk_bytes
                 // as the missing field.
                 m.set_sequence_num(0);
             });
         },
         false},
        {"FileChunkList with a complete chunk",
         [] {
             return Make<q4pb::FileChunkList>([](auto& m) {
                 auto* chunk = m.add_file_chunk_list();
                 *chunk->mutable_id() = HostGuid();
                 *chunk->mutable_version() = HostGuid();
                 chunk->set_sequence_num(0);
                 // Assigning empty bytes is enough. Compare the FileChunk case above, which
                 // differs only in leaving chunk_bytes unset and is incomplete.
                 chunk->set_chunk_bytes("");
             });
         },
         true},
        {"DocumentLink without link_type",
         [] { return Make<q4pb::DocumentLink>([](auto& m) { *m.mutable_link_id() = HostGuid(); *m.mutable_archive_entity_id() = HostGuid(); }); },
         false},
        {"DocumentLinkCollection, empty", [] { return Make<q4pb::DocumentLinkCollection>([](auto&) {}); }, true},

        // directories and labels
        {"DirNode with an empty name",
         [] { return Make<q4pb::DirNode>([](auto& m) { *m.mutable_id() = HostGuid(); m.set_name(""); *m.mutable_parent() = HostGuid(); }); },
         true},
        {"DirNode without name",
         [] { return Make<q4pb::DirNode>([](auto& m) { *m.mutable_id() = HostGuid(); *m.mutable_parent() = HostGuid(); }); },
         false},
        {"DirNode with an incomplete leaf",
         [] {
             // The id, name and parent match the complete DirNode above in being set. The single
             // added leaf, a Guid without storage type, makes the node incomplete.
             return Make<q4pb::DirNode>([](auto& m) {
                 *m.mutable_id() = HostGuid();
                 m.set_name("Docs");
                 *m.mutable_parent() = HostGuid();
                 *m.add_leaf() = UnsetGuid();
             });
         },
         false},
        {"DirectoryTable whose entry lacks node",
         [] { return Make<q4pb::DirectoryTable>([](auto& m) { *m.add_entry()->mutable_key() = HostGuid(); }); }, false},
        {"DirectoryTable whose label entry lacks label",
         [] { return Make<q4pb::DirectoryTable>([](auto& m) { *m.add_label_entry()->mutable_label_id() = HostGuid(); }); }, false},
        {"DirectoryDiff without type", [] { return Make<q4pb::DirectoryDiff>([](auto& m) { m.set_new_name("n"); }); }, false},
        {"DirectoryDiff with an incomplete old_parent_node_id",
         [] {
             return Make<q4pb::DirectoryDiff>([](auto& m) {
                 // The type that the previous case lacks is given here, so the old parent's
                 // missing storage type is what counts.
                 m.set_type(q4pb::DirectoryDiff::SET_NODE_PARENT);
                 *m.mutable_old_parent_node_id() = UnsetGuid();
             });
         },
         false},
        {"Msg_Label of QUERY_LABELS_REQUEST without payload",
         [] { return Make<q4pb::Msg_Label>([](auto& m) { m.set_label_msg_type(q4pb::Msg_Label::QUERY_LABELS_REQUEST); }); }, true},
        {"Msg_Label of QUERY_LABELS_REQUEST with a complete payload of another kind",
         [] {
             // The kind says query request while the payload is a create response. Completeness
             // does not compare the two, so a reader cannot conclude from a successful parse that
             // the payload matches label_msg_type.
             return Make<q4pb::Msg_Label>([](auto& m) {
                 m.set_label_msg_type(q4pb::Msg_Label::QUERY_LABELS_REQUEST);
                 *m.mutable_create_labels_response()->mutable_request_id() = HostGuid();
             });
         },
         true},
        {"Msg_Label with a response whose Label lacks guid",
         [] {
             return Make<q4pb::Msg_Label>([](auto& m) {
                 m.set_label_msg_type(q4pb::Msg_Label::QUERY_LABELS_RESPONSE);
                 auto* response = m.mutable_query_labels_response();
                 *response->mutable_request_id() = HostGuid();
                 // The label has a name but no guid. Kind and payload agree here and the
                 // request_id is set, so the label is the only gap, two levels below Msg_Label.
                 response->add_label()->set_name("A-001");
             });
         },
         false},
        {"CreateLabelsRequest without prefix",
         [] {
             // The same two ids are complete for a QueryLabelsRequest below. The create request
             // needs its prefix as well.
             return Make<q4pb::CreateLabelsRequest>([](auto& m) {
                 *m.mutable_request_id() = HostGuid();
                 *m.mutable_project_id() = HostGuid();
             });
         },
         false},
        {"QueryLabelsRequest with request_id and project_id",
         [] {
             return Make<q4pb::QueryLabelsRequest>([](auto& m) {
                 *m.mutable_request_id() = HostGuid();
                 *m.mutable_project_id() = HostGuid();
             });
         },
         true},
    };

    // Each row is checked four ways: the verdict in memory, the full parse, the partial parse, and
    // the bytes written again after the partial parse.
    for (const auto& c : cases) {
        // Adds the label to the text of a failure inside this iteration. Without it, a failing row
        // could not be told from the others, since they share the same source lines.
        SCOPED_TRACE(c.label);
        const MessagePtr message = c.build();
        EXPECT_EQ(message->IsInitialized(), c.complete);

        // The same verdict on the way in: a full parse of the written bytes
        // fails for an incomplete message, a partial parse keeps every byte.
        const std::string bytes = SchemaTest::Partial(*message);
        // New creates an empty message of the same concrete type through the base class, which is
        // how the loop can parse without knowing the type. The smart pointer takes ownership of
        // the result.
        MessagePtr parsed(message->New());
        EXPECT_EQ(ProtoParse::FromString(*parsed, bytes), c.complete);
        // A failure here ends the whole test, not just this row, so later rows would go unchecked.
        // The target is the same object the full parse used, so the second parse has to replace
        // old content: repeated elements left from the first would show up twice in the bytes
        // below.
        ASSERT_TRUE(ProtoParse::PartialFromArray(*parsed, bytes.data(), bytes.size()));
        // Equal bytes mean that missing fields stayed missing. A parse that filled them with
        // default values would mark them present and write extra bytes.
        EXPECT_EQ(SchemaTest::Partial(*parsed), bytes);
    }
}

// Starts from a full matrix and removes one field per round. The loop bounds come from the
// descriptor, so the number of fields is not checked here but by the field list in
// MatrixFieldsAreRowMajor.
TEST(Layer1Required, EveryOneOfTheSixteenMatrixFieldsIsRequired)
{
    for (int i = 0; i < q4pb::Matrix::descriptor()->field_count(); ++i) {
        const auto* field = q4pb::Matrix::descriptor()->field(i);
        q4pb::Matrix matrix;
        // Indexes 0, 5, 10 and 15 receive 1.0 and the others 0.0, which is the identity for a four
        // by four matrix listed row by row. The zeros must be set explicitly, because an unset
        // field would already make the matrix incomplete.
        for (int j = 0; j < q4pb::Matrix::descriptor()->field_count(); ++j)
            matrix.GetReflection()->SetDouble(&matrix, q4pb::Matrix::descriptor()->field(j), j % 5 == 0 ? 1.0 : 0.0);
        // Baseline: the matrix must be complete before the removal, or the false verdict below
        // would prove nothing about this field.
        ASSERT_TRUE(matrix.IsInitialized());
        matrix.GetReflection()->ClearField(&matrix, field);
        EXPECT_FALSE(matrix.IsInitialized()) << field->name();
        // Exact equality shows that the cleared field is reported and that no other field is
        // reported with it.
        EXPECT_EQ(matrix.InitializationErrorString(), field->name());
    }
}

// Covers both forms of path in the error text: a dot before a field of a submessage, and an index
// in brackets for an element of a repeated field.
TEST(Layer1Required, TheErrorTextNamesTheMissingFields)
{
    q4pb::FileChunk chunk;
    *chunk.mutable_version() = UnsetGuid();
    // Set so that the text can be checked for an absence as well: a field that is present must not
    // be listed.
    chunk.set_sequence_num(3);
    const std::string missing = chunk.InitializationErrorString();
    // The chunk lacks id and chunk_bytes directly, while version is present but incomplete. The
    // text names the inner field with its path, not version as a whole.
    for (const char* name : {"id", "version.storage_type", "chunk_bytes"})
        EXPECT_THAT(missing, ::testing::HasSubstr(name));
    EXPECT_THAT(missing, ::testing::Not(::testing::HasSubstr("sequence_num")));

    q4pb::ProxySet set;
    // The added item is empty, so it misses its own required fields while the set misses its id.
    // Both levels must appear in one text.
    set.add_proxy_map_item();
    const std::string setMissing = set.InitializationErrorString();
    for (const char* name : {"proxy_map_item[0].id", "proxy_map_item[0].destination_node_id"})
        EXPECT_THAT(setMissing, ::testing::HasSubstr(name));
    // A substring check would not do here, since the item's path also ends in id. The set's own
    // missing fields come before those of its items, so the text has to begin with the bare name.
    EXPECT_THAT(setMissing, ::testing::StartsWith("id, ")) << "the set's own id";
}

// ---- nesting of the recursive GuidTreeNode ----

// A chain of `nodes` tree nodes, each the only child of the one above, every
// node carrying an identifier. The deepest node's identifier is the most
// deeply embedded message: `nodes` levels below the top node.
q4pb::GuidTreeNode Chain(int nodes, bool deepestHasGuid = true)
{
    q4pb::GuidTreeNode top;
    q4pb::GuidTreeNode* current = &top;
    // Counting starts at 1 because the top node already exists. Chain(64) therefore adds 63
    // children, and Chain(1) returns the top node alone.
    for (int i = 1; i < nodes; ++i) {
        *current->mutable_guid() = HostGuid();
        // Steps down into the new child. It has no identifier yet: the next round gives it one,
        // or, for the last node, the condition after the loop.
        current = current->add_children();
    }
    // With false, the deepest node is left without its required guid, and the nodes above it still
    // have theirs.
    if (deepestHasGuid)
        *current->mutable_guid() = HostGuid();
    return top;
}

// The top node is not counted as a level. In Chain(64) the deepest node lies 63 levels down and
// its guid 64, which is accepted. Chain(65) puts a guid at level 65, which the helper refuses
// unless the caller passes a higher limit.
TEST(Layer1Nesting, GuidTreeNodesParseToSixtyFourLevelsAndNotSixtyFive)
{
    const std::string deepest = Chain(64).SerializeAsString();
    q4pb::GuidTreeNode parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, deepest));
    EXPECT_EQ(parsed.SerializeAsString(), deepest);

    // One level more can be written but not read back.
    const q4pb::GuidTreeNode tooDeep = Chain(65);
    // Rules out a missing field as the reason for the refusals that follow.
    ASSERT_TRUE(tooDeep.IsInitialized());
    const std::string tooDeepBytes = tooDeep.SerializeAsString();
    EXPECT_FALSE(ProtoParse::FromString(parsed, tooDeepBytes));
    // The partial parse ignores missing required fields but fails too, so the depth limit applies
    // to both ways of parsing.
    EXPECT_FALSE(ProtoParse::PartialFromArray(parsed, tooDeepBytes.data(), tooDeepBytes.size()));
    // The bytes themselves are sound: a reader that allows the depth takes them.
    EXPECT_TRUE(ProtoParse::FromString(parsed, tooDeepBytes, 65));
}

TEST(Layer1Nesting, CarriersCountTheirOwnLevels)
{
    // A ProxySet adds three levels above the tree: item, proxy tree, top node.
    auto setOver = [](int nodes) {
        // Required fields are filled at each level of the carrier, so that only the depth can
        // decide whether the parse succeeds.
        q4pb::ProxySet set;
        *set.mutable_id() = HostGuid();
        auto* item = set.add_proxy_map_item();
        *item->mutable_id() = HostGuid();
        *item->mutable_destination_node_id() = HostGuid();
        auto* tree = item->add_proxy_guid_tree();
        *tree->mutable_source_id() = HostGuid();
        *tree->mutable_guid_tree_node() = Chain(nodes);
        return set.SerializeAsString();
    };
    q4pb::ProxySet parsed;
    // Three levels of carriers plus 61 for the chain and its deepest guid give 64, the last depth
    // accepted.
    EXPECT_TRUE(ProtoParse::FromString(parsed, setOver(61)));
    // 3 + 62 = 65, one too many, although the same 62 nodes would parse without a carrier.
    EXPECT_FALSE(ProtoParse::FromString(parsed, setOver(62)));
}

TEST(Layer1Nesting, AnIncompleteDeepestNodeMakesEveryNodeAboveItIncomplete)
{
    // Ten nodes at levels 0 to 9, where only the one at level 9 lacks its guid.
    const q4pb::GuidTreeNode tree = Chain(10, false);
    const q4pb::GuidTreeNode* node = &tree;
    int level = 0;
    // Visits levels 0 to 8 and stops at the node without children. Each visited node has its own
    // guid, so its false verdict can only come from below.
    while (node->children_size() > 0) {
        EXPECT_FALSE(node->IsInitialized()) << "level " << level;
        node = &node->children(0);
        ++level;
    }
    // Guards against a chain that is too short: with no children the loop would check nothing and
    // still pass.
    EXPECT_EQ(level, 9);
    EXPECT_FALSE(node->has_guid());

    // Carries the check beyond the recursive type. The carrier has its source_id, and the gap ten
    // levels below it still counts.
    q4pb::ProxyGuidTree carrier;
    *carrier.mutable_source_id() = HostGuid();
    *carrier.mutable_guid_tree_node() = tree;
    EXPECT_FALSE(carrier.IsInitialized());
    q4pb::GuidTreeNode parsed;
    // Written with Partial because the tree is incomplete. Nesting of nine levels is far below the
    // limit of 64, so the refusal is due to the missing guid and not to depth.
    EXPECT_FALSE(ProtoParse::FromString(parsed, SchemaTest::Partial(tree)));
}

}  // namespace
