#pragma once

// The export benchmark's floors: the plainest code that stores what an
// export stores, measured in the same process as the export.
// - The mesh floor: one mesh message per distinct mesh of the building,
//   vertices and normals de-duplicated through hash maps, inserted into one
//   table in one transaction. It stores only the meshes.
// - The content floor: the host's calls received as the export receives
//   them, and the version the export writes made from them directly: the
//   meshes as diffs (points and normals as the export stores them), the
//   root with its tag sets, root data and default look, the tag sets again
//   as one diff per name, every node, every property record, in diff lists
//   of the export's limits, and the version row; messages filled and
//   serialized, one transaction. Its lists hold the export's bytes; the
//   version row lacks the export's summary in its note and the user's name.

#include "BuildingGenerator.h"

#include <QString>
#include <QtGlobal>

namespace ExportFloors {

struct Floor {
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    qint64 bytes = 0;  // serialized bytes stored
};

Floor MeasureMeshFloor(const BuildingDemo::Building& building, const QString& folder);
// `streamId` is the model's root object, as for the export.
Floor MeasureContentFloor(const BuildingDemo::Building& building, const QString& folder, const QUuid& streamId);

}  // namespace ExportFloors
