// The firm directory as older builds wrote it, from version 0.
//
// Version 0 has the tables that no upgrade step creates, each with its
// present columns minus those that later steps add; every later definition
// is what the step of its version leaves. The seeds give each table one or
// two rows that the steps have to carry along, in the columns of the
// definition in force.

#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "GuidHelper.h"
#include "Msg_RenderRequest.pb.h"
#include "OldCacheLayoutTypes.h"
#include "ProjectHeadCommand.pb.h"

namespace OldCache {

namespace {

// The fixture's ids, as OldCacheLayouts.cpp has them.
#define FD_FIRM "{6a1c2f0e-3d4b-4c5a-9e8f-0a1b2c3d4e5f}"
// The seeds below spell this project's database name by hand, as Project_ and the id with its
// dashes turned to underscores, so a changed id has to be changed there too.
#define FD_PROJECT "{1b2c3d4e-5f60-4718-8293-a4b5c6d7e8f9}"
// Has a row in ProjectCatalog and nothing more: no head, command or stash seed refers to it.
#define FD_PROJECT2 "{2c3d4e5f-6071-4829-93a4-b5c6d7e8f9a0}"
#define FD_USER "{4e5f6071-8293-4a41-b5c6-d7e8f9a0b1c2}"
// A scene graph the firm's catalog lists without a database of its own.
#define FD_SCENE "{9a0b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d}"
// Like the other FD_ ids this has braces but no SQL quotes, because the same kind of text goes to
// QUuid in the message builders; each statement puts the single quotes around it.
#define FD_V1 "{00000000-0000-0000-0000-000000000001}"
// The seeds write it as from_version and publish_id of a stream command. To the database it is
// ordinary text, so two of them are equal in a unique index, where two SQL NULLs would not be.
#define FD_NULL "{00000000-0000-0000-0000-000000000000}"

// The number in a list's name is the first version that has it. Each later list is the one before
// with a column appended, where ALTER TABLE ADD COLUMN puts a new column, so an edit here reaches
// all of them. At 41, for example, the table has these columns plus publish_pending,
// is_project_group and project_group_id.
#define PROJECT_CATALOG_0 \
    "id CHAR(38), version CHAR(38), name VARCHAR(128), database_name VARCHAR(128), timestamp VARCHAR(32) NOT NULL, " \
    "created_by CHAR(38) NOT NULL"
#define PROJECT_CATALOG_32 PROJECT_CATALOG_0 ", publish_pending BOOLEAN DEFAULT 0"
#define PROJECT_CATALOG_39 PROJECT_CATALOG_32 ", is_project_group BOOLEAN DEFAULT FALSE"
#define PROJECT_CATALOG_40 PROJECT_CATALOG_39 ", project_group_id CHAR(38)"
#define PROJECT_CATALOG_42 PROJECT_CATALOG_40 ", ready_to_load BOOLEAN DEFAULT FALSE"
// Here ready_to_load is present from version 0 without a default, while ProjectCatalog gains it at
// 42 with DEFAULT FALSE. A scene graph row that leaves it out, as the seeds do, holds NULL.
#define SCENE_CATALOG_0 \
    "id CHAR(38), version CHAR(38), name VARCHAR(128), database_name VARCHAR(128), timestamp VARCHAR(32) NOT NULL, " \
    "created_by CHAR(38) NOT NULL, ready_to_load BOOLEAN"
#define SCENE_CATALOG_33 \
    SCENE_CATALOG_0 ", created_by_name VARCHAR(64), source_file_name VARCHAR(128), revision_note VARCHAR(256)"
#define SCENE_CATALOG_57 SCENE_CATALOG_33 ", project_id CHAR(38)"
#define SCENE_CATALOG_65 SCENE_CATALOG_57 ", source_fingerprint_id CHAR(38)"
// Kept out of the column lists because SQL wants table constraints after the last column; inside a
// list it would stop the next list from appending to it.
#define KEY_ID_VERSION ", PRIMARY KEY(id, version)"
// Ends before the key, so that the definition of 63 can put is_received between protobuf_bytes and
// the key. The definition of 23 had no seq_num and was keyed by timestamp, so it is written out
// separately.
#define ACCESS_COMMAND_35 \
    "id CHAR(38), timestamp VARCHAR(32), seq_num INTEGER NOT NULL DEFAULT 0, is_executed BOOLEAN, protobuf_bytes " \
    "MEDIUMBLOB"
#define GROUP_INFO_46 "group_id CHAR(38) PRIMARY KEY, name VARCHAR(500)"
// Serves 47 to 49 as it stands, and 50 with default_firm_group appended. At 51 access_group_type
// and referent_id stand in place of the two flags and project_id, so that definition is not built
// on this one.
#define GROUP_INFO_47 GROUP_INFO_46 ", default_project_group BOOLEAN DEFAULT FALSE, project_id CHAR(38)"
// Stops short of protobuf_bytes: from 53 is_provisional and publish_id stand before the blob, so
// these are the columns the two definitions share.
#define HEAD_COMMAND_45 \
    "id CHAR(38), seq_num INTEGER NOT NULL DEFAULT 0, project_id CHAR(38), from_project_version CHAR(38), " \
    "to_project_version CHAR(38), is_executed BOOLEAN DEFAULT FALSE"
// Brings its own key, unlike ACCESS_COMMAND_35 and HEAD_COMMAND_45, since the table has this one
// definition from 56 on. The changes of 64 and 69 are indexes, which firmDirectoryLayout lists
// apart.
#define STREAM_COMMAND \
    "id CHAR(38), seq_num INTEGER NOT NULL DEFAULT 0, stream_id CHAR(38), from_version CHAR(38), to_version " \
    "CHAR(38), is_executed BOOLEAN DEFAULT FALSE, is_provisional BOOLEAN DEFAULT TRUE, publish_id CHAR(38), " \
    "protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, seq_num)"

}  // namespace

// Gives each unset required field its default value, going down into required submessages, so that
// the message counts as initialized; protobuf asserts this on serializing in debug builds.
// Optional and repeated fields are passed over, so an optional submessage that is present but
// incomplete stays as it is.
void FillRequired(google::protobuf::Message& message)
{
    using google::protobuf::FieldDescriptor;
    const google::protobuf::Descriptor* descriptor = message.GetDescriptor();
    const google::protobuf::Reflection* reflection = message.GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const FieldDescriptor* field = descriptor->field(i);
        if (!field->is_required())
            continue;
        // MutableMessage creates an absent submessage and so marks it present. This branch comes
        // before the HasField test so that a submessage the caller filled only in part is
        // completed too.
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            FillRequired(*reflection->MutableMessage(&message, field));
            continue;
        }
        // Presence decides, not value: a field the caller set to 0 counts as set and is left
        // alone.
        if (reflection->HasField(message, field))
            continue;
        // Writing even the default value makes the field present, which is what the initialized
        // check looks at. Reflection has a setter per C++ type and treats the wrong one as a fatal
        // error, hence the switch.
        switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: reflection->SetInt32(&message, field, field->default_value_int32()); break;
        case FieldDescriptor::CPPTYPE_INT64: reflection->SetInt64(&message, field, field->default_value_int64()); break;
        case FieldDescriptor::CPPTYPE_UINT32: reflection->SetUInt32(&message, field, field->default_value_uint32()); break;
        case FieldDescriptor::CPPTYPE_UINT64: reflection->SetUInt64(&message, field, field->default_value_uint64()); break;
        case FieldDescriptor::CPPTYPE_DOUBLE: reflection->SetDouble(&message, field, field->default_value_double()); break;
        case FieldDescriptor::CPPTYPE_FLOAT: reflection->SetFloat(&message, field, field->default_value_float()); break;
        case FieldDescriptor::CPPTYPE_BOOL: reflection->SetBool(&message, field, field->default_value_bool()); break;
        // Where the field declares no default this is the first value listed in the enum, so the
        // number written need not be 0.
        case FieldDescriptor::CPPTYPE_ENUM: reflection->SetEnum(&message, field, field->default_value_enum()); break;
        case FieldDescriptor::CPPTYPE_STRING: reflection->SetString(&message, field, field->default_value_string()); break;
        // Dealt with before the switch; listed so that the switch names every CppType and a
        // compiler can point out a new one.
        case FieldDescriptor::CPPTYPE_MESSAGE: break;
        }
    }
}

