#pragma once

// Turns record-table diffs into operations of the record-table store of one
// project version, and undoes the row and column operations. Built disabled:
// nothing in the library enables it, so record-table diffs have no effect
// unless a caller enables it for a project version.
//
// Owns the two resolvers through which the record factory reads record
// definitions from the persistence manager; they are installed process-wide
// when the helper is built and taken out (if still its own) when it goes,
// both under the record factory's registry lock.

#include <memory>

#include "AbstractCommandHelper.h"

class PersistenceManagerDynamicExtensionsResolver;
class PersistenceManagerGenericRegistryResolver;

class RecordTableCommandHelper : public AbstractCommandHelper {
public:
    RecordTableCommandHelper(CommandManager* manager, ISceneGraphManager* sceneGraphManager);
    ~RecordTableCommandHelper() override;

    void KivCommand_Execute(UndoContext& diff, bool notifySceneGraphManager) override;
    void KivCommand_Undo(UndoContext& diff, bool notifySceneGraphManager) override;
    bool IsProjectGroupDiff(const q4pb::ProjectDiff&) override { return true; }

    // Lets the diffs reach the store of this project version.
    void Enable(const QUuid& projectId, const QUuid& projectVersion);
    bool IsDisabled() const { return disabled; }

    PersistenceManagerGenericRegistryResolver* GenericResolver() const { return genericResolver.get(); }
    PersistenceManagerDynamicExtensionsResolver* ExtensionsResolver() const { return extensionsResolver.get(); }

private:
    void run(const q4pb::ProjectDiff& diff, bool undo);

    QUuid projectId;
    QUuid projectVersion;
    bool disabled = true;
    std::unique_ptr<PersistenceManagerGenericRegistryResolver> genericResolver;
    std::unique_ptr<PersistenceManagerDynamicExtensionsResolver> extensionsResolver;
};
