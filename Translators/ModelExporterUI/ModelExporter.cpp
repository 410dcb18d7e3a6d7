#include "ModelExporter.h"

#include "ConsoleOutput.h"
#include "Cube.h"
#include "DateTimeHelper.h"
#include "ExportProgressReporter.h"
#include "GuidHelper.h"
#include "KIVlog.h"
#include "MeshDataWire.h"
#include "MeshNode.h"
#include "NewSceneDiffWire.h"
#include "ObjectProperty.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphDiffHelper.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"

#include "MeshData.pb.h"
#include "Record.pb.h"
#include "SceneGraph.pb.h"
#include "SceneGraphNode.pb.h"

#include <QDateTime>
#include <QVarLengthArray>

#include <google/protobuf/arena.h>
#include <google/protobuf/io/coded_stream.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int SubTypeOf(const q4pb::SceneGraphDiff& diff)
{
    switch (diff.diff_type()) {
    case q4pb::SceneGraphDiff::ADD_MESH_DATA:
        return MESH_DATA;
    case q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY:
    case q4pb::SceneGraphDiff::UPDATE_OBJECT_PROPERTY:
    case q4pb::SceneGraphDiff::REMOVE_OBJECT_PROPERTY:
        return OBJECT_PROPERTY;
    default:
        return NODE;
    }
}

int MaxDiffs(int subType)
{
    switch (subType) {
    case MESH_DATA:
        return ModelExporter::kMaxMeshDiffs;
    case OBJECT_PROPERTY:
        return ModelExporter::kMaxPropertyDiffs;
    default:
        return ModelExporter::kMaxNodeDiffs;
    }
}

// Equal, within 1e-5, or both not a number: a coordinate the host sent as
// NaN or infinite (or that a transform made so) is stored and read back as
// it was, and the same geometry sent again is the same geometry. Equal
// infinities are tested as such: their difference is not a number.
bool SameCoordinate(float a, float b)
{
    return a == b || std::fabs(double(a) - double(b)) <= 1e-5 || (a != a && b != b);
}

bool SamePosition(const MeshPoint& a, const MeshPoint& b)
{
    return SameCoordinate(a.x, b.x) && SameCoordinate(a.y, b.y) && SameCoordinate(a.z, b.z);
}

// Equal triangle counts; without triangles every vertex equal, otherwise
// the three corner positions of every triangle equal.
bool SameGeometry(const MeshData& a, const MeshData& b)
{
    if (a.GetTriangleCount() != b.GetTriangleCount())
        return false;
    const QVector<MeshPoint>& va = a.GetVertices();
    const QVector<MeshPoint>& vb = b.GetVertices();
    if (a.GetTriangleCount() == 0) {
        if (va.size() != vb.size())
            return false;
        for (int i = 0; i < va.size(); ++i)
            if (!SamePosition(va[i], vb[i]))
                return false;
        return true;
    }
    const QVector<MeshTriangle>& ta = a.GetTriangles();
    const QVector<MeshTriangle>& tb = b.GetTriangles();
    for (int t = 0; t < ta.size(); ++t)
        for (int k = 0; k < 3; ++k) {
            const int ia = ta[t].vertex[k], ib = tb[t].vertex[k];
            if (ia < 0 || ia >= va.size() || ib < 0 || ib >= vb.size())
                return false;
            if (!SamePosition(va[ia], vb[ib]))
                return false;
        }
    return true;
}

// A node's own message, without children; a root's without its category
// tag sets, which neither an UPDATE_NODE diff nor a comparison carries.
void OwnFields(const SceneGraphNode* node, q4pb::SceneGraphNode* message)
{
    if (node->NodeType() == SceneGraphNode::ROOT_NODE)
        static_cast<const SceneGraphRootNode*>(node)->ToProtoWithoutTagSets(message);
    else
        node->ToProto(message, false);
}

// BuildUpdateNodeDiffForNode without writing the tag sets it drops.
void BuildUpdateDiff(q4pb::SceneGraphDiff* diff, const QUuid& id, const SceneGraphNode* node)
{
    q4pb::SceneGraphNode message;
    OwnFields(node, &message);
    BuildUpdateNodeDiff(diff, id, message);
}

// Two nodes compared on their own fields only (children are not looked at):
// both are rebuilt from their node messages without children.
bool SameNodeFields(const SceneGraphNode* current, const q4pb::SceneGraphNode& stored)
{
    q4pb::SceneGraphNode currentMessage;
    OwnFields(current, &currentMessage);
    try {
        std::unique_ptr<SceneGraphNode> a(SceneGraphNode::CreateFromProto(currentMessage, false));
        std::unique_ptr<SceneGraphNode> b(SceneGraphNode::CreateFromProto(stored, false));
        QString text;
        return a->IsEqual(b.get(), text);
    } catch (const std::exception&) {
        return false;
    }
}

// True when the two mesh nodes hold the same values of every field that
// SameNodeFields compares. The stored node was read from its message, so
// identical values give the same rebuilt nodes there; anything else (a
// difference, or a value a message would change) is left to SameNodeFields.
bool IdenticalMeshNodeFields(const SceneGraphNode* current, const SceneGraphNode* stored)
{
    if (current->NodeType() != SceneGraphNode::MESH_NODE || stored->NodeType() != SceneGraphNode::MESH_NODE)
        return false;
    const auto* a = static_cast<const MeshNode*>(current);
    const auto* b = static_cast<const MeshNode*>(stored);
    if (a->GetGuid() != b->GetGuid() || a->GetMeshDataGuid() != b->GetMeshDataGuid() ||
        a->GetName() != b->GetName() || a->GetRevitUniqueId() != b->GetRevitUniqueId())
        return false;
    const Matrix4x4 ta = a->GetTransform(true), tb = b->GetTransform(true);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 4; ++c)
            if (!(ta(r, c) == tb(r, c)))
                return false;
    return true;
}

google::protobuf::ArenaOptions ArenaOptionsForLargeMessages()
{
    google::protobuf::ArenaOptions options;
    options.start_block_size = 64 * 1024;
    options.max_block_size = 1024 * 1024;
    return options;
}

