/*
 * Answers execute and undo requests for command domains that do no work here. Both entry points of
 * the shared base ignore the diff and the notify flag and end in warn, which picks its text by the
 * warning kind given at construction. A macro table defines the constructors of the plain helpers
 * and fixes their answers. The look helper decides project-group membership per diff, and the
 * logic helper bypasses that base and forwards to two virtual hooks.
 */
#include "UnimplementedCommandHelpers.h"

#include <QDebug>

#include "ProjectDiff_Look.pb.h"

// The class name is kept as a bare pointer, so it must outlive the helper; the callers here pass
// string literals.
NotImplementedCommandHelper::NotImplementedCommandHelper(CommandManager* manager,
                                                         ISceneGraphManager* sceneGraphManager,
                                                         const char* className, NotImplementedWarning warning,
                                                         bool appliesInFilteredReplay, bool isProjectGroupDiff)
    : AbstractCommandHelper(manager, sceneGraphManager),
      className(className),
      warning(warning),
      appliesInFilteredReplay(appliesInFilteredReplay),
      isProjectGroupDiff(isProjectGroupDiff)
{
}

void NotImplementedCommandHelper::KivCommand_Execute(UndoContext&, bool)
{
    warn("KivCommand_Execute");
}

void NotImplementedCommandHelper::KivCommand_Undo(UndoContext&, bool)
{
    warn("KivCommand_Undo");
}

void NotImplementedCommandHelper::warn(const char* operation)
{
    const QString qualified = QLatin1String(className) + QLatin1String("::") + QLatin1String(operation);
    switch (warning) {
    case NotImplementedWarning::None:
        return;
    case NotImplementedWarning::ClassAndOp:
        // The QString wrapper makes one string of the concatenation, and QDebug prints a QString
        // in quotes.
        qWarning() << QString(qualified + QLatin1String(" not implemented"));
        return;
    case NotImplementedWarning::Document:
        qWarning() << QString(qualified + QLatin1String(" called. This function should not be called. "
                                                        "DocumentCommandHelperWithUI is the droid you are "
                                                        "looking for."));
        return;
    case NotImplementedWarning::FixedText:
        // A fixed character string: Qt prints it without quotes.
        qWarning() << (qualified + QLatin1String("() not implemented")).toUtf8().constData();
        return;
    }
}

// class, warning, applies in a filtered replay, belongs to the project group
#define ME_HELPER_ROW(Name, warning, filtered, group)                                              \
    Name::Name(CommandManager* manager, ISceneGraphManager* sceneGraphManager)                   \
        : NotImplementedCommandHelper(manager, sceneGraphManager, #Name, NotImplementedWarning::warning, \
                                      filtered, group)                                            \
    {                                                                                             \
    }

// The stringized name is what warn logs, so a pulse execute reads
// "PulseCommandHelper::KivCommand_Execute not implemented". Each row needs a matching class
// declaration in the header.
ME_HELPER_ROW(DocumentCommandHelper, Document, false, true)
ME_HELPER_ROW(PulseCommandHelper, ClassAndOp, false, true)
ME_HELPER_ROW(CameraBookmarkCommandHelper, ClassAndOp, false, false)
ME_HELPER_ROW(ProxyCommandHelper, None, true, false)
ME_HELPER_ROW(MasterPresetCommandHelper, ClassAndOp, false, false)
ME_HELPER_ROW(SequenceCommandHelper, FixedText, false, false)
ME_HELPER_ROW(ElementsCommandHelper, FixedText, false, false)
ME_HELPER_ROW(TagDataExportCommandHelper, ClassAndOp, false, false)

#undef ME_HELPER_ROW

LookCommandHelper::LookCommandHelper(CommandManager* manager, ISceneGraphManager* sceneGraphManager)
    : NotImplementedCommandHelper(manager, sceneGraphManager, "LookCommandHelper", NotImplementedWarning::None, true,
                                  false)
{
}

// Replaces the constant false handed to the base constructor.
bool LookCommandHelper::IsProjectGroupDiff(const q4pb::ProjectDiff& diff)
{
    // Reading an unset protobuf submessage yields its default instance, whose diff_type would then
    // decide the answer.
    if (!diff.has_project_diff_look())
        return false;
    return diff.project_diff_look().diff_type() != q4pb::ProjectDiff_Look::ASSIGN_OBJECTS_STYLE;
}

void LogicCommandHelper::KivCommand_Execute(UndoContext& diff, bool notifySceneGraphManager)
{
    // The call is virtual, so a subclass can supply the work by overriding the hook alone.
    ExecuteLogicDiff(diff, notifySceneGraphManager);
}

void LogicCommandHelper::KivCommand_Undo(UndoContext& diff, bool notifySceneGraphManager)
{
    UndoLogicDiff(diff, notifySceneGraphManager);
}
