#pragma once

// The helpers of the domains that have no behaviour of their own in this
// system. Most only warn when asked to run a diff; the look, proxy and logic
// helpers run nothing. Each differs from the base only in the answers its
// row of the table in the source gives.

#include "AbstractCommandHelper.h"

// How a helper answers a request to run a diff.
enum class NotImplementedWarning {
    None,        // runs nothing, writes nothing
    ClassAndOp,  // "<Class>::<op> not implemented", as one string
    Document,    // "DocumentCommandHelper::<op> called. ...", as one string
    FixedText,   // "<Class>::<op>() not implemented", a fixed character string
};

class NotImplementedCommandHelper : public AbstractCommandHelper {
public:
    NotImplementedCommandHelper(CommandManager* manager, ISceneGraphManager* sceneGraphManager,
                                const char* className, NotImplementedWarning warning, bool appliesInFilteredReplay,
                                bool isProjectGroupDiff);

    void KivCommand_Execute(UndoContext& diff, bool notifySceneGraphManager) override;
    void KivCommand_Undo(UndoContext& diff, bool notifySceneGraphManager) override;
    bool AppliesInFilteredReplay(const q4pb::ProjectDiff&) override { return appliesInFilteredReplay; }
    bool IsProjectGroupDiff(const q4pb::ProjectDiff&) override { return isProjectGroupDiff; }

private:
    void warn(const char* operation);

    const char* className;
    NotImplementedWarning warning;
    bool appliesInFilteredReplay;
    bool isProjectGroupDiff;
};

#define ME_NOT_IMPLEMENTED_HELPER(Name)                                                      \
    class Name : public NotImplementedCommandHelper {                                        \
    public:                                                                                  \
        Name(CommandManager* manager, ISceneGraphManager* sceneGraphManager);                \
    };

ME_NOT_IMPLEMENTED_HELPER(DocumentCommandHelper)
ME_NOT_IMPLEMENTED_HELPER(PulseCommandHelper)
ME_NOT_IMPLEMENTED_HELPER(CameraBookmarkCommandHelper)
ME_NOT_IMPLEMENTED_HELPER(ProxyCommandHelper)
ME_NOT_IMPLEMENTED_HELPER(MasterPresetCommandHelper)
ME_NOT_IMPLEMENTED_HELPER(SequenceCommandHelper)
ME_NOT_IMPLEMENTED_HELPER(ElementsCommandHelper)
ME_NOT_IMPLEMENTED_HELPER(TagDataExportCommandHelper)

#undef ME_NOT_IMPLEMENTED_HELPER

// A look diff belongs to the project group unless it only assigns styles to
// objects.
class LookCommandHelper : public NotImplementedCommandHelper {
public:
    LookCommandHelper(CommandManager* manager, ISceneGraphManager* sceneGraphManager);
    bool IsProjectGroupDiff(const q4pb::ProjectDiff& diff) override;
};

// Passes its diffs to two operations that do nothing.
class LogicCommandHelper : public AbstractCommandHelper {
public:
    using AbstractCommandHelper::AbstractCommandHelper;
    void KivCommand_Execute(UndoContext& diff, bool notifySceneGraphManager) override;
    void KivCommand_Undo(UndoContext& diff, bool notifySceneGraphManager) override;
    bool AppliesInFilteredReplay(const q4pb::ProjectDiff&) override { return false; }
    bool IsProjectGroupDiff(const q4pb::ProjectDiff&) override { return true; }
    virtual void ExecuteLogicDiff(UndoContext&, bool) {}
    virtual void UndoLogicDiff(UndoContext&, bool) {}
};