QUuid FirstFieldAsId(const q4pb::Record& record)
{
    if (record.field_size() == 0)
        return QUuid();
    const q4pb::Field& field = record.field(0);
    if (field.has_value_guid())
        return GuidHelper::FromProto(field.value_guid());
    if (field.has_value_string())
        return QUuid(QString::fromStdString(field.value_string()));
    return QUuid();
}

}  // namespace

ModelExporter::ModelExporter(const QUuid& project, PersistenceManager* manager, const User& author,
                             SceneGraphRootNode* rootNode, const QUuid& previousVersion,
                             std::unique_ptr<PreviousVersion> held)
    : projectId(project), persistenceManager(manager), user(author), root(rootNode),
      modelStreamId(rootNode->GetGuid()), previousVersionId(previousVersion), resultingVersionId(previousVersion)
{
    persistenceManager->addListener(this);
    if (IsNewStream())
        return;
    // Versions never change once written: a held state of the previous
    // version is that version's.
    if (held && held->ModelStreamId() == modelStreamId && held->Version() == previousVersionId) {
        previous = std::move(*held);
        previousMeshes = previous.MeshIds();
        return;
    }
    held.reset();
    readPreviousVersion = true;
    SceneGraphPersistence* store = Store();
    if (!store) {
        KeepError(QStringLiteral("ModelExporter: no scene-graph persistence"));
        return;
    }
    const PersistenceManagerResult loaded = previous.Load(store, modelStreamId, previousVersionId, user.firmId);
    if (!loaded.success) {
        KeepError(QStringLiteral("ModelExporter LoadSceneGraph failed on previous version: ") + loaded.reason);
        return;
    }
    previousMeshes = previous.MeshIds();
}

ModelExporter::~ModelExporter()
{
    EndStoringLists();
    persistenceManager->removeListener(this);
}

void ModelExporter::BeginStoringLists()
{
    if (storingLists)
        return;
    // An existing model stream's database is opened before the
    // transaction; a new stream's is made inside it, under a temporary
    // name, and published and registered when the transaction commits.
    if (SceneGraphPersistence* store = Store())
        store->ContainsSceneGraphInfo(modelStreamId, resultingVersionId, user.firmId);
    persistenceManager->startTransaction();
    storingLists = true;
}

void ModelExporter::EndStoringLists()
{
    if (!storingLists)
        return;
    storingLists = false;
    if (!persistenceManager->commitTransaction())
        KeepError(QStringLiteral("ModelExporter: the diff lists of version ") + resultingVersionId.toString() +
                  QStringLiteral(" could not be committed"));
}

SceneGraphPersistence* ModelExporter::Store() const
{
    return persistenceManager->GetSceneGraphPersistence();
}

void ModelExporter::KeepError(const QString& text)
{
    error = text;
    KIVlog::log(KIVlog::General, KIVlog::Error, text);
}

void ModelExporter::ItemAdded(const PersistenceManagerItemInfo& item, PersistenceManager_SQL* source)
{
    // Only the items this exporter's own manager stored.
    if (source && static_cast<PersistenceManager*>(source) == persistenceManager)
        storedItems.append(item);
}

void ModelExporter::TakeStoredItems(QList<PersistenceManagerItemInfo>& out)
{
    out.append(storedItems);
    storedItems.clear();
}

char* ModelExporter::PendingList::Extend(int size)
{
    const int at = bytes.size();
    if (at + size > bytes.capacity())
        bytes.reserve(std::max(at + size, std::max(2 * bytes.capacity(), 65536)));
    bytes.resize(at + size);
    return bytes.data() + at;
}

QByteArray ModelExporter::ListHeader(int subType) const
{
    q4pb::SceneGraphDiffList header;
    GuidHelper::ToProto(modelStreamId, header.mutable_scene_id());
    GuidHelper::ToProto(previousVersionId, header.mutable_apply_to_version());
    GuidHelper::ToProto(resultingVersionId, header.mutable_resulting_version());
    header.set_sequence_num(sequenceNumbers.value(subType));
    return QByteArray::fromStdString(header.SerializePartialAsString());
}

uint8_t* ModelExporter::OpenEntry(int subType, int size)
{
    PendingList& list = pendingLists[subType];
    if (list.count == 0) {
        const QByteArray header = ListHeader(subType);
        list.headerSize = header.size();
        std::copy(header.begin(), header.end(), list.Extend(header.size()));
    }
    // Field 5 (diff_list), length-delimited.
    uint8_t head[1 + 5];
    head[0] = uint8_t((5 << 3) | 2);
    uint8_t* headEnd = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(uint32_t(size), head + 1);
    uint8_t* out = reinterpret_cast<uint8_t*>(list.Extend(int(headEnd - head) + size));
    ++list.count;
    ++encodedDiffs;
    return std::copy(head, headEnd, out);
}

void ModelExporter::Encode(int subType, const q4pb::SceneGraphDiff& diff, int size)
{
    // `size` is the diff's just computed (and cached) byte size.
    diff.SerializeWithCachedSizesToArray(OpenEntry(subType, size));
    PendingList& list = pendingLists[subType];
    if (!list.incomplete && !diff.IsInitialized())
        list.incomplete = true;
    if (previousVersionKeeper && !IsNewStream())
        previous.Follow(diff);
}

void ModelExporter::AddNewSceneDiff(bool counted)
{
    // Only a new stream begins with a NEW_SCENE diff, and a new stream's
    // first version is not followed (HandOverPreviousVersion).
    const NewSceneDiffWire wire(*root, modelStreamId);
    const int size = int(std::min<size_t>(wire.Size(), size_t(INT32_MAX)));
    PendingList& list = pendingLists[NODE];
    if (counted && (list.count >= MaxDiffs(NODE) || int64_t(list.byteCount) + size > byteLimit))
        Flush(NODE);
    wire.Write(OpenEntry(NODE, size));
    if (!wire.IsInitialized())
        list.incomplete = true;
    if (counted)
        list.byteCount += size;
}

bool ModelExporter::BeginVersion()
{
    if (resultingVersionId != previousVersionId)
        return false;
    resultingVersionId = QUuid::createUuid();
    root->version = resultingVersionId;
    root->pmVersionId = resultingVersionId;
    return true;
}

