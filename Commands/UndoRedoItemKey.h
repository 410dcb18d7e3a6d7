#pragma once

// The key of one cached undo/redo item: the diff it belongs to, what it is
// about (for normals the mesh data id) and that thing's version.

#include <QString>
#include <QUuid>

struct UndoRedoItemKey {
    QUuid diffId;
    QUuid itemId;
    QUuid itemVersion;

    // The diff id followed by GuidHelper::Xor(item id, item version), both
    // braced: 76 characters. Two items whose ids XOR alike share it.
    QString KeyText() const;
    // The version of the junk-drawer row, as stored databases hold it.
    QUuid JunkVersion() const;
    // All three ids, braced, one after another: the name of the item in
    // memory and in the undo folder, unique per key.
    QString CacheText() const;

    bool operator==(const UndoRedoItemKey& other) const
    {
        return diffId == other.diffId && itemId == other.itemId && itemVersion == other.itemVersion;
    }
    bool operator!=(const UndoRedoItemKey& other) const { return !(*this == other); }
};
