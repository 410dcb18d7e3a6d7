#include "AbstractCommandHelper.h"

#include <QDebug>

#include "CommandManager.h"
#include "GuidHelper.h"

AbstractCommandHelper::AbstractCommandHelper(CommandManager* manager, ISceneGraphManager* sceneGraphManager)
    : manager(manager), sgManager(sceneGraphManager)
{
}

UndoContext* AbstractCommandHelper::MakeUndoContext(const q4pb::ProjectDiff& diff)
{
    return new UndoContext(diff, this);
}

QUuid AbstractCommandHelper::NewProjectDiff(q4pb::ProjectDiff& diff, int callbackValue)
{
    const QUuid id = QUuid::createUuid();
    GuidHelper::ToProto(id, diff.mutable_project_diff_id());
    // A value the schema does not declare cannot be held by the field; the
    // diff then carries none, which is how such a value reads when parsed.
    if (q4pb::ProjectDiff::KivCommandCallback_IsValid(callbackValue))
        diff.set_kiv_command_callback(static_cast<q4pb::ProjectDiff::KivCommandCallback>(callbackValue));
    else
        diff.clear_kiv_command_callback();
    return id;
}

void AbstractCommandHelper::LogWarning(const QString& text)
{
    qWarning() << text;
}

UndoContext::UndoContext(const q4pb::ProjectDiff& given, AbstractCommandHelper* helper, QObject* context)
    : helper(helper), context(context)
{
    diff.CopyFrom(given);
}

UndoContext::~UndoContext()
{
    if (helper && helper->ProjectDiffUsesCachedUndoRedoState(diff) && helper->GetCommandManager())
        helper->GetCommandManager()->ClearUndoRedoItems(GuidHelper::FromProto(diff.project_diff_id()));
}