void ModelExporter::AddDiff(q4pb::SceneGraphDiff& diff, bool nodeDiff)
{
    if (BeginVersion()) {
        if (nodeDiff) {
            // The diff of the root opens the node list; it is not counted in
            // the list's byte count.
            const bool aboutRoot = GuidHelper::FromProto(diff.affected_guid()) == modelStreamId;
            const bool newScene = (aboutRoot && diff.diff_type() == q4pb::SceneGraphDiff::NEW_SCENE) ||
                                  (!(aboutRoot && diff.diff_type() == q4pb::SceneGraphDiff::UPDATE_NODE) &&
                                   IsNewStream());
            if (newScene) {
                AddNewSceneDiff(false);
            } else {
                q4pb::SceneGraphDiff rootDiff;
                BuildUpdateDiff(&rootDiff, modelStreamId, root);
                ++counters.nodesUpdated;
                Encode(NODE, rootDiff, int(std::min<size_t>(rootDiff.ByteSizeLong(), size_t(INT32_MAX))));
            }
            if (aboutRoot && (diff.diff_type() == q4pb::SceneGraphDiff::NEW_SCENE ||
                              diff.diff_type() == q4pb::SceneGraphDiff::UPDATE_NODE))
                return;
        }
    }
    if (diff.diff_type() == q4pb::SceneGraphDiff::NEW_SCENE &&
        GuidHelper::FromProto(diff.affected_guid()) == modelStreamId) {
        AddNewSceneDiff(true);
        return;
    }

    switch (diff.diff_type()) {
    case q4pb::SceneGraphDiff::ADD_NODE:
        ++counters.nodesAdded;
        break;
    case q4pb::SceneGraphDiff::REMOVE_NODE:
        ++counters.nodesRemoved;
        break;
    case q4pb::SceneGraphDiff::UPDATE_NODE:
        ++counters.nodesUpdated;
        break;
    case q4pb::SceneGraphDiff::ADD_TAGS:
        for (const q4pb::TaggedGuidList& list : diff.cat_tag_set().tagged_guid_list())
            counters.tagsAdded += uint32_t(list.guid_list_size());
        break;
    case q4pb::SceneGraphDiff::REMOVE_TAGS:
        if (diff.cat_tag_set().tagged_guid_list_size() == 0)
            ++counters.tagNamesRemoved;
        for (const q4pb::TaggedGuidList& list : diff.cat_tag_set().tagged_guid_list()) {
            if (list.guid_list_size() > 0)
                counters.tagsRemoved += uint32_t(list.guid_list_size());
            else
                ++counters.tagValuesRemoved;
        }
        break;
    default:
        break;
    }

    const int subType = SubTypeOf(diff);
    const int size = int(std::min<size_t>(diff.ByteSizeLong(), size_t(INT32_MAX)));
    if (subType == MESH_DATA && size > byteLimit) {
        SubstituteBoundingBox(diff);
        return;
    }
    AppendToList(subType, diff, size);
}

void ModelExporter::MakeRoom(int subType, int size)
{
    PendingList& list = pendingLists[subType];
    if (list.count >= MaxDiffs(subType) || int64_t(list.byteCount) + size > byteLimit)
        Flush(subType);
}

void ModelExporter::AppendToList(int subType, const q4pb::SceneGraphDiff& diff, int size)
{
    MakeRoom(subType, size);
    Encode(subType, diff, size);
    pendingLists[subType].byteCount += size;
}

void ModelExporter::AddPropertyDiff(int diffType, const QUuid& objectId, const QUuid& removed,
                                    const std::string& record, bool complete)
{
    BeginVersion();
    // The diff's message holds its type (field 1), its affected guid (2)
    // and either the removed property's guid (3) or the record (8), each
    // guid as GuidHelper::ToProto fills it; it serializes in that order.
    const bool removal = diffType == q4pb::SceneGraphDiff::REMOVE_OBJECT_PROPERTY;
    const size_t recordSize = removal ? 0 : record.size();
    const size_t guidEntry = 2 + size_t(GuidHelper::kWireSize);
    const size_t wholeSize =
        2 + guidEntry +
        (removal ? guidEntry
                 : 1 + size_t(google::protobuf::io::CodedOutputStream::VarintSize32(uint32_t(recordSize))) + recordSize);
    const int size = int(std::min<size_t>(wholeSize, size_t(INT32_MAX)));
    MakeRoom(OBJECT_PROPERTY, size);
    uint8_t* const begin = OpenEntry(OBJECT_PROPERTY, size);
    uint8_t* out = begin;
    *out++ = (1 << 3) | 0;
    *out++ = uint8_t(diffType);
    *out++ = (2 << 3) | 2;
    *out++ = uint8_t(GuidHelper::kWireSize);
    GuidHelper::ToWire(objectId, out);
    out += GuidHelper::kWireSize;
    if (removal) {
        *out++ = (3 << 3) | 2;
        *out++ = uint8_t(GuidHelper::kWireSize);
        GuidHelper::ToWire(removed, out);
    } else {
        *out++ = (8 << 3) | 2;
        out = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(uint32_t(recordSize), out);
        std::memcpy(out, record.data(), recordSize);
    }
    switch (diffType) {
    case q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY:
        ++counters.propertiesAdded;
        break;
    case q4pb::SceneGraphDiff::UPDATE_OBJECT_PROPERTY:
        ++counters.propertiesUpdated;
        break;
    default:
        ++counters.propertiesRemoved;
        break;
    }
    PendingList& list = pendingLists[OBJECT_PROPERTY];
    if (!complete && !removal)
        list.incomplete = true;
    list.byteCount += size;
    if (previousVersionKeeper && !IsNewStream())
        previous.FollowProperty(begin, size);
}

void ModelExporter::SubstituteBoundingBox(const q4pb::SceneGraphDiff& diff)
{
    ConsoleOutput::PrintLine("--WARNING-- single MeshData byte size exceeds " + std::to_string(byteLimit) +
                             "-- substituting bounding box");
    MeshData mesh;
    mesh.FromProto(diff.mesh_data());
    const QUuid meshId = GuidHelper::FromProto(diff.mesh_data().guid());
    substitutedMeshes.append(meshId);
    const BoundingBox box = mesh.GetBoundingBox();
    MeshDataPtr cube(new Cube(float(box.max.x - box.min.x), float(box.max.y - box.min.y),
                              float(box.max.z - box.min.z)));
    cube->GenerateMesh();
    Matrix4x4 move;
    move.Translate((box.min.x + box.max.x) / 2.0, (box.min.y + box.max.y) / 2.0, (box.min.z + box.max.z) / 2.0);
    cube->Transform(move);
    cube->SetName(mesh.GetName() + QStringLiteral(" BoundingBox"));
    q4pb::SceneGraphDiff boxDiff;
    boxDiff.set_diff_type(q4pb::SceneGraphDiff::ADD_MESH_DATA);
    cube->ToProto(boxDiff.mutable_mesh_data());
    GuidHelper::ToProto(meshId, boxDiff.mutable_mesh_data()->mutable_guid());
    const int size = int(boxDiff.ByteSizeLong());
    Encode(MESH_DATA, boxDiff, size);
    pendingLists[MESH_DATA].byteCount += size;
}