namespace {

// Returns an SQL blob literal, not bare digits: the bytes 0a 07 become x'0a07', and an empty
// string becomes x'', which is an empty blob and not NULL. Zero bytes are kept, as the loop goes
// by the string's length.
std::string hex(const std::string& bytes)
{
    static const char* const digits = "0123456789abcdef";
    std::string text = "x'";
    // The unsigned type matters: where char is signed, a byte of 0x80 or more would shift to a
    // negative index into digits. For 0xa7 the high half, 10, gives 'a' and the low half gives
    // '7'.
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text + "'";
}

// Statements that carry serialized messages live as long as the process.
const char* keep(const std::string& statement)
{
    // The unique_ptr keeps each string at a fixed address while the vector grows. Held by value, a
    // short string would take its characters along when it moves, and pointers handed out earlier
    // would dangle. Nothing is removed or shared, so every further call to firmDirectoryLayout
    // stores its statements again.
    static std::vector<std::unique_ptr<std::string>> kept;
    kept.push_back(std::make_unique<std::string>(statement));
    return kept.back()->c_str();
}

std::string renderRequestBytes()
{
    q4pb::Msg_RenderRequest request;
    // The same id as the RenderRequest row in firmDirectoryLayout, so that the row's key and the
    // message in it agree.
    GuidHelper::ToProto(QUuid(QStringLiteral("{0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9}")), request.mutable_render_id());
    GuidHelper::ToProto(QUuid(QStringLiteral(FD_SCENE)), request.mutable_scene_graph_id());
    GuidHelper::ToProto(QUuid(QStringLiteral(FD_V1)), request.mutable_scene_graph_version());
    request.set_image_name("Old render");
    // Comes after the fields set by hand, so it supplies just the required ones still missing.
    FillRequired(request);
    return hex(request.SerializeAsString());
}

// Builds the message inside the ProjectHeadCommand row: id, project, target version and seq_num
// repeat the columns of the seed, and the name is that of the project's ProjectCatalog row. Only a
// target version is given; the seeds likewise leave from_project_version NULL. FillRequired is not
// called here, so a field that becomes required has to be set by hand.
std::string projectHeadCommandBytes()
{
    q4pb::ProjectHeadCommand command;
    GuidHelper::ToProto(QUuid(QStringLiteral("{1c2d3e4f-5a6b-4c7d-8e9f-a0b1c2d3e4f5}")), command.mutable_id());
    GuidHelper::ToProto(QUuid(QStringLiteral(FD_PROJECT)), command.mutable_project_id());
    GuidHelper::ToProto(QUuid(QStringLiteral(FD_FIRM)), command.mutable_firm_id());
    GuidHelper::ToProto(QUuid(QStringLiteral(FD_V1)), command.mutable_to_project_version());
    command.set_project_name("Registered");
    command.set_seq_num(0);
    return hex(command.SerializeAsString());
}

// A blob table whose rows gained byte_size at 18 and were rebuilt at 21
// with the key given; RenderRequest gains project_id at 43.
struct BlobTable {
    // The layout takes this pointer and not a copy of the text, so it should be a string literal:
    // the BlobTable itself is gone once the loop over the tables ends.
    const char* table;
    const char* blob;  // the type of protobuf_bytes
    bool keyFirst;     // "id CHAR(38) PRIMARY KEY" rather than PRIMARY KEY(id) at the end
    const char* id;
    // An SQL literal such as x'0a04', not the raw bytes; it is pasted into the statement as the
    // value and again inside length().
    std::string bytes;
};

// Adds the definitions and seeds of one table for all versions. Below 21 the key is inline
// whatever keyFirst says, and from 18 to 20 byte_size stands last, where an added column lands.
// Look at 21 comes out as id CHAR(38), byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes BLOB,
// PRIMARY KEY(id).
void addBlobTable(Layout& layout, const BlobTable& blob)
{
    const std::string bytes = std::string(" protobuf_bytes ") + blob.blob;
    const std::string old = std::string("id CHAR(38) PRIMARY KEY,") + bytes;
    const std::string present = blob.keyFirst
        ? "id CHAR(38) PRIMARY KEY, byte_size INTEGER NOT NULL DEFAULT 0," + bytes
        : "id CHAR(38), byte_size INTEGER NOT NULL DEFAULT 0," + bytes + ", PRIMARY KEY(id)";
    const bool render = std::string(blob.table) == "RenderRequest";
    // old and present are local strings, so their text goes through keep before a row points at
    // it; the literal for 43 needs no such owner.
    layout.tables.push_back({blob.table, 0, 18, keep(old)});
    layout.tables.push_back({blob.table, 18, 21, keep(old + ", byte_size INTEGER NOT NULL DEFAULT 0")});
    // Without the bound at 43 RenderRequest would have two definitions from there on.
    layout.tables.push_back({blob.table, 21, render ? 43 : kNone, keep(present)});
    if (render)
        layout.tables.push_back({blob.table, 43, kNone,
                                 "id CHAR(38) PRIMARY KEY, project_id CHAR(38), byte_size INTEGER NOT NULL DEFAULT 0, "
                                 "protobuf_bytes MEDIUMBLOB"});
    const std::string insert = std::string("INSERT INTO ") + blob.table;
    layout.seeds.push_back(
        {0, 18, keep(insert + " (id, protobuf_bytes) VALUES ('" + blob.id + "', " + blob.bytes + ")")});
    // Naming the columns lets one statement fit the definitions of 18, 21 and 43, although
    // byte_size moves. The database works out the size: length(x'0a0203') is 3. From 43 a
    // RenderRequest row has a NULL project_id.
    layout.seeds.push_back({18, kNone, keep(insert + " (id, byte_size, protobuf_bytes) VALUES ('" + blob.id
                                            + "', length(" + blob.bytes + "), " + blob.bytes + ")")});
}

}  // namespace

