#pragma once

// One source file of an export: announced by the host, completed by the
// export panel (model stream, previous version, settings, progress) and
// copied into the export transaction. A plain value; copies share the texts
// and the property-category hash until one side writes.

#include "Matrix4x4.h"

#include "SceneGraphExportSettings.pb.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

class ExportFileRecord {
public:
    ExportFileRecord() = default;

    // The source file's path as the host gives it; the record's key.
    QString path;
    // The host's identifier of the source model, stored with each version
    // as its source fingerprint id.
    QUuid hostModelId;
    QString units;
    QString unitsOverride;
    // Metres per source length unit.
    double unitFactor = 1.0;
    QString coordinateSystem;
    Matrix4x4 siteTransform;
    QUuid modelStreamId;
    // Null for a new model stream.
    QUuid previousVersionId;
    QString modelStreamName;
    QString projectLocation;
    QString previousVersionTime;
    QString previousVersionAuthor;
    q4pb::SceneGraphExportSettings exportSettings;
    // Category -> the property names the host offers in it.
    QHash<QString, QSet<QString>> selectedPropertyCategories;
    int stepsDone = 0;
    int stepsTotal = 0;
    bool skip = false;

    bool IsNewExport() const { return previousVersionId.isNull(); }
};