void ModelExporter::PendingList::Empty()
{
    bytes.resize(0);
    count = 0;
    byteCount = 0;
    incomplete = false;
}

void ModelExporter::Flush(int subType)
{
    PendingList& list = pendingLists[subType];
    if (list.count == 0)
        return;
    // A failed export records no version: its lists are dropped unstored.
    if (!HasError())
        StoreList(subType, list);
    list.Empty();
}

void ModelExporter::StoreList(int subType, PendingList& list)
{
    // The header's fields all precede diff_list, the list's last field: the
    // header's bytes in front of the entries are the serialized list. It
    // was written with the first diff; its fields have not changed since.
    const QByteArray header = ListHeader(subType);
    if (!list.bytes.startsWith(header) || list.headerSize != header.size())
        list.bytes = header + list.bytes.mid(list.headerSize);
    const int sequence = sequenceNumbers.value(subType);
    sequenceNumbers[subType] = sequence + 1;
    const QByteArray& bytes = list.bytes;
    SceneGraphPersistence* store = Store();
    if (store)
        BeginStoringLists();
    PersistenceManagerResult stored(false, QStringLiteral("no scene-graph persistence"));
    if (store && list.incomplete) {
        // The store refuses a list with missing required fields; it gets
        // the message so that it can say which.
        q4pb::SceneGraphDiffList message;
        message.ParsePartialFromArray(bytes.constData(), bytes.size());
        stored = store->StoreSceneGraphDiffList(modelStreamId, resultingVersionId, previousVersionId, projectId,
                                                message, subType, sequence, user.firmId, true);
    } else if (store) {
        stored = store->StoreSceneGraphDiffList(modelStreamId, resultingVersionId, previousVersionId, projectId,
                                                bytes, subType, sequence, user.firmId, true);
    }
    if (!stored.success) {
        ConsoleOutput::PrintLine("ERROR: ModelExporter StoreSceneGraphDiffList() failed, reason: " +
                                 stored.reason.toStdString());
        KeepError(QStringLiteral("ModelExporter StoreSceneGraphDiffList() failed, reason: ") + stored.reason);
    }
}

bool ModelExporter::HoldsStoredMesh(const QUuid& meshId, const MeshFingerprint& print) const
{
    const MeshFingerprint* stored = StoredMeshPrint(meshId);
    return stored && stored->Matches(print);
}

const MeshFingerprint* ModelExporter::StoredMeshPrint(const QUuid& meshId) const
{
    if (IsNewStream() || !previousMeshes.contains(meshId))
        return nullptr;
    return previous.StoredMesh(meshId);
}

void ModelExporter::AddMeshDataDiff(const MeshDataPtr& mesh)
{
    if (!mesh)
        return;
    ++counters.meshesAdded;
    const uint32_t updatedBefore = counters.meshesUpdated;
    if (!IsNewStream() && previousMeshes.contains(mesh->GetGuid())) {
        if (const MeshFingerprint* storedPrint = previous.StoredMesh(mesh->GetGuid())) {
            // The same arrays are the same geometry; anything else is read
            // back and compared within the tolerance.
            if (storedPrint->Matches(MeshFingerprint::Of(*mesh))) {
                --counters.meshesAdded;
                return;
            }
            q4pb::MeshData storedMessage;
            SceneGraphPersistence* store = Store();
            const PersistenceManagerResult read =
                store ? store->LoadMeshDataById(modelStreamId, previousVersionId, mesh->GetGuid(), storedMessage,
                                                user.firmId)
                      : PersistenceManagerUnknownError;
            // A damaged stored mesh is no ground for a comparison.
            if (IsDamagedData(read))
                KeepError(QStringLiteral("ModelExporter LoadMeshDataById failed on previous version: ") + read.reason);
            if (read.success) {
                --counters.meshesAdded;
                MeshData stored;
                if (stored.FromProto(storedMessage) && SameGeometry(*mesh, stored))
                    return;
                ++counters.meshesUpdated;
            }
        }
    }
    const bool updated = counters.meshesUpdated != updatedBefore;
    AddMeshDiff(*mesh);
    // The diff (or the box in its place) lies in the pending mesh list,
    // which is stored under the current sequence number.
    if (!HasError())
        writtenMeshes.insert(mesh->GetGuid(), {sequenceNumbers.value(MESH_DATA), updated});
}

void ModelExporter::AddMeshDiff(const MeshData& mesh)
{
    BeginVersion();
    // The diff's message holds its type (field 1) and the mesh's message
    // (5), which MeshDataWire writes; every required field is set.
    const MeshDataWire wire(mesh);
    const size_t meshSize = wire.Size();
    const size_t wholeSize =
        2 + 1 + size_t(google::protobuf::io::CodedOutputStream::VarintSize32(uint32_t(meshSize))) + meshSize;
    if (wholeSize > size_t(byteLimit)) {
        q4pb::SceneGraphDiff diff;
        diff.set_diff_type(q4pb::SceneGraphDiff::ADD_MESH_DATA);
        mesh.ToProto(diff.mutable_mesh_data());
        SubstituteBoundingBox(diff);
        return;
    }
    const int size = int(wholeSize);
    MakeRoom(MESH_DATA, size);
    uint8_t* out = OpenEntry(MESH_DATA, size);
    *out++ = (1 << 3) | 0;
    *out++ = q4pb::SceneGraphDiff::ADD_MESH_DATA;
    *out++ = (5 << 3) | 2;
    out = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(uint32_t(meshSize), out);
    wire.Write(out);
    pendingLists[MESH_DATA].byteCount += size;
    if (previousVersionKeeper && !IsNewStream())
        previous.FollowMesh(out, int(meshSize));
}