// Returns the definitions and seeds of all versions together; each row carries its range, from
// included and until excluded, and picking a version is left to the caller. The ranges of one
// table must meet without overlap, as 0 to 32 and 32 to 39 do for ProjectCatalog.
Layout firmDirectoryLayout()
{
    Layout layout;
    // An assignment, so it has to come before addBlobTable appends its rows, which it would
    // otherwise wipe out.
    layout.tables = {
        {"ProjectCatalog", 0, 32, PROJECT_CATALOG_0 KEY_ID_VERSION},
        {"ProjectCatalog", 32, 39, PROJECT_CATALOG_32 KEY_ID_VERSION},
        {"ProjectCatalog", 39, 40, PROJECT_CATALOG_39 KEY_ID_VERSION},
        {"ProjectCatalog", 40, 42, PROJECT_CATALOG_40 KEY_ID_VERSION},
        {"ProjectCatalog", 42, kNone, PROJECT_CATALOG_42 KEY_ID_VERSION},
        {"SceneGraphCatalog", 0, 33, SCENE_CATALOG_0 KEY_ID_VERSION},
        {"SceneGraphCatalog", 33, 57, SCENE_CATALOG_33 KEY_ID_VERSION},
        {"SceneGraphCatalog", 57, 65, SCENE_CATALOG_57 KEY_ID_VERSION},
        {"SceneGraphCatalog", 65, kNone, SCENE_CATALOG_65 KEY_ID_VERSION},
        {"AccessScope", 0, 15, "id CHAR(38), version CHAR(38), access_group_id CHAR(38)"},
        {"AccessScope", 15, kNone,
         "id CHAR(38), version CHAR(38), access_group_id_sync CHAR(38), access_group_id_read CHAR(38), "
         "access_group_id_write CHAR(38)"},
        {"AccessGroups", 15, kNone, "group_id CHAR(38), user_id CHAR(38) DEFAULT NULL, subgroup_id CHAR(38) DEFAULT NULL"},
        {"AccessScopeCommand", 23, 35,
         "id CHAR(38), timestamp VARCHAR(32), is_executed BOOLEAN, protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, "
         "timestamp)"},
        {"AccessScopeCommand", 35, 63, ACCESS_COMMAND_35 ", PRIMARY KEY(id, seq_num)"},
        {"AccessScopeCommand", 63, kNone,
         ACCESS_COMMAND_35 ", is_received BOOLEAN NOT NULL DEFAULT FALSE, PRIMARY KEY(id, seq_num)"},
        {"PendingAccessScopeCommandQueue", 23, kNone, "id CHAR(38), timestamp VARCHAR(32), PRIMARY KEY(id, timestamp)"},
        {"AccessGroupInfo", 46, 47, GROUP_INFO_46},
        {"AccessGroupInfo", 47, 50, GROUP_INFO_47},
        {"AccessGroupInfo", 50, 51, GROUP_INFO_47 ", default_firm_group BOOLEAN DEFAULT FALSE"},
        {"AccessGroupInfo", 51, kNone,
         "group_id CHAR(38) PRIMARY KEY, name VARCHAR(500), access_group_type INT NOT NULL DEFAULT 0, referent_id "
         "CHAR(38)"},
        {"ProxyObjectCatalog", 0, kNone, "id CHAR(38) PRIMARY KEY, protobuf_bytes MEDIUMBLOB"},
        {"ImageUpdate", 0, kNone, "id CHAR(38) PRIMARY KEY, protobuf_bytes BLOB"},
        {"Stash", 31, kNone,
         "id CHAR(38) PRIMARY KEY, project_id CHAR(38), byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes MEDIUMBLOB"},
        {"JunkDrawer", 10, 18, "id CHAR(38), version CHAR(38), protobuf_bytes MEDIUMBLOB" KEY_ID_VERSION},
        {"JunkDrawer", 18, 21,
         "id CHAR(38), version CHAR(38), protobuf_bytes MEDIUMBLOB, byte_size INTEGER NOT NULL DEFAULT 0" KEY_ID_VERSION},
        {"JunkDrawer", 21, kNone,
         "id CHAR(38), version CHAR(38), byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes MEDIUMBLOB" KEY_ID_VERSION},
        {"ProjectHead", 45, kNone, "id CHAR(38) PRIMARY KEY, version CHAR(38)"},
        {"ProjectHeadCommand", 45, 53, HEAD_COMMAND_45 ", protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, seq_num)"},
        {"ProjectHeadCommand", 53, kNone,
         HEAD_COMMAND_45 ", is_provisional BOOLEAN DEFAULT TRUE, publish_id CHAR(38), protobuf_bytes MEDIUMBLOB, "
                         "PRIMARY KEY(id, seq_num)"},
        {"StreamHead", 56, kNone, "id CHAR(38) PRIMARY KEY, version CHAR(38)"},
        {"StreamHeadCommand", 56, kNone, STREAM_COMMAND},
        {"PendingStreamHeadCommandItem", 56, 58, "shc_id CHAR(38), pm_item VARCHAR(256)"},
        {"PendingStreamHeadCommandItem", 58, kNone, "shc_id CHAR(38), pm_item VARCHAR(256) PRIMARY KEY"},
        {"AFSConfig", 61, kNone,
         "user_id CHAR(38), project_id CHAR(38), sync BOOLEAN DEFAULT FALSE, read_only BOOLEAN DEFAULT TRUE, path "
         "VARCHAR(1000), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(user_id, project_id)"},
        {"AFSStreamHead", 69, kNone, "id CHAR(38), current_version CHAR(38), PRIMARY KEY(id)"},
    };
    // An index cannot come before its table: StreamHeadCommand exists from 56, its indexes from 64
    // and 69. The unique one also limits the seeds, as a second row with seq_num 0 and publish_id
    // FD_NULL would clash with the one below.
    layout.versionedIndexes = {
        {25, "CREATE INDEX id_version_pair_index ON AccessScope (id, version)"},
        {64, "CREATE INDEX stream_id_from_version_index ON StreamHeadCommand (stream_id, from_version)"},
        {64, "CREATE UNIQUE INDEX unique_publish_id_seq_num ON StreamHeadCommand (seq_num, publish_id)"},
        {69, "CREATE INDEX idx_shc_publish_id ON StreamHeadCommand (publish_id)"},
    };

    for (const BlobTable& blob : {
             BlobTable{"LookLibrary", "MEDIUMBLOB", false, "{2d3e4f5a-6b7c-4d8e-9fa0-b1c2d3e4f5a6}", "x'0a0203'"},
             BlobTable{"Look", "BLOB", false, "{3e4f5a6b-7c8d-4e9f-a0b1-c2d3e4f5a6b7}", "x'0a04'"},
             BlobTable{"MaterialInfo", "BLOB", false, "{4f5a6b7c-8d9e-4fa0-b1c2-d3e4f5a6b7c8}", "x'0a0506'"},
             BlobTable{"ConstructionSequence", "MEDIUMBLOB", true, "{5a6b7c8d-9ea0-4b1c-8d3e-4f5a6b7c8d9e}", "x'0a07'"},
             BlobTable{"RenderRequest", "MEDIUMBLOB", true, "{0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9}",
                       renderRequestBytes()},
         })
        addBlobTable(layout, blob);

    // Made once for the seeds of 45 to 53 and of 53 to 56, so that both hold the same message and
    // differ only in naming is_provisional.
    const std::string headCommand = projectHeadCommandBytes();
    // Inserted at the end because addBlobTable has already put seeds in the list. A statement
    // without column names must match the column count in force: AccessScope takes 3 values below
    // 15 and 5 from there, AccessScopeCommand 4 below 35 and 5 up to 63. From 63 the latter names
    // its columns, so is_received takes its default. The ProjectHead and ProjectHeadCommand rows
    // stop at 56, where StreamHead and StreamHeadCommand rows with the same ids take over, though
    // the older tables remain.
    layout.seeds.insert(
        layout.seeds.end(),
        {
            {0, kNone,
             "INSERT INTO ProjectCatalog (id, version, name, database_name, timestamp, created_by) VALUES ('" FD_PROJECT
             "', '" FD_V1 "', 'Registered', 'Project_1b2c3d4e_5f60_4718_8293_a4b5c6d7e8f9', '2020-01-01T00:00:00Z', '" FD_USER "')"},
            {0, kNone,
             "INSERT INTO ProjectCatalog (id, version, name, database_name, timestamp, created_by) VALUES ('" FD_PROJECT2
             "', '" FD_V1 "', 'Listed only', 'Project_2c3d4e5f_6071_4829_93a4_b5c6d7e8f9a0', '2020-01-01T00:00:00Z', '" FD_USER "')"},
            // Before 57 a scene graph's rows lived in its project's database.
            {0, 57,
             "INSERT INTO SceneGraphCatalog (id, version, name, database_name, timestamp, created_by) VALUES ('" FD_SCENE
             "', '" FD_V1 "', 'Model', 'Project_1b2c3d4e_5f60_4718_8293_a4b5c6d7e8f9', '2020-01-01T00:00:00Z', '" FD_USER "')"},
            {57, kNone,
             "INSERT INTO SceneGraphCatalog (id, version, name, database_name, project_id, timestamp, created_by) VALUES "
             "('" FD_SCENE "', '" FD_V1 "', 'Model', 'SceneGraph_9a0b1c2d_3e4f_4a5b_8c6d_7e8f9a0b1c2d', '" FD_PROJECT
             "', '2020-01-01T00:00:00Z', '" FD_USER "')"},
            {0, 15, "INSERT INTO AccessScope VALUES ('" FD_SCENE "', '" FD_V1 "', '" FD_FIRM "')"},
            {15, kNone, "INSERT INTO AccessScope VALUES ('" FD_SCENE "', '" FD_V1 "', '" FD_FIRM "', '" FD_FIRM "', '" FD_FIRM "')"},
            {15, kNone, "INSERT INTO AccessGroups (group_id, user_id) VALUES ('" FD_FIRM "', '" FD_USER "')"},
            {0, kNone, "INSERT INTO ProxyObjectCatalog VALUES ('{6b7c8d9e-a0b1-4c2d-9e4f-5a6b7c8d9ea0}', x'0a00')"},
            {0, kNone, "INSERT INTO ImageUpdate VALUES ('{7c8d9ea0-b1c2-4d3e-8f5a-6b7c8d9ea0b1}', x'0a01')"},
            {10, 18, "INSERT INTO JunkDrawer (id, version, protobuf_bytes) VALUES ('{8d9ea0b1-c2d3-4e4f-9a6b-7c8d9ea0b1c2}', '" FD_V1 "', x'0a0102')"},
            {18, kNone, "INSERT INTO JunkDrawer (id, version, byte_size, protobuf_bytes) VALUES ('{8d9ea0b1-c2d3-4e4f-9a6b-7c8d9ea0b1c2}', '" FD_V1 "', 3, x'0a0102')"},
            {31, kNone, "INSERT INTO Stash (id, project_id, byte_size, protobuf_bytes) VALUES ('{9ea0b1c2-d3e4-4f5a-8b7c-8d9ea0b1c2d3}', '" FD_PROJECT "', 2, x'0a00')"},
            {23, 35, "INSERT INTO AccessScopeCommand VALUES ('{8293b4c5-d6e7-4f80-a1b2-c3d4e5f6a7b8}', '2020-01-01T00:00:00Z', 1, x'')"},
            {35, 63, "INSERT INTO AccessScopeCommand VALUES ('{8293b4c5-d6e7-4f80-a1b2-c3d4e5f6a7b8}', '2020-01-01T00:00:00Z', 0, 1, x'')"},
            {63, kNone, "INSERT INTO AccessScopeCommand (id, timestamp, seq_num, is_executed, protobuf_bytes) VALUES "
                        "('{8293b4c5-d6e7-4f80-a1b2-c3d4e5f6a7b8}', '2020-01-01T00:00:00Z', 0, 1, x'')"},
            {45, 56, "INSERT INTO ProjectHead VALUES ('" FD_PROJECT "', '" FD_V1 "')"},
            {45, 53, keep("INSERT INTO ProjectHeadCommand (id, seq_num, project_id, to_project_version, is_executed, "
                          "protobuf_bytes) VALUES ('{1c2d3e4f-5a6b-4c7d-8e9f-a0b1c2d3e4f5}', 0, '" FD_PROJECT "', '" FD_V1
                          "', 1, " + headCommand + ")")},
            {53, 56, keep("INSERT INTO ProjectHeadCommand (id, seq_num, project_id, to_project_version, is_executed, "
                          "is_provisional, protobuf_bytes) VALUES ('{1c2d3e4f-5a6b-4c7d-8e9f-a0b1c2d3e4f5}', 0, '" FD_PROJECT
                          "', '" FD_V1 "', 1, 0, " + headCommand + ")")},
            {56, kNone, "INSERT INTO StreamHead VALUES ('" FD_PROJECT "', '" FD_V1 "')"},
            {56, kNone, "INSERT INTO StreamHeadCommand (id, seq_num, stream_id, from_version, to_version, is_executed, "
                        "is_provisional, publish_id, protobuf_bytes) VALUES ('{1c2d3e4f-5a6b-4c7d-8e9f-a0b1c2d3e4f5}', 0, '" FD_PROJECT
                        "', '" FD_NULL "', '" FD_V1 "', 1, 0, '" FD_NULL "', x'')"},
            {56, kNone, "INSERT INTO PendingStreamHeadCommandItem VALUES ('{1c2d3e4f-5a6b-4c7d-8e9f-a0b1c2d3e4f5}', 'item one')"},
        });
    return layout;
}

}  // namespace OldCache
