/*
 * Fills two models from the caller's numbers and fixed values, giving each a first state and a
 * later one.
 */
#include "TesterModels.h"

namespace TesterModels {

QList<Model> Make(int objects, int triangles, unsigned seed)
{
    // The building as the direct export demo describes it.
    BuildingDemo::Features features;
    features.openings = true;
    features.mixedTagOrder = true;
    features.sharedDoorMeshes = true;
    features.outlines = true;
    features.units = QStringLiteral("millimeters");
    Model tower;
    tower.path = QStringLiteral("C:/Projects/Demo Tower.rvt");
    tower.hostModelId = QUuid("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}");
    // Each count precedes its names: 2 categories, Identity Data with 2 properties and Dimensions
    // with 1, so adding a name means raising its count.
    tower.categories = QStringLiteral("2\nIdentity Data\n2\nMark\nFire Rating\nDimensions\n1\nLength");
    tower.first = BuildingDemo::Generate(objects, triangles, seed, features);
    // Change edits the building it is given, so it works on a copy and `first` keeps the earlier
    // state.
    tower.changed = tower.first;
    tower.changeSet = BuildingDemo::Change(tower.changed, seed + 1, 0.02);
    tower.changes = true;

    BuildingDemo::Features small;
    small.outlines = true;
    small.units = QStringLiteral("feet");
    Model annex;
    annex.path = QStringLiteral("C:/Projects/Site Annex.rvt");
    annex.hostModelId = QUuid("{5e1f0a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b}");
    annex.categories = QStringLiteral("1\nIdentity Data\n1\nMark");
    // The size ignores the caller's arguments; only the seed carries over, so seed 7 gives 107
    // here.
    annex.first = BuildingDemo::Generate(20, 2000, seed + 100, small);
    annex.changed = annex.first;
    return {tower, annex};
}

}  // namespace TesterModels