void ModelExporter::LeaveOutMeshes(const QSet<QUuid>& meshIds)
{
    QSet<QUuid> removed;
    QSet<int> lists;
    for (const QUuid& id : meshIds) {
        auto written = writtenMeshes.constFind(id);
        if (written == writtenMeshes.constEnd())
            continue;
        removed.insert(id);
        lists.insert(written->list);
        if (written->updated)
            --counters.meshesUpdated;
        else
            --counters.meshesAdded;
        writtenMeshes.erase(written);
    }
    if (removed.isEmpty() || HasError())
        return;
    if (previousVersionKeeper && !IsNewStream())
        previous.Unfollow(removed);
    encodedDiffs -= removed.size();
    if (encodedDiffs == 0) {
        // Nothing else was written: the version is not begun after all.
        AbandonVersion();
        return;
    }
    // The lists holding the meshes are stored (the pending one now) and
    // stored again without them, under their own sequence numbers.
    Flush(MESH_DATA);
    SceneGraphPersistence* store = Store();
    QList<int> ordered(lists.begin(), lists.end());
    std::sort(ordered.begin(), ordered.end());
    for (const int sequence : ordered) {
        if (HasError() || !store)
            return;
        q4pb::SceneGraphDiffList list;
        const PersistenceManagerResult read =
            store->LoadSceneGraphDiffList(modelStreamId, resultingVersionId, MESH_DATA, sequence, list, user.firmId);
        if (!read.success) {
            KeepError(QStringLiteral("ModelExporter LoadSceneGraphDiffList() failed, reason: ") + read.reason);
            return;
        }
        auto* diffs = list.mutable_diff_list();
        diffs->erase(std::remove_if(diffs->begin(), diffs->end(),
                                    [&removed](const q4pb::SceneGraphDiff& diff) {
                                        return removed.contains(GuidHelper::FromProto(diff.mesh_data().guid()));
                                    }),
                     diffs->end());
        // The list's earlier item gives way to the one stored now.
        for (int i = storedItems.size() - 1; i >= 0; --i) {
            const PersistenceManagerItemInfo& item = storedItems[i];
            if (item.version == resultingVersionId && item.sequence_num == sequence &&
                item.table_name == QLatin1String("MeshDataDiffStream"))
                storedItems.removeAt(i);
        }
        const PersistenceManagerResult stored = store->StoreSceneGraphDiffList(
            modelStreamId, resultingVersionId, previousVersionId, projectId, list, MESH_DATA, sequence, user.firmId, true);
        if (!stored.success) {
            ConsoleOutput::PrintLine("ERROR: ModelExporter StoreSceneGraphDiffList() failed, reason: " +
                                     stored.reason.toStdString());
            KeepError(QStringLiteral("ModelExporter StoreSceneGraphDiffList() failed, reason: ") + stored.reason);
        }
    }
}

void ModelExporter::AbandonVersion()
{
    for (PendingList& list : pendingLists)
        list.Empty();
    if (storingLists) {
        // The lists stored so far go with the transaction they were stored
        // in, and so does what the module derived inside it (the previous
        // version's exploded meshes): its caches of the stream are read
        // afresh.
        storingLists = false;
        if (!persistenceManager->rollbackTransaction())
            KeepError(QStringLiteral("ModelExporter: the diff lists of version ") + resultingVersionId.toString() +
                      QStringLiteral(" could not be rolled back"));
        if (SceneGraphPersistence* store = Store())
            store->ForgetModelStreams({modelStreamId});
    }
    for (int i = storedItems.size() - 1; i >= 0; --i)
        if (storedItems[i].version == resultingVersionId)
            storedItems.removeAt(i);
    sequenceNumbers.clear();
    resultingVersionId = previousVersionId;
    root->version = previousVersionId;
    root->pmVersionId = previousVersionId;
}

namespace {

// The properties of one object in the order given, as the diff of the
// object's properties reads them.
class PropertySource {
public:
    virtual ~PropertySource() = default;
    virtual int Count() const = 0;
    virtual QUuid Id(int i) const = 0;
    virtual bool Same(int i, const InternedProperty& stored) const = 0;
    // The record of property i in wire form, over `out`'s content; false
    // when it lacks a required field.
    virtual bool WriteRecord(int i, std::string& out) = 0;
};

class RecordSource : public PropertySource {
public:
    explicit RecordSource(QList<q4pb::Record>& list) : records(list) {}
    int Count() const override { return records.size(); }
    QUuid Id(int i) const override { return FirstFieldAsId(records[i]); }
    bool Same(int i, const InternedProperty& stored) const override
    {
        const InternedProperty current = InternedProperty::FromObjectProperty(records[i]);
        return current.group == stored.group && current.name == stored.name &&
               current.value.toString() == stored.value.toString();
    }
    bool WriteRecord(int i, std::string& out) override
    {
        out.clear();
        records[i].AppendPartialToString(&out);
        return records[i].IsInitialized();
    }

private:
    QList<q4pb::Record>& records;
};

class InputSource : public PropertySource {
public:
    InputSource(const QVector<ModelExporter::PropertyInput>& list, const ModelExporter::RecordWriter& writer)
        : inputs(list), write(writer)
    {
    }
    int Count() const override { return inputs.size(); }
    QUuid Id(int i) const override { return inputs[i].id; }
    bool Same(int i, const InternedProperty& stored) const override
    {
        return ModelExporter::SameAsStored(stored, inputs[i].group, inputs[i].name, inputs[i].text);
    }
    bool WriteRecord(int i, std::string& out) override
    {
        write(inputs[i], out);
        return true;
    }

private:
    const QVector<ModelExporter::PropertyInput>& inputs;
    const ModelExporter::RecordWriter& write;
};

// Whether the text, written into a record's string field (UTF-8, cut at
// its first zero character when `cut`) and read back, equals `stored`.
// Texts without zero characters and without surrogates read back as they
// are; the others take the record's own way.
bool ReadsBackAs(const QString& text, bool cut, const QString& stored)
{
    const QChar* c = text.constData();
    const QChar* const end = c + text.size();
    for (; c != end; ++c) {
        const ushort u = c->unicode();
        if ((u == 0 && cut) || (u >= 0xD800 && u <= 0xDFFF))
            break;
    }
    if (c == end)
        return text == stored;
    const int zero = cut ? text.indexOf(QChar(0)) : -1;
    const QByteArray utf8 = (zero < 0 ? text : text.left(zero)).toUtf8();
    return QString::fromUtf8(utf8.constData(), utf8.size()) == stored;
}

// The property diffs of one object: ADD for a property without a stored
// one, UPDATE for one that differs, nothing for an equal one, and (unless
// others are kept) REMOVE for each stored property not given, in id order.
const QHash<QUuid, InternedProperty>& NoProperties()
{
    static const QHash<QUuid, InternedProperty> none;
    return none;
}

// Each diff goes to `add` as (type, removed property id, record bytes,
// complete); `record` holds the record of an ADD or UPDATE diff while `add`
// runs, its capacity kept from one diff to the next.
template <typename Add>
void DiffProperties(const QHash<QUuid, InternedProperty>& stored, PropertySource& source, bool keepOthers,
                    std::string& record, Add add)
{
    // The stored properties met, to tell which vanished: every stored one
    // was met when as many distinct ids were. Most objects have a few, kept
    // without allocating.
    QVarLengthArray<QUuid, 32> met;
    const int count = source.Count();
    for (int i = 0; i < count; ++i) {
        const QUuid id = source.Id(i);
        auto it = stored.constFind(id);
        if (it != stored.constEnd()) {
            if (!keepOthers)
                met.append(id);
            if (source.Same(i, *it))
                continue;
        }
        const bool complete = source.WriteRecord(i, record);
        add(it == stored.constEnd() ? q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY
                                    : q4pb::SceneGraphDiff::UPDATE_OBJECT_PROPERTY,
            QUuid(), complete);
    }
    if (keepOthers || stored.isEmpty())
        return;
    std::sort(met.begin(), met.end());
    met.resize(int(std::unique(met.begin(), met.end()) - met.begin()));
    if (met.size() == stored.size())
        return;
    QList<QUuid> vanished;
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
        if (!std::binary_search(met.begin(), met.end(), it.key()))
            vanished.append(it.key());
    std::sort(vanished.begin(), vanished.end());
    for (const QUuid& id : vanished)
        add(q4pb::SceneGraphDiff::REMOVE_OBJECT_PROPERTY, id, true);
}

}  // namespace

