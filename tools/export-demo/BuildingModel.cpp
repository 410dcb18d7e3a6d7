/*
 * Exports a generated building into a cache, then reads the stored version back and compares it
 * with what was sent. A Cache supplies the folder, the project and the open session that both
 * steps use. Export() opens a transaction on that session, replays the building through
 * TransactionCalls, commits, and measures time and bytes. Verify() loads a version, indexes its
 * nodes by id, walks the building copy by copy while collecting the ids it expects, then looks for
 * stored nodes outside that set and checks the grids. Differences come back as text, so an empty
 * list means the checks found none.
 */
#include "BuildingModel.h"

#include "AccessPersistence.h"
#include "ExportTransaction.h"
#include "GuidHelper.h"
#include "MeshData.h"
#include "MeshNode.h"
#include "PersistenceManager_SQL.h"
#include "ProjectPersistence.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"

#include "MeshData.pb.h"
#include "Project.pb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <cmath>
#include <functional>
#include <vector>

namespace BuildingDemo {

namespace {

static_assert(kMaxColumnSegments <= ExportTransaction::kMaxCylinderSegments,
              "the generated columns stay within the cylinders the exporter builds");

const QUuid kHostModel("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}");
// Indexed by an object's kind when Verify() checks the Category tag, so the order must follow the
// generator's kinds and a kind must stay within 0 to 5.
const char* const kKindNames[6] = {"Walls", "Floors", "Structural Columns", "Doors", "Openings", "Lines"};

}  // namespace

// The trailing slash matters because subfolder names are appended to cacheFolder directly. User,
// firm, project and stream ids are random, so a later process needs them handed to the other
// constructor to reopen this cache.
Cache::Cache(const QString& folder)
    : cacheFolder(QDir(folder).absolutePath() + QLatin1Char('/')),
      user(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Demo User"), QStringLiteral("demo@example.com"),
           false),
      projectId(QUuid::createUuid()), modelStreamId(QUuid::createUuid())
{
    QDir().mkpath(cacheFolder + QStringLiteral("PersistenceManagerSQL"));
    QDir().mkpath(cacheFolder + QStringLiteral("logs"));
    // Opened after the folders are made, and before anything is stored, because the persistence
    // manager used below comes from the session.
    openSession();
    PersistenceManager_SQL* manager = session->GetPersistenceManager();
    manager->StoreUser(user);
    // The project's first version, with its catalogue row and its place in
    // the version order.
    q4pb::Project project;
    // This one id must go into the project message, its structure node, StoreProject() and
    // AddProjectVersion() alike, or the stored project and the version order would name different
    // versions.
    const QUuid projectVersion = QUuid::createUuid();
    GuidHelper::ToProto(projectId, project.mutable_id());
    GuidHelper::ToProto(projectVersion, project.mutable_version());
    project.set_name("Demo Project");
    // The stream lies at the top of the project's link tree, where the user
    // may write, so that later exports may add versions to it.
    q4pb::ProjectStructureNode* structure = project.mutable_project_structure_node();
    GuidHelper::ToProto(projectId, structure->mutable_project_id());
    GuidHelper::ToProto(projectVersion, structure->mutable_project_version());
    q4pb::ProjectSGLinkSet* top = project.mutable_project_sg_link_set();
    GuidHelper::ToProto(projectId, top->mutable_group_id());
    top->set_name(project.name());
    // The link sets no version, only that the latest is used: the stream has none until the first
    // export.
    q4pb::ProjectSGLink* stream = top->add_link();
    GuidHelper::ToProto(modelStreamId, stream->mutable_scene_graph_id());
    stream->set_use_latest(true);
    stream->set_name("Building");
    manager->GetProjectPersistence()->StoreProject(projectId, projectVersion, project, user, false, false);
    manager->GetProjectPersistence()->AddProjectVersion(projectId, projectVersion, QUuid(), user);
    // The same one-user list fills all three access lists, so the demo user appears in each of
    // them.
    const QList<QUuid> owner{user.userId};
    manager->GetAccessPersistence()->SetAccessScope(projectId, QUuid(), user.firmId, owner, owner, owner);
}

// Creates no folders and stores no rows; the ids are taken as given, so they must be the ones the
// cache was made with.
Cache::Cache(const QString& folder, const User& owner, const QUuid& project, const QUuid& stream)
    : cacheFolder(QDir(folder).absolutePath() + QLatin1Char('/')), user(owner), projectId(project),
      modelStreamId(stream)
{
    openSession();
}

void Cache::openSession()
{
    session = std::make_unique<ModelExporterUI>(QStringLiteral("TESTER"), QStringLiteral("1.0.0"), cacheFolder, user,
                                                projectId);
    session->SetUpLogging();
    // The session is given the address of a member, so this Cache must stay where it is. It can be
    // neither copied nor moved: the unique_ptr rules out copying, and the declared destructor
    // suppresses the implicit move.
    session->SetProgressSink(&progress);
    auto recorder = std::make_unique<NoticeRecorder>();
    // The raw pointer is taken before the move, which empties recorder. Export() reads the
    // recorded items through it, while ownership passes on with the unique_ptr.
    notices = recorder.get();
    session->SetCatalogNoticeSender(std::move(recorder));
}

// Members are destroyed in reverse order of declaration, so session, declared last, goes before
// the progress object whose address it was given. Keep that order when adding members.
Cache::~Cache() = default;

// This and the methods below pass each host call straight on to the transaction, in the order
// Send() makes them. They keep no state and check nothing, and errors are read from the
// transaction by Export().
void TransactionCalls::CreateObject(const QUuid& id, const QString& name)
{
    t.CreateObject(id, name);
}

void TransactionCalls::AddObjectToParent(const QUuid& id, const QUuid& parent)
{
    t.AddObjectToParent(id, parent);
}

void TransactionCalls::SetObjectTransform(const QUuid& id, const double matrix[16])
{
    // The sixteen numbers are wrapped in the element order they arrive in, with no transposing or
    // unit conversion here.
    t.SetObjectTransform(id, Matrix4x4(matrix));
}

int TransactionCalls::AddVertex(const QUuid& mesh, double x, double y, double z)
{
    return t.AddVertex(mesh, x, y, z);
}

void TransactionCalls::AddTriangle(const QUuid& mesh, int a, int b, int c)
{
    t.AddTriangle(mesh, a, b, c);
}

void TransactionCalls::AddLine(const QUuid& mesh, const Vector3d& start, const Vector3d& end)
{
    t.AddLine(mesh, start, end);
}

void TransactionCalls::CreateCylinder(const QUuid& mesh, float length, float radius, int segments)
{
    t.CreateCylinder(mesh, length, radius, segments);
}

void TransactionCalls::ExportMesh(const QUuid& mesh)
{
    t.ExportMesh(mesh);
}

void TransactionCalls::SetObjectWithMesh(const QUuid& id, const QUuid& mesh)
{
    t.SetObjectWithMesh(id, mesh);
}

void TransactionCalls::SetObjectColor(const QUuid& id, const QColor& colour)
{
    t.SetObjectColor(id, colour);
}

void TransactionCalls::SetColorName(const QColor& colour, const QString& name)
{
    t.SetColorName(colour, name);
}

void TransactionCalls::AddTagToObject(const QString& name, const QString& value, const QUuid& id)
{
    t.AddTagToObject(name, value, id);
}

void TransactionCalls::AddObjectProperty(const QUuid& id, const QString& category, const QString& name,
                                         const QString& value)
{
    t.AddObjectProperty(id, category, name, value);
}

void TransactionCalls::AddGridLevel(const QString& name, double elevation)
{
    t.AddGridLevel(name, elevation);
}

void TransactionCalls::AddGridLine(const QString& name, const Vector3d& start, const Vector3d& end)
{
    t.AddGridLine(name, start, end);
}

// Times the whole run, from filling in the record to the end of Commit(). When the transaction
// cannot start, only the error is set in the result and nothing is sent. A failure after that
// point also shows up only in result.error, so callers must look there before using the version.
ExportResult Export(Cache& cache, const Building& b, const QUuid& previous)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = ThreadCpuSeconds();
    ExportResult result;
    ExportFileRecord record;
    record.path = QStringLiteral("C:/Projects/Demo Tower.rvt");
    record.hostModelId = kHostModel;
    record.units = b.features.units;
    record.unitFactor = ModelExporterUI::GetUnitFactor(record.units);
    record.modelStreamId = cache.modelStreamId;
    record.previousVersionId = previous;
    record.exportSettings.set_model_stream_name("Demo Tower");
    // allParameters wins over customParameters, so the latter matters only when the former is
    // false; with both false the export carries NONE.
    record.exportSettings.set_export_parameters(cache.allParameters      ? q4pb::SceneGraphExportSettings::ALL
                                                : cache.customParameters ? q4pb::SceneGraphExportSettings::CUSTOM
                                                                         : q4pb::SceneGraphExportSettings::NONE);
    // The recorder replaces its list only when a notice with isLast false arrives. Without this
    // reset, an export that sends no such notice would be credited with the bytes of the one
    // before.
    cache.notices->last.clear();

