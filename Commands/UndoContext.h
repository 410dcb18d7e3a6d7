#pragma once

// What a helper receives to run one diff: a copy of the diff, the helper
// that runs it (not owned), an optional context object (not owned; the link
// helper passes the link set to work on this way) and an undo/redo id, null
// when created. Destroying the context drops the diff's cached undo/redo
// items when its helper keeps them per run.

#include <QObject>
#include <QPointer>
#include <QUuid>

#include "ProjectDiff.pb.h"

class AbstractCommandHelper;

class UndoContext {
public:
    UndoContext(const q4pb::ProjectDiff& diff, AbstractCommandHelper* helper, QObject* context = nullptr);
    ~UndoContext();

    UndoContext(const UndoContext&) = delete;
    UndoContext& operator=(const UndoContext&) = delete;

    q4pb::ProjectDiff diff;
    AbstractCommandHelper* helper;
    QObject* context;
    QUuid undoRedoId;
};