bool ModelExporter::SameAsStored(const InternedProperty& stored, const QString& group, const QString& name,
                                 const QString& text)
{
    return ReadsBackAs(group, true, stored.group) && ReadsBackAs(name, true, stored.name) &&
           ReadsBackAs(text, false, stored.value.toString());
}

bool ModelExporter::AddObjectPropertyDiffs(const QUuid& objectId, QList<q4pb::Record> records, bool keepOthers)
{
    const QHash<QUuid, InternedProperty>* stored = nullptr;
    if (!IsNewStream() && !previous.ObjectProperties(objectId, stored))
        return false;
    RecordSource source(records);
    DiffProperties(stored ? *stored : NoProperties(), source, keepOthers, propertyRecord,
                   [&](int type, const QUuid& removed, bool complete) {
                       AddPropertyDiff(type, objectId, removed, propertyRecord, complete);
                   });
    return true;
}

bool ModelExporter::AddObjectPropertyDiffs(const QUuid& objectId, const QVector<PropertyInput>& properties,
                                           const RecordWriter& write, bool keepOthers)
{
    const QHash<QUuid, InternedProperty>* stored = nullptr;
    if (!IsNewStream() && !previous.ObjectProperties(objectId, stored))
        return false;
    InputSource source(properties, write);
    DiffProperties(stored ? *stored : NoProperties(), source, keepOthers, propertyRecord,
                   [&](int type, const QUuid& removed, bool complete) {
                       AddPropertyDiff(type, objectId, removed, propertyRecord, complete);
                   });
    return true;
}

void ModelExporter::AddUpdateNodeDiff(SceneGraphNode* node)
{
    q4pb::SceneGraphDiff diff;
    BuildUpdateDiff(&diff, node->GetGuid(), node);
    AddDiff(diff, true);
    walkWholeTree = false;
}

void ModelExporter::AddNodeSubtree(SceneGraphNode* top)
{
    // Pre-order, children in order, with a stack of its own (a moved or new
    // subtree may be tens of thousands of levels deep). Once the reporter
    // says stopped, no further node is added.
    std::vector<SceneGraphNode*> stack{top};
    while (!stack.empty()) {
        SceneGraphNode* node = stack.back();
        stack.pop_back();
        if (progressReporter) {
            if (progressReporter->isStopped())
                return;
            progressReporter->advance(filePath);
        }
        q4pb::SceneGraphDiff diff;
        BuildAddNodeDiff(&diff, node);
        AddDiff(diff, true);
        const QVector<SceneGraphNode*>& children = node->GetChildren();
        for (int i = children.size() - 1; i >= 0; --i)
            stack.push_back(children[i]);
    }
}

int ModelExporter::AfterVisit()
{
    if (!progressReporter)
        return 0;
    progressReporter->advance(filePath);
    return progressReporter->isStopped() ? 1 : 0;
}

void ModelExporter::AddTagDiffs(q4pb::SceneGraphDiffList& tagDiffs)
{
    for (q4pb::SceneGraphDiff& diff : *tagDiffs.mutable_diff_list())
        AddDiff(diff, true);
    tagDiffs.Clear();
}

void ModelExporter::RemoveVanishedChildren(SceneGraphNode* node)
{
    const QVector<QUuid> storedChildren = previous.ChildIds(node->GetGuid());
    for (const QUuid& child : storedChildren) {
        if (node->IndexOfChild(child) >= 0)
            continue;
        q4pb::SceneGraphDiff diff;
        diff.set_diff_type(q4pb::SceneGraphDiff::REMOVE_NODE);
        GuidHelper::ToProto(node->GetGuid(), diff.mutable_affected_guid());
        GuidHelper::ToProto(child, diff.mutable_guid());
        AddDiff(diff, true);
    }
}