    ExportTransaction t(cache.session.get(), record, 2);
    if (t.HasError()) {
        result.error = t.GetError();
        return result;
    }
    TransactionCalls calls(t);
    Send(b, calls, cache.modelStreamId);
    t.Commit(QStringLiteral("Demo export"));
    // Both clocks are read right after Commit(), so collecting the results below is not timed.
    // Nanoseconds become seconds: 2500000000 gives 2.5.
    result.seconds = timer.nsecsElapsed() / 1e9;
    result.cpuSeconds = ThreadCpuSeconds() - cpuStart;
    result.version = t.GetCommittedVersion();
    result.summary = t.GetSummary();
    result.error = t.GetError();
    for (const PersistenceManagerItemInfo& item : cache.notices->last)
        result.bytesWritten += item.byte_size;
    return result;
}

// Takes the property expectation from the cache's current allParameters, so that flag must still
// have the value it had when the version was exported.
QStringList Verify(Cache& cache, const Building& b, const QUuid& version)
{
    return Verify(cache.session->GetPersistenceManager(), cache.user.firmId, cache.modelStreamId, b, version,
                  cache.allParameters);
}

// Carries on after a difference, so one run can report many; only a version that fails to load
// ends the check at once.
QStringList Verify(PersistenceManager_SQL* manager, const QUuid& firm, const QUuid& modelStreamId, const Building& b,
                   const QUuid& version, bool propertiesExported)
{
    QStringList out;
    SceneGraphPersistence* store = manager->GetSceneGraphPersistence();
    SceneGraphRootNode root;
    const PersistenceManagerResult loaded =
        store->LoadSceneGraph(modelStreamId, version, &root, firm, nullptr, nullptr);
    if (!loaded.success)
        return {QStringLiteral("version does not load: ") + loaded.reason};
    const QString colourTag = QStringLiteral("Default Style ") + modelStreamId.toString();
    // The tag is looked up by the id of its name alone. A missing tag reads as an empty string, so
    // it shows up as a difference wherever a nonempty value was sent.
    auto tagValue = [&root](SceneGraphNode* node, const QString& name) {
        const InternedTag found = root.FindTagByName(InternedTag(name, QString()).GetNameId(), node, false);
        return found == NullTag ? QString() : found.GetValue();
    };

    // Every stored node by id, found once per version.
    QHash<QUuid, SceneGraphNode*> byId;
    {
        // An explicit stack replaces recursion, and the root itself is indexed too. The pointers
        // are borrowed from the loaded tree, so byId must not be used beyond root's lifetime.
        std::vector<SceneGraphNode*> stack{&root};
        while (!stack.empty()) {
            SceneGraphNode* n = stack.back();
            stack.pop_back();
            byId.insert(n->GetGuid(), n);
            for (SceneGraphNode* child : n->GetChildren())
                stack.push_back(child);
        }
    }
    auto find = [&byId](const QUuid& id) { return byId.value(id, nullptr); };

    QHash<QUuid, int> meshTriangles;
    // Loads each mesh once, however many objects share it, and remembers failures as -1 too. The
    // index list's length is divided by the integers per triangle: 36 integers at 3 each make 12
    // triangles. The lower bound of 1 prevents a division by zero when the message gives 0.
    auto trianglesOf = [&](const QUuid& mesh) {
        auto known = meshTriangles.constFind(mesh);
        if (known != meshTriangles.constEnd())
            return known.value();
        q4pb::MeshData message;
        const int count = store->LoadMeshDataById(modelStreamId, version, mesh, message, firm).success
                              ? message.trianglelist_size() / std::max(1, int(message.ints_per_triangle()))
                              : -1;
        meshTriangles.insert(mesh, count);
        return count;
    };
    // A mesh the export split is stored as parts: each object bound to it
    // holds one object per part ("frag000", ...) whose id is the object's
    // id combined with the part's, and all of them hold the same parts.
    QHash<QUuid, QList<QUuid>> partsOf;  // sent mesh -> its stored parts
    QHash<QUuid, QUuid> sourceOf;        // stored part -> the sent mesh
    // Filled during the walk over the copies and read only after it, when stored nodes missing
    // from the set are reported.
    QSet<QUuid> expected;
    for (int copy = 0; copy < b.features.copies; ++copy) {
        SceneGraphNode* top = &root;
        if (b.features.copies > 1) {
            top = find(CopyHolder(copy));
            // Skipping the copy leaves its ids out of the expected set, so whatever is stored for
            // it is also reported below as not sent.
            if (!top || top->GetParent() != &root) {
                out << QStringLiteral("copy %1 missing or misplaced").arg(copy + 1);
                continue;
            }
            // Row 4 of the matrix holds the translation, with indices from 1, so (4, 1) is x. The
            // third copy, with index 2, must lie at twice kCopySpacing.
            if (std::fabs(top->GetTransform(true)(4, 1) - kCopySpacing * copy) > 1e-6)
                out << QStringLiteral("copy %1 misplaced").arg(copy + 1);
            expected.insert(top->GetGuid());
        }
        for (const Level& level : b.levels) {
            SceneGraphNode* node = find(InCopy(level.id, copy));
            if (!node || node->GetParent() != top)
                out << QStringLiteral("level %1 missing or misplaced").arg(level.name);
            // Added even when the level is missing or misplaced, so a misplaced one is not
            // reported a second time as not sent.
            expected.insert(InCopy(level.id, copy));
        }
        for (const Object& o : b.objects) {
            const QUuid id = InCopy(o.id, copy);
            expected.insert(id);
            SceneGraphNode* node = find(id);
            const QString who = o.name + QLatin1Char(' ') + id.toString();
            // The type check must come before the cast to MeshNode further down; the continue
            // keeps other nodes away from it.
            if (!node || node->NodeType() != SceneGraphNode::MESH_NODE) {
                out << who + QStringLiteral(": not stored");
                continue;
            }
            // An object without a parent of its own hangs directly from its level; otherwise, like
            // an opening in a wall, it hangs from the parent object in the same copy.
            if (!node->GetParent() || node->GetParent()->GetGuid() != InCopy(o.parent.isNull() ? o.level : o.parent, copy))
                out << who + QStringLiteral(": wrong parent");
            if (node->GetName() != o.name)
                out << who + QStringLiteral(": name ") + node->GetName();
            // Stored in metres whatever the host's units (to the rounding of
            // the conversion).
            const Matrix4x4 m = node->GetTransform(true);
            for (int k = 0; k < 3; ++k)
                if (std::fabs(m(4, k + 1) - o.position[k]) > 1e-9)
                    out << who + QStringLiteral(": position %1 is %2").arg(k).arg(m(4, k + 1));
            const QUuid sentMesh = MeshOf(b, o);
            const QUuid mesh = static_cast<MeshNode*>(node)->GetMeshDataGuid();
            int triangles = 0;
            // A mesh id on the object itself means the mesh was stored whole. A null id means it
            // must be gathered from the part objects among the children.
            if (!mesh.isNull()) {
                if (mesh != sentMesh)
                    out << who + QStringLiteral(": bound to another mesh");
                triangles = trianglesOf(mesh);
            } else {
                QList<QUuid> parts;
                for (SceneGraphNode* child : node->GetChildren()) {
                    const QUuid part = child->NodeType() == SceneGraphNode::MESH_NODE
                                           ? static_cast<MeshNode*>(child)->GetMeshDataGuid()
                                           : QUuid();
                    // The expected number is the count of parts accepted so far: the first must be
                    // "frag000", the thirteenth "frag012". A rejected child does not advance it,
                    // so after a gap the later parts are rejected as well. Ordinary children, such
                    // as openings, are passed over here too and enter the expected set in their
                    // own turn.
                    if (child->GetName() != QStringLiteral("frag%1").arg(parts.size(), 3, 10, QLatin1Char('0')) ||
                        part.isNull() || child->GetGuid() != GuidHelper::Xor(id, part))
                        continue;  // not a part object: reported as stored but not sent
                    expected.insert(child->GetGuid());
                    parts.append(part);
                    const int count = trianglesOf(part);
                    // One unreadable part makes the whole sum -1 for good: counts of 100, -1 and
                    // 50 give -1, not 150 or 149.
                    triangles = count < 0 || triangles < 0 ? -1 : triangles + count;
                }
                if (parts.isEmpty())
                    out << who + QStringLiteral(": bound to no mesh");
                // The first object seen with a mesh sets the reference list, and later ones, in
                // other copies too, must hold the same parts in the same order. Each part may
                // belong to one sent mesh only.
                auto known = partsOf.constFind(sentMesh);
                if (known == partsOf.constEnd()) {
                    partsOf.insert(sentMesh, parts);
                    for (const QUuid& part : parts)
                        if (sourceOf.contains(part))
                            out << who + QStringLiteral(": part %1 also belongs to another mesh").arg(part.toString());
                        else
                            sourceOf.insert(part, sentMesh);
                } else if (known.value() != parts) {
                    out << who + QStringLiteral(": holds other parts than the objects sharing its mesh");
                }
            }
            if (triangles != b.TrianglesOf(o))
                out << who + QStringLiteral(": %1 triangles stored").arg(triangles);
            // Each object has the values sent for it, a wall as well as the
            // opening inside it.
            if (tagValue(node, QStringLiteral("Status")) != o.status)
                out << who + QStringLiteral(": Status tag ") + tagValue(node, QStringLiteral("Status"));
            if (tagValue(node, QStringLiteral("Category")) != QString::fromLatin1(kKindNames[o.kind]))
                out << who + QStringLiteral(": Category tag ") + tagValue(node, QStringLiteral("Category"));
            if (tagValue(node, colourTag) != ColourName(o.colour))
                out << who + QStringLiteral(": colour tag ") + tagValue(node, colourTag);
            // The properties of one copy stand for all: they are the same.
            if (copy > 0)
                continue;
            QHash<QUuid, InternedProperty> properties;
            store->GetObjectProperties(modelStreamId, version, id, properties, firm);
            // Rekeyed from ids to "group/name" in a sorted map, so the comparison does not depend
            // on storage order. The keys of the building's own properties must have the same form.
            QMap<QString, QString> stored;
            for (const InternedProperty& p : properties)
                stored.insert(p.group + QLatin1Char('/') + p.name, p.value.toString());
            if (stored != (propertiesExported ? o.properties : QMap<QString, QString>()))
                out << who + QStringLiteral(": properties differ");
        }
    }
    // Nothing stored below the levels that was not sent.
    std::function<void(SceneGraphNode*)> unexpected = [&](SceneGraphNode* n) {
        for (SceneGraphNode* child : n->GetChildren()) {
            if (!expected.contains(child->GetGuid()))
                out << QStringLiteral("object %1 stored but not sent").arg(child->GetGuid().toString());
            unexpected(child);
        }
    };
    for (SceneGraphNode* child : root.GetChildren())
        if (child->GetGuid() != root.MakeDerivedGuid())
            unexpected(child);
    // Grids: one object holding each level, each with every grid line.
    SceneGraphNode* grids = find(root.MakeDerivedGuid());
    if (!grids || grids->GetName() != QStringLiteral("Grids") || grids->GetChildren().size() != b.levels.size())
        out << QStringLiteral("grid objects missing");
    else
        for (SceneGraphNode* level : grids->GetChildren()) {
            // The 8 is fixed here, so a generator that sends another number of grid lines needs
            // this changed with it.
            if (level->GetChildren().size() != 8)
                out << QStringLiteral("grid level %1 holds %2 lines").arg(level->GetName()).arg(level->GetChildren().size());
            // Levels are paired by name, not by position in the list, and the elevation is
            // compared with the z translation in (4, 3).
            for (const Level& sent : b.levels)
                if (sent.name == level->GetName() && std::fabs(level->GetTransform(true)(4, 3) - sent.elevation) > 1e-9)
                    out << QStringLiteral("grid level %1 at %2 m").arg(sent.name).arg(level->GetTransform(true)(4, 3));
        }
    return out;
}

}  // namespace BuildingDemo
