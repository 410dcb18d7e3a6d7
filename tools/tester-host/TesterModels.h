#pragma once

// The two source files the tester host exports and its checker verifies:
// the generated building (as the direct export demo makes it, changed once
// for the second session) and a small second model that never changes.
// Both programs make them from the same numbers, so the checker compares
// the stored versions with exactly what the tester sent.

#include "BuildingGenerator.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace TesterModels {

struct Model {
    QString path;        // as the host names the source file
    QUuid hostModelId;   // the host's id of the model
    QString categories;  // the property-category text the host offers
    BuildingDemo::Building first;
    BuildingDemo::Building changed;  // sent by the second and third sessions
    bool changes = false;            // whether `changed` differs from `first`
    QString changeSet;               // what the change did
};

QList<Model> Make(int objects, int triangles, unsigned seed);

// The sessions the tester runs: first export, change set, unchanged.
constexpr int kSessions = 3;

}  // namespace TesterModels