int ModelExporter::VisitRoot(SceneGraphRootNode* rootNode)
{
    if (!substitutedMeshes.isEmpty()) {
        const QSet<QUuid> substituted(substitutedMeshes.begin(), substitutedMeshes.end());
        QList<MeshNode*> tagged;
        struct Collect : NodeVisitor {
            const QSet<QUuid>& ids;
            QList<MeshNode*>& out;
            Collect(const QSet<QUuid>& i, QList<MeshNode*>& o) : ids(i), out(o) {}
            int Visit(SceneGraphNode* n) override
            {
                if (n->NodeType() == SceneGraphNode::MESH_NODE &&
                    ids.contains(static_cast<MeshNode*>(n)->GetMeshDataGuid()))
                    out.append(static_cast<MeshNode*>(n));
                return 0;
            }
        } collect(substituted, tagged);
        rootNode->Accept(collect);
        for (MeshNode* n : tagged)
            rootNode->SetTag(InternedTag(QStringLiteral("Oversized Geometry"), n->GetName()), n->GetGuid(), true);
    }

    if (IsNewStream()) {
        QSet<QString> nameSet;
        SceneGraphRootNode::CollectTagNamesInSubtree(rootNode, nameSet, true, false);
        QStringList names(nameSet.begin(), nameSet.end());
        names.sort();
        // The root's diff is written from the root (its tag sets in wire
        // form); each name's tag diffs are built in an arena of their own
        // (tens of thousands of small messages, freed at once) and encoded
        // before the next is built.
        q4pb::SceneGraphDiff newScene;
        newScene.set_diff_type(q4pb::SceneGraphDiff::NEW_SCENE);
        GuidHelper::ToProto(modelStreamId, newScene.mutable_affected_guid());
        AddDiff(newScene, true);
        const SceneGraphRootNode::TagIndexByName groups = rootNode->GroupTagIndexByName();
        for (const QString& name : names) {
            google::protobuf::Arena arena(ArenaOptionsForLargeMessages());
            auto* tagDiffs = google::protobuf::Arena::CreateMessage<q4pb::SceneGraphDiffList>(&arena);
            AddCategoryTagSetDiffs(tagDiffs, q4pb::SceneGraphDiff::ADD_TAGS, name,
                                   rootNode->GetTagValuesByName(name, &groups));
            AddTagDiffs(*tagDiffs);
        }
        return AfterVisit();
    }

    RemoveVanishedChildren(rootNode);
    q4pb::SceneGraphNode storedMessage;
    if (!previous.RootMessage(storedMessage)) {
        const PersistenceManagerResult loaded =
            Store()->LoadMeshNode(modelStreamId, previousVersionId, modelStreamId, storedMessage, false, user.firmId);
        if (!loaded.success) {
            KeepError(QStringLiteral("ModelExporter LoadSceneGraphNode failed on root node: ") + loaded.reason);
            return 2;
        }
    }
    // The stored root's tags (BuildTagDiffs reads the stored side's tag
    // index alone).
    SceneGraphRootNode* storedTags = previous.StoredTags();
    SceneGraphRootNode storedRoot;
    if (!storedTags) {
        storedRoot.KeepTagsByTagOnly();
        storedRoot.FromProto(storedMessage, false);
        const PersistenceManagerResult tags =
            Store()->LoadSceneGraphTags(modelStreamId, previousVersionId, &storedRoot, user.firmId);
        if (!tags.success) {
            KeepError(QStringLiteral("ModelExporter LoadSceneGraphTags failed on root node: ") + tags.reason);
            return 2;
        }
        storedTags = &storedRoot;
    }
    q4pb::SceneGraphDiffList tagDiffs;
    storedTags->BuildTagDiffs(rootNode, &tagDiffs);
    if (!SameNodeFields(rootNode, storedMessage)) {
        q4pb::SceneGraphDiff diff;
        BuildUpdateDiff(&diff, modelStreamId, rootNode);
        AddDiff(diff, true);
    }
    AddTagDiffs(tagDiffs);
    return AfterVisit();
}

int ModelExporter::VisitExistingNode(SceneGraphNode* node)
{
    RemoveVanishedChildren(node);
    // The walk is in pre-order and skips the subtree of a node it adds, so
    // every ancestor of this node was already found in its stored place:
    // the node is new or moved exactly when its own stored parent differs.
    const QUuid storedParent = previous.ParentId(node->GetGuid());
    const QUuid currentParent = node->GetParent() ? node->GetParent()->GetGuid() : QUuid();
    if (storedParent != currentParent) {
        AddNodeSubtree(node);
        return progressReporter && progressReporter->isStopped() ? 2 : 1;
    }
    if (const SceneGraphNode* stored = previous.StoredMeshNode(node->GetGuid()))
        if (IdenticalMeshNodeFields(node, stored))
            return AfterVisit();
    q4pb::SceneGraphNode storedMessage;
    const PersistenceManagerResult loaded =
        previous.MeshNodeMessage(node->GetGuid(), storedMessage)
            ? PersistenceManagerResult(true, QString())
            : Store()->LoadMeshNode(modelStreamId, previousVersionId, node->GetGuid(), storedMessage, false,
                                    user.firmId);
    if (IsDamagedData(loaded)) {
        KeepError(QStringLiteral("ModelExporter LoadSceneGraphNode failed on previous version: ") + loaded.reason);
    } else if (!loaded.success) {
        KIVlog::log(KIVlog::General, KIVlog::Error,
                    QStringLiteral("ModelExporter unexpected LoadSceneGraphNode failure: ") + loaded.reason);
    } else if (SameNodeFields(node, storedMessage)) {
        return AfterVisit();
    }
    q4pb::SceneGraphDiff diff;
    BuildUpdateDiff(&diff, node->GetGuid(), node);
    AddDiff(diff, true);
    return AfterVisit();
}

int ModelExporter::Visit(SceneGraphNode* node)
{
    if (node == root)
        return VisitRoot(root);
    if (IsNewStream()) {
        AddNodeSubtree(node);
        return progressReporter && progressReporter->isStopped() ? 2 : 1;
    }
    return VisitExistingNode(node);
}

