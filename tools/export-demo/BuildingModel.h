#pragma once

// The generated building (tools/building-generator) exported through the
// export transaction directly, and the check of a stored version against
// the model sent. Shared by the main job's direct export demo, the export
// benchmark and the cache fuzzer; the tester host's checker uses Verify.

#include "BuildingGenerator.h"
#include "CatalogNoticeSender.h"
#include "ModelExporterUI.h"
#include "User.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>

class ExportTransaction;

namespace BuildingDemo {

// The items each export stored, as the desktop application would receive
// them.
struct NoticeRecorder : CatalogNoticeSender {
    bool SendCatalogNotice(const QList<PersistenceManagerItemInfo>& items, const QUuid&, User, bool isLast) override
    {
        if (!isLast)
            last = items;
        return true;
    }
    QList<PersistenceManagerItemInfo> last;
};

// Progress of the exports: counted, never stopped.
struct Progress : ExportProgressReporter {
    void updateProgressLabel(const QString&, const QString&) override {}
    void updateProgress(const QString&, int, int) override {}
    void advance(const QString&) override { ++steps; }
    bool isStopped() override { return false; }
    long long steps = 0;
};

// A fresh cache in `folder` with a user of a firm and a project, and the
// export session on it.
struct Cache {
    explicit Cache(const QString& folder);
    // The export session on the cache an earlier Cache made in `folder`,
    // for the user, project and model stream it was made with.
    Cache(const QString& folder, const User& user, const QUuid& projectId, const QUuid& modelStreamId);
    ~Cache();
    QString cacheFolder;
    User user;
    QUuid projectId;
    QUuid modelStreamId;
    NoticeRecorder* notices = nullptr;
    Progress progress;
    // Whether the exports send every property (else none, as the default
    // export settings of a file choose).
    bool allParameters = true;
    // Without all parameters: the setting the exports carry, NONE, or CUSTOM
    // with no parameter maps (what the export-models panel gives a new
    // stream; it selects no properties either, but each one is looked up).
    bool customParameters = false;
    std::unique_ptr<ModelExporterUI> session;

private:
    void openSession();
};

// The host calls forwarded to an export transaction.
class TransactionCalls : public HostCalls {
public:
    explicit TransactionCalls(ExportTransaction& transaction) : t(transaction) {}
    void CreateObject(const QUuid& id, const QString& name) override;
    void AddObjectToParent(const QUuid& id, const QUuid& parent) override;
    void SetObjectTransform(const QUuid& id, const double matrix[16]) override;
    int AddVertex(const QUuid& mesh, double x, double y, double z) override;
    void AddTriangle(const QUuid& mesh, int a, int b, int c) override;
    void AddLine(const QUuid& mesh, const Vector3d& start, const Vector3d& end) override;
    void CreateCylinder(const QUuid& mesh, float length, float radius, int segments) override;
    void ExportMesh(const QUuid& mesh) override;
    void SetObjectWithMesh(const QUuid& id, const QUuid& mesh) override;
    void SetObjectColor(const QUuid& id, const QColor& colour) override;
    void SetColorName(const QColor& colour, const QString& name) override;
    void AddTagToObject(const QString& name, const QString& value, const QUuid& id) override;
    void AddObjectProperty(const QUuid& id, const QString& category, const QString& name,
                           const QString& value) override;
    void AddGridLevel(const QString& name, double elevation) override;
    void AddGridLine(const QString& name, const Vector3d& start, const Vector3d& end) override;

private:
    ExportTransaction& t;
};

ExportResult Export(Cache& cache, const Building& building, const QUuid& previous);

// Every difference between the stored version of `modelStreamId` and the
// building, read through `manager` for a user of `firmId`. Without
// `propertiesExported` (the export settings chose no parameters) an object
// must have no stored properties.
QStringList Verify(PersistenceManager_SQL* manager, const QUuid& firmId, const QUuid& modelStreamId,
                   const Building& building, const QUuid& version, bool propertiesExported = true);
QStringList Verify(Cache& cache, const Building& building, const QUuid& version);

}  // namespace BuildingDemo
