#pragma once

// An in-memory tree of named nodes, each identified by a QUuid and linked to
// its parent by the parent's identifier. LoadDirectory fills one from a
// record table; CreateNestedRecordTable writes one back as nested-set rows.
//
// Walks over the tree (descendantCount, markChanged and the store's own)
// never recurse and keep a visited set: a child identifier without a node
// is skipped, and a node met again is not walked twice, so neither a deep
// chain nor a cycle put into the child sets can exhaust the stack or loop.
//
// Not safe for concurrent use: one thread at a time reads or changes a
// directory and its nodes.

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <vector>

class Directory;

// One node of a directory, owned by its Directory from addNode on.
class DirNode {
public:
    DirNode() = default;

    // Moves the node from its current parent's child set to the new one's.
    // The owner must be set. A parent that is not in the owner's index is
    // reported on standard output; see the source for what then stays.
    void setParent(const QUuid& newParentId);
    // The number of distinct nodes below this one that the owner's index
    // holds; a child identifier without a node is not counted.
    int descendantCount() const;
    // Sets changed on this node and on every node below it.
    void markChanged();

    Directory* owner = nullptr;  // not owned
    QUuid id;
    QString name;
    QUuid parentId;  // null for a node directly below the root
    QSet<QUuid> children;
    QSet<QUuid> leaves;
    QSet<QUuid> labels;
    bool changed = false;
    // Set when a directory takes ownership (addNode, attachNode, makeRoot).
    bool owned = false;
};

class Directory : public QObject {
    Q_OBJECT
public:
    explicit Directory(QObject* parent = nullptr);
    ~Directory() override;

    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // Deletes every node (each once, whatever keys it is held under) and
    // every owned object, and empties every member; the root is gone too.
    void clear();
    // Takes ownership, registers the node under its id and its further keys,
    // and enters it in its parent's child set when the parent is in the
    // index (else reports "ERROR: ParentNode == NULL " on standard output and
    // keeps the node registered).
    void addNode(DirNode* node);
    DirNode* findNode(const QUuid& id) const;

    DirNode* root = nullptr;                       // owned; the null identifier
    QHash<QUuid, DirNode*> index;                  // every node, the root under the null identifier
    QSet<QUuid> identifiers;                       // not used by the store
    QHash<QUuid, QList<QUuid>> furtherKeys;        // node id -> further keys addNode registers it under
    QHash<QUuid, QString> textsById;               // not used by the store
    QHash<QString, QString> furtherTexts;          // not used by the store
    QList<QObject*> ownedObjects;                  // deleted by clear

    // Makes a new root (null identifier, empty name), owned and indexed.
    DirNode* makeRoot();
    // Registers a node under its id and enters it in the child set of a
    // parent already known, setting changed on both, without walking the
    // subtree below the parent: how a loader that builds a whole tree at
    // once links each node in constant time.
    void attachNode(DirNode* node, DirNode* parent);
    // Room for that many nodes, ahead of a loader's attachNode calls.
    void reserve(int nodes);

signals:
    void signal_addDirectory(QString path, QString name);
    void signal_removeDirectory(QString path, QString name);
    void signal_renameDirectory(QString path, QString oldName, QString newName);
    void signal_moveDirectory(QString oldPath, QString dirname, QString newPath);
    void signal_addLeaf(QString path, QString dirname, QUuid leafId);
    void signal_moveLeaf(QString oldPath, QString oldDirname, QString newPath, QString newDirname, QUuid leafId);
    void signal_removeLeaf(QString path, QString dirname, QUuid leafId);

private:
    // Takes ownership of a node not owned yet.
    void own(DirNode* node);

    // Every node the directory owns, each once, whatever the index holds now.
    std::vector<DirNode*> m_nodes;
};