QUuid ModelExporter::Commit(const QString& note, const QString& sourceFileName, const QUuid& sourceFingerprintId,
                            int guidGenerationMode)
{
    Flush(MESH_DATA);
    if (resultingVersionId.isNull()) {
        EndStoringLists();
        return QUuid();
    }
    Flush(OBJECT_PROPERTY);
    if (walkWholeTree && !HasError()) {
        root->Accept(*this);
        if (progressReporter && progressReporter->isStopped() && !HasError())
            KeepError(QStringLiteral("Export stopped before every object was compared"));
    }
    Flush(NODE);
    if (resultingVersionId == previousVersionId || HasError()) {
        // A new stream's database, made in the lists' transaction, is
        // published only when that transaction commits: a failed first
        // export rolls it back, so no stream without a version is left.
        if (HasError() && IsNewStream())
            AbandonVersion();
        else
            EndStoringLists();
        if (HasError())
            return QUuid();
        HandOverPreviousVersion(false);
        return resultingVersionId;
    }

    q4pb::SceneGraphInfo info;
    GuidHelper::ToProto(modelStreamId, info.mutable_id());
    GuidHelper::ToProto(resultingVersionId, info.mutable_version());
    GuidHelper::ToProto(previousVersionId, info.mutable_previous_version());
    info.set_fingerprint(0);
    info.set_name(root->GetName().toUtf8().toStdString());
    DateTimeHelper::Convert(QDateTime::currentDateTimeUtc(), *info.mutable_timestamp());
    GuidHelper::ToProto(user.userId, info.mutable_created_by());
    info.set_created_by_name(user.name.toUtf8().toStdString());
    QString revisionNote = note;
    if (!note.isEmpty())
        revisionNote += QLatin1Char('\n');
    revisionNote += GetSummary();
    info.set_revision_note(revisionNote.toUtf8().toStdString());
    GuidHelper::ToProto(sourceFingerprintId, info.mutable_source_fingerprint_id());
    info.set_source_file_name(sourceFileName.toUtf8().toStdString());
    info.set_guid_generation_mode(guidGenerationMode);
    info.set_is_proxy(false);
    info.set_num_node_diff_lists(sequenceNumbers.value(NODE));
    info.set_num_mesh_data_diff_lists(sequenceNumbers.value(MESH_DATA));
    info.set_num_object_property_diff_lists(sequenceNumbers.value(OBJECT_PROPERTY));
    info.set_num_baked_node_diff_lists(0);
    info.set_num_baked_mesh_data_diff_lists(0);
    info.set_num_baked_object_property_diff_lists(0);

    // The header, its catalogue row and the export flag are stored in the
    // transaction that holds the version's lists, so that the version is
    // recorded whole or not at all, and only on top of the stream's newest
    // version: the lists already stored hold the stream database's write
    // lock, so no other commit records a version between the test and the
    // header. A new stream's database, made in this transaction, is
    // published and registered only when it commits.
    BeginStoringLists();
    if (!IsNewStream() && !ContinuesNewestVersion())
        return QUuid();
    const PersistenceManagerResult stored = Store()->StoreSceneGraphInfo(projectId, info, user.firmId, true);
    if (!stored.success) {
        ConsoleOutput::PrintLine("Failed storing SceneGraphInfo: " + stored.reason.toStdString());
        KeepError(QStringLiteral("Failed storing SceneGraphInfo: ") + stored.reason);
        AbandonVersion();
        return QUuid();
    }
    Store()->SetModelStreamExportFlag(modelStreamId, resultingVersionId);
    // A stream's database is registered with its catalogue row when it has
    // no registry row: a new stream's database that was on disk already, or
    // one whose registry row a killed commit lost after its catalogue row.
    {
        const PersistenceManagerResult registered = Store()->RegisterSceneGraphDatabase(modelStreamId, user.firmId);
        if (!registered.success) {
            KeepError(QStringLiteral("Failed registering the model stream: ") + registered.reason);
            AbandonVersion();
            return QUuid();
        }
    }
    EndStoringLists();
    if (HasError())
        return QUuid();
    HandOverPreviousVersion(true);
    return resultingVersionId;
}

bool ModelExporter::ContinuesNewestVersion()
{
    QUuid newer;
    const PersistenceManagerResult asked =
        Store()->NewestVersionAfter(modelStreamId, previousVersionId, user.firmId, newer);
    if (asked.success && newer.isNull())
        return true;
    newerVersion = newer;
    KeepError(asked.success
                  ? QStringLiteral("Version ") + previousVersionId.toString() + QStringLiteral(" of the model stream ") +
                        modelStreamId.toString() + QStringLiteral(" is no longer its newest: version ") +
                        newer.toString() +
                        QStringLiteral(" was committed on top of it since this export began; nothing is written "
                                       "(the file's next export continues the newer version)")
                  : QStringLiteral("The newest version of the model stream ") + modelStreamId.toString() +
                        QStringLiteral(" could not be read, nothing is written: ") + asked.reason);
    AbandonVersion();
    return false;
}

void ModelExporter::HandOverPreviousVersion(bool written)
{
    // The first version of a stream is not followed: following it would cost
    // the first export about a fifth more (a tree, the tags, fingerprints and
    // properties of the whole model), so its next export reads it.
    if (!previousVersionKeeper || IsNewStream())
        return;
    if (written)
        previous.Advance(resultingVersionId);
    previousVersionKeeper(std::make_unique<PreviousVersion>(std::move(previous)));
}

QString ModelExporter::GetSummary() const
{
    const Counters& c = counters;
    if (IsNewStream())
        return QStringLiteral("Added: ") + QStringLiteral("Geometry %1, ").arg(c.meshesAdded) +
               QStringLiteral("Objects %1, ").arg(c.nodesAdded) +
               QStringLiteral("Properties %1, ").arg(c.propertiesAdded) + QStringLiteral("Tags %1").arg(c.tagsAdded);
    return QStringLiteral("Added/Updated/Removed: ") +
           QStringLiteral("Geometry %1/%2/-, ").arg(c.meshesAdded).arg(c.meshesUpdated) +
           QStringLiteral("Objects %1/%2/%3, ").arg(c.nodesAdded).arg(c.nodesUpdated).arg(c.nodesRemoved) +
           QStringLiteral("Properties %1/%2/%3, ")
               .arg(c.propertiesAdded)
               .arg(c.propertiesUpdated)
               .arg(c.propertiesRemoved) +
           QStringLiteral("Tags %1/-/%2, removed %3 values %4 names")
               .arg(c.tagsAdded)
               .arg(c.tagsRemoved)
               .arg(c.tagValuesRemoved)
               .arg(c.tagNamesRemoved);
}
