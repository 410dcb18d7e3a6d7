/*
 * Builds the attachment, comment and item link tables, each once, on the first call of its
 * Table(). Newer attachment kinds extend EntityRecord and find their owner by noun type and noun
 * id, with an index over that pair; the others stand alone and use a context and a key. Three
 * kinds share the title "Attachments", so code must tell them apart by table id and not by title.
 */
#include "AttachmentKinds.h"

using namespace RecordKindTable;

const Kind& AttachmentRecord::Table()
{
    // The order and the index use the same two columns in the same sequence, type before id, so
    // the attachments of one noun lie next to each other.
    static const Kind kind = Kind("Attachments", kTableId)
        .Noun("attachment")
        .ColumnsOf(EntityRecord::Table())
        .Columns({ATTACHMENT_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_ATTACHMENT_LIST)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_NOUN_TYPE}, {&FMD_NOUN_ID}})
        .Groups({"admin", "links"})
        .Indexes({{"ATTACHMENT_NOUN", {&FMD_NOUN_TYPE, &FMD_NOUN_ID}}});
    return kind;
}

const Kind& N4_AttachmentRecord::Table()
{
    // Repeats the order and index of AttachmentRecord, down to the index name ATTACHMENT_NOUN, so
    // that name is not unique across kinds.
    static const Kind kind = Kind("N4_Attachments", kTableId)
        .Noun("n4_attachment")
        .ColumnsOf(EntityRecord::Table())
        .Columns({N4_ATTACHMENT_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_ATTACHMENT_LIST)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_NOUN_TYPE}, {&FMD_NOUN_ID}})
        .Groups({"admin", "links"})
        .Indexes({{"ATTACHMENT_NOUN", {&FMD_NOUN_TYPE, &FMD_NOUN_ID}}});
    return kind;
}

const Kind& OLD_AttachmentRecord::Table()
{
    // With no EntityRecord base, the instance id role has to be named here. FMD_CONTEXT and
    // FMD_KEY set the order, but there is no index on them.
    static const Kind kind = Kind("Attachments", kTableId)
        .Noun("old_attachment")
        .Columns({OLD_ATTACHMENT_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_ATTACHMENT_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_CONTEXT}, {&FMD_KEY}})
        .Groups({"admin", "links"});
    return kind;
}

const Kind& C3AttachmentRecord::Table()
{
    // Matches OLD_AttachmentRecord in its roles, order and groups but names no noun.
    static const Kind kind = Kind("Attachments", kTableId)
        .Columns({C3_ATTACHMENT_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_ATTACHMENT_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_CONTEXT}, {&FMD_KEY}})
        .Groups({"admin", "links"});
    return kind;
}

const Kind& CommentRecord::Table()
{
    // There is no last-modified column, so the modified roles point to the comment's user and
    // creation time. An edit to the text therefore leaves the reported time as it was.
    static const Kind kind = Kind("Comments", kTableId)
        .Noun("comment")
        .Columns({COMMENT_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_USER_ID)
        .ModifiedTimestamp(FMD_CREATED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_COMMENT_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .Groups({"admin", "links"});
    return kind;
}

const Kind& ItemLinkRecord::Table()
{
    // An item may stand on either side of a link, so each side's type is indexed with each key.
    // For a link from item k1 of type "doc" to item k2 of type "task", ITEM_TYPE_A_KEY_A finds it
    // from k1 and ITEM_TYPE_B_KEY_B from k2. ITEM_TYPE_A_KEY_B answers which docs are linked to
    // k2, and ITEM_TYPE_B_KEY_A which tasks are linked to k1. A full search has to query both
    // sides.
    static const Kind kind = Kind("Item Links", kTableId)
        .Noun("itemlink")
        .Columns({ITEM_LINK_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_ITEM_LINK)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_ITEM_TYPE_A}, {&FMD_ITEM_TYPE_B}, {&FMD_KEY_A}})
        .Groups({"admin", "links"})
        .Indexes({
            {"ITEM_TYPE_A_KEY_B", {&FMD_ITEM_TYPE_A, &FMD_KEY_B}},
            {"ITEM_TYPE_B_KEY_A", {&FMD_ITEM_TYPE_B, &FMD_KEY_A}},
            {"ITEM_TYPE_A_KEY_A", {&FMD_ITEM_TYPE_A, &FMD_KEY_A}},
            {"ITEM_TYPE_B_KEY_B", {&FMD_ITEM_TYPE_B, &FMD_KEY_B}},
        });
    return kind;
}
