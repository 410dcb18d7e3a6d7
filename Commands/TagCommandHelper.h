#pragma once

// Runs and undoes tag diffs: static tags assigned to and taken off nodes,
// dynamic tag definitions, tag categories and values created, cloned,
// deleted and renamed. Works on the current scene-graph manager's graph,
// the process-wide DynamicTagManager and TagChangeLog, and the process-wide
// rename tables below; a root that is not loaded only has its change
// recorded in the TagChangeLog under the root's guid. Snapshots (app name
// "com.q-vex.kiv.project_tags") hold the recorded changes, the dynamic tags
// and the renames. Host thread only; the tables take no lock.

#include <QHash>
#include <QPair>
#include <QString>

#include "AbstractCommandHelper.h"
#include "ProjectDiff_Tag.pb.h"

class InternedTag;
class SceneGraphNode;
class SceneGraphRootNode;

// Displayed names of categories and values that differ from the canonical
// names tags are stored under; each pair of tables is one inverse of the
// other. Values are keyed by canonical category.
struct TagRenameTables {
    QHash<QString, QString> categoryDisplayNames;    // canonical -> displayed
    QHash<QString, QString> categoryCanonicalNames;  // displayed -> canonical
    QHash<QPair<QString, QString>, QString> valueDisplayNames;    // (category, canonical) -> displayed
    QHash<QPair<QString, QString>, QString> valueCanonicalNames;  // (category, displayed) -> canonical
    void Clear();
};

class TagCommandHelper : public AbstractCommandHelper {
public:
    using AbstractCommandHelper::AbstractCommandHelper;

    static constexpr const char* kSnapshotAppName = "com.q-vex.kiv.project_tags";
    static TagRenameTables& Renames();

    void KivCommand_Execute(UndoContext& diff, bool notifySceneGraphManager) override;
    void KivCommand_Undo(UndoContext& diff, bool notifySceneGraphManager) override;
    bool IsProjectGroupDiff(const q4pb::ProjectDiff&) override { return true; }
    QString GetSnapshotAppName() override { return QString::fromLatin1(kSnapshotAppName); }
    QUuid RestoreFromSnapshot(const QUuid& projectId, const QUuid& firmId) override;
    bool CreateSnapshot(const QUuid& projectId, const QUuid& version, QList<QByteArray>& rows) override;

    // Applies one snapshot row; false when it does not parse.
    bool ApplySnapshotRow(const QByteArray& row);

private:
    using NodeIndex = QHash<QUuid, SceneGraphNode*>;

    void run(const q4pb::ProjectDiff_Tag& tag, bool undo, bool notify, const char* operation,
             const q4pb::ProjectDiff& whole);
    SceneGraphRootNode* managerRoot() const;
    // The root of root_node_id; a null id is the manager's root when
    // nullMeansManagerRoot.
    SceneGraphRootNode* findRoot(const QUuid& rootId, bool nullMeansManagerRoot) const;
    NodeIndex resolveIndex(const google::protobuf::RepeatedPtrField<q4pb::StaticTagAssignment>& first,
                           const google::protobuf::RepeatedPtrField<q4pb::StaticTagAssignment>* second) const;

    void assignStaticTags(const google::protobuf::RepeatedPtrField<q4pb::StaticTagAssignment>& list);
    void assignStaticTag(const q4pb::StaticTagAssignment& assignment, const NodeIndex& index);
    void setTagByGuids(const InternedTag& tag, const QUuid& rootId, const QList<QUuid>& guids);
    void unassignStaticTag(const q4pb::StaticTagAssignment& assignment, const NodeIndex& index);
    void unassignTagCategory(const QString& category, const q4pb::StaticTagAssignment& assignment,
                             const NodeIndex& index);
    void deleteStaticTags(const q4pb::ProjectDiff_Tag& tag);
    void defineDynamicTag(const q4pb::DynamicTag& message);
    void deleteDynamicTag(const q4pb::DynamicTag& message);
    void cloneStaticTag(const q4pb::ProjectDiff_Tag& tag);
    static void renameCategory(const QString& from, const QString& to);
    static void renameValue(const QString& category, const QString& from, const QString& to);
};
