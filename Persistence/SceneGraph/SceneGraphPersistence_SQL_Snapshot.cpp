// Snapshots of a version (node tree with tags, object-property map) and the
// object-property map built from snapshots and diff lists.

#include "SceneGraphPersistence_SQL.h"

#include <QElapsedTimer>
#include <QSet>

#include "GuidHelper.h"
#include "JobProgressReporter.h"
#include "KIVlog.h"
#include "ProtoParse.h"
#include "Record.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiffHelper.h"
#include "SceneGraphDiffList.pb.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphPersistenceSupport.h"
#include "StoredDiffListRows.h"
#include "SceneGraphRootNode.h"
#include "SubtreeChunking.h"
#include "NodeVisitor.h"

using namespace SceneGraphSql;

namespace {
// Callers take the first next() as the answer, so one row is enough; how many chunks a version
// has, and what they hold, does not matter here.
const char* const kSnapshotExistsText =
    "SELECT seq_num FROM SceneGraphSnapshot WHERE app_name = :app_name AND version = :version";
// Both loaders depend on the order: a node piece needs its parent loaded before it, and property
// indexes point into string tables read earlier. The bytes are column 1, after seq_num.
const char* const kSnapshotChunksText =
    "SELECT seq_num, data FROM SceneGraphSnapshot WHERE app_name = :app_name AND version = :version ORDER BY seq_num";

// Turns an exception from CreateFromProto into null, so that the loader can return an ordinary
// failure. The result owns the new subtree until it is released to a parent node.
std::unique_ptr<SceneGraphNode> createTree(const q4pb::SceneGraphNode& message)
{
    try {
        return std::unique_ptr<SceneGraphNode>(SceneGraphNode::CreateFromProto(message, true));
    } catch (const std::exception&) {
        return nullptr;
    }
}
}  // namespace

// Rebuilds the tree in root from the chunks StoreSnapshot wrote: the chunk without a parent id
// fills root itself, each other piece is hung under a node that is already there, and tag sets are
// applied as they are met. A version without rows gives success with root unchanged. A failure
// midway leaves root with whatever was loaded until then.
PersistenceManagerResult SceneGraphPersistence_SQL::loadNodesSnapshot(const QUuid& id, const QUuid& version,
                                                                      SceneGraphRootNode* root, const QUuid& firmId,
                                                                      bool tagsOnly)
{
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery query(db.database);
    query.setForwardOnly(true);
    query.prepare(QString::fromLatin1(kSnapshotChunksText));
    query.bindValue(QStringLiteral(":app_name"), QString::fromLatin1(kNodesSnapshotName));
    query.bindValue(QStringLiteral(":version"), Text(version));
    if (!exec(query))
        return Failure(ErrorText(query));
    while (query.next()) {
        const QByteArray bytes = query.value(1).toByteArray();
        q4pb::SceneGraphNodes_Snapshot chunk;
        if (!ProtoParse::FromArray(chunk, bytes.constData(), static_cast<size_t>(bytes.size()),
                                   kStoredTreeNestingDepth))
            return Failure(QStringLiteral("loadNodesSnapshot ParseFromArray failed"));
        // With tagsOnly the nodes are passed over, but every chunk is still read and its tag sets
        // applied to root.
        if (!tagsOnly && chunk.node_size() > 0) {
            const QUuid parentId = chunk.has_parent_id() ? GuidHelper::FromProto(chunk.parent_id()) : QUuid();
            if (parentId.isNull()) {
                root->FromProto(chunk.node(0), true);
            } else {
                // The parent must come from an earlier chunk or be in root already. If it is not
                // found, loading stops rather than leave out a subtree unnoticed.
                SceneGraphNode* parent = root->FindNode(parentId);
                if (!parent)
                    return Failure(QStringLiteral("loadNodesSnapshot: parent not found"));
                for (const q4pb::SceneGraphNode& message : chunk.node()) {
                    std::unique_ptr<SceneGraphNode> node = createTree(message);
                    if (!node)
                        return Failure(QStringLiteral("loadNodesSnapshot: node Create failed"));
                    parent->AddChild(node.release());
                }
            }
        }
        for (const q4pb::CategoryTagSet& set : chunk.cat_tag_set())
            root->ApplyCategoryTagSet(set);
    }
    return PersistenceManagerSuccess;
}

// Walks back from version along PreviousVersion and returns the nearest version with a stored
// property snapshot, version itself included. For the chain v1, v2, v3 with a snapshot at v1,
// asking for v3 tests v3, v2 and v1 and returns v1. Null means that none was found, but also that
// a query failed, for instance because the table does not exist yet.
QUuid SceneGraphPersistence_SQL::findObjectPropertiesSnapshotVersion(const QUuid& id, const QUuid& version,
                                                                     const QUuid& firmId)
{
    if (version.isNull())
        return QUuid();
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery query(db.database);
    query.prepare(QString::fromLatin1(kSnapshotExistsText));
    query.bindValue(QStringLiteral(":app_name"), QString::fromLatin1(kObjectPropertiesSnapshotName));
    QSet<QUuid> visited;
    // The visited set ends the walk when the chain leads back to a version already tested; without
    // it such a chain would never reach a null id.
    for (QUuid w = version; !w.isNull() && !visited.contains(w); w = PreviousVersion(id, w, firmId)) {
        visited.insert(w);
        query.bindValue(QStringLiteral(":version"), Text(w));
        if (!exec(query))
            return QUuid();
        if (query.next())
            return w;
        // Ends the current result so that the prepared statement can run again. Only :version is
        // bound anew; :app_name keeps its value.
        query.finish();
    }
    return QUuid();
}

// Reads a stored property snapshot into map, resolving the three indexes of each property against
// the snapshot's group, name and value tables. With wanted set, objects outside it are skipped;
// null loads them all. Entries already in map stay unless the same property id replaces them, and
// a failure leaves map partly filled.
PersistenceManagerResult SceneGraphPersistence_SQL::loadObjectPropertiesSnapshot(const QUuid& id,
                                                                                 const QUuid& version,
                                                                                 const QUuid& firmId, OPmap& map,
                                                                                 const QSet<QUuid>* wanted)
{
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    QSqlQuery query(db.database);
    query.setForwardOnly(true);
    query.prepare(QString::fromLatin1(kSnapshotChunksText));
    query.bindValue(QStringLiteral(":app_name"), QString::fromLatin1(kObjectPropertiesSnapshotName));
    query.bindValue(QStringLiteral(":version"), Text(version));
    if (!exec(query))
        return Failure(ErrorText(query));
    // These lists grow over the whole snapshot, because an index counts from its start and not
    // from the chunk it is in. toOPmapSnapshot puts the tables in the first chunk and the objects
    // in later ones, so lists made anew per chunk would be empty when the objects need them.
    QStringList groups, names;
    QVariantList values;
    const q4pb::FieldMetadata& valueColumn = BasicObjectProperty::FMD_PROPERTY_VALUE;
    while (query.next()) {
        const QByteArray bytes = query.value(1).toByteArray();
        q4pb::ObjectProperties_Snapshot chunk;
        if (!ProtoParse::FromArray(chunk, bytes.constData(), static_cast<size_t>(bytes.size())))
            return Failure(QStringLiteral("loadObjectPropertiesSnapshot ParseFromArray failed"));
        for (const std::string& group : chunk.group())
            groups.append(QString::fromStdString(group));
        for (const std::string& name : chunk.name())
            names.append(QString::fromStdString(name));
        for (const q4pb::Field& value : chunk.value())
            values.append(Record::GetFieldValue(value, valueColumn));
        for (const q4pb::ObjectProperties& object : chunk.object_properties()) {
            const QUuid objectId = GuidHelper::FromProto(object.object_id());
            if (wanted && !wanted->contains(objectId))
                continue;
            QHash<QUuid, InternedProperty>& properties = map[objectId];
            for (const q4pb::ObjectProperty& property : object.object_property()) {
                // The indexes come from stored bytes and are checked before use. With three
                // groups, 0 to 2 pass and 3 is refused. Each list may have its own length, hence
                // three tests.
                if (property.group_index() >= static_cast<quint32>(groups.size())
                    || property.name_index() >= static_cast<quint32>(names.size())
                    || property.value_index() >= static_cast<quint32>(values.size()))
                    return Failure(QStringLiteral("loadObjectPropertiesSnapshot snapshot contains invalid index"));
                InternedProperty interned;
                interned.Intern(groups[property.group_index()], names[property.name_index()],
                                values[property.value_index()]);
                properties.insert(GuidHelper::FromProto(property.property_id()), interned);
            }
        }
    }
    return PersistenceManagerSuccess;
}

// Replays the diff lists of one version onto map, which must already hold the properties as of the
// version before it. Objects outside nodeSet are ignored. A failure can come after some diffs were
// applied, so the map is then neither the old state nor the new one, and getOPmap discards it.
PersistenceManagerResult SceneGraphPersistence_SQL::buildOPmap(const QUuid& id, const QUuid& version,
                                                               const QUuid& firmId, OPmap& map,
                                                               const QSet<QUuid>& nodeSet)
{
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Read);
    StoredDiffListRows lists(db.database, VersionDiffListsText(OBJECT_PROPERTY));
    ++statementCount;
    QString error;
    if (!lists.Select(Text(id), Text(version), error))
        return Failure(QStringLiteral("buildOPmap: failed executing query"));
    const q4pb::FieldMetadata& propertyColumn = BasicObjectProperty::FMD_PROPERTY_ID;
    const q4pb::FieldMetadata& objectColumn = BasicObjectProperty::FMD_KIV_OBJECT_ID;
    auto field = [](const q4pb::Record& record, const q4pb::FieldMetadata& column) -> const q4pb::Field& {
        // The lambda returns a reference, so the empty field has to outlive the call. It is used
        // when the record has fewer fields than the column's index asks for.
        static const q4pb::Field empty;
        const int index = column.index();
        return index >= 0 && index < record.field_size() ? record.field(index) : empty;
    };
    const char* bytes = nullptr;
    int size = 0;
    int position = 0;
    // The bytes belong to the reader's current row and are gone after the next call of Next, so
    // each list is parsed before the loop goes on. position counts from 1 and serves only the
    // failure text.
    while (lists.Next(bytes, size)) {
        ++position;
        q4pb::SceneGraphDiffList list;
        if (!ProtoParse::FromArray(list, bytes, static_cast<size_t>(size)))
            return Failure(QStringLiteral("buildOPmap: failed parsing diffList: ")
                           + DamagedDataFailure(Row(SubTypeTable(OBJECT_PROPERTY), id, version,
                                                    QStringLiteral("list ") + QString::number(position)
                                                        + QStringLiteral(" in sequence order")))
                                 .reason);
        for (const q4pb::SceneGraphDiff& diff : list.diff_list()) {
            const QUuid affected = GuidHelper::FromProto(diff.affected_guid());
            // nodeSet holds the nodes of the version getOPmap was asked for, not of the one being
            // replayed. Diffs of a node that was deleted in between are therefore skipped, and its
            // properties do not enter the map.
            if (!nodeSet.contains(affected))
                continue;
            switch (diff.diff_type()) {
            case q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY:
            // Adding and updating are the same step here: insert replaces the entry under an
            // existing property id, so the later diff wins.
            case q4pb::SceneGraphDiff::UPDATE_OBJECT_PROPERTY: {
                const q4pb::Record& record = diff.record();
                const QUuid objectId = Record::GetFieldUuid(field(record, objectColumn), objectColumn);
                if (objectId != affected)
                    return Failure(QStringLiteral("buildOPmap: property's KIV_OBJECT_ID does not match affectedGuid"));
                const QUuid propertyId = Record::GetFieldUuid(field(record, propertyColumn), propertyColumn);
                map[affected].insert(propertyId, InternedProperty::FromObjectProperty(record));
                break;
            }
            case q4pb::SceneGraphDiff::REMOVE_OBJECT_PROPERTY: {
                auto object = map.find(affected);
                if (object == map.end())
                    break;
                object->remove(GuidHelper::FromProto(diff.guid()));
                // Each key left in the map becomes an object entry in the next property snapshot,
                // so an object that lost its last property is taken out.
                if (object->isEmpty())
                    map.erase(object);
                break;
            }
            default: break;
            }
        }
    }
    // Next returns false after the last row and also on a failing step. Without this test, lists
    // cut short by an error would pass for the whole version.
    if (!lists.Error().isEmpty())
        return Failure(QStringLiteral("buildOPmap: failed executing query"));
    return PersistenceManagerSuccess;
}

// Returns the property map of a version from the cache, or builds it from the nearest usable base
// and the diff lists after it. The cache owns the map: the pointer is good only until the entry is
// evicted or taken by a call for a following version, which is why toOPmapSnapshot holds
// objectPropertyMutex while it uses it. Null means failure, with the reason logged and copied to
// why if given.
SceneGraphPersistence_SQL::OPmap* SceneGraphPersistence_SQL::getOPmap(const QUuid& id, const QUuid& version,
                                                                      const QUuid& firmId, QString* why)
{
    const CacheKey key(id, version);
    if (OPmap* cached = objectPropertyCache.object(key))
        return cached;
    std::unique_ptr<OPmap> map;
    const QUuid snapshot = findObjectPropertiesSnapshotVersion(id, version, firmId);
    QString failure;
    // A snapshot of the requested version itself is already the final state, so neither the node
    // set nor any diff list is needed.
    if (!snapshot.isNull() && snapshot == version) {
        map.reset(new OPmap);
        const PersistenceManagerResult loaded = loadObjectPropertiesSnapshot(id, snapshot, firmId, *map, nullptr);
        if (!loaded.success)
            failure = loaded.reason;
    } else {
        // The set starts with id because the loop below adds only nodes that are children of some
        // other node, which would leave out the root.
        QSet<QUuid> nodeSet{id};
        {
            // The map covers the version's nodes: without them it is not built.
            std::lock_guard<std::mutex> lock(childMapMutex);
            ChildMap* children = getChildMap(id, version, firmId, &failure);
            if (!children) {
                KIVlog::log(0, 0, QStringLiteral("getOPmap failed: ") + failure);
                if (why)
                    *why = failure;
                return nullptr;
            }
            for (const QVector<QUuid>& list : *children)
                for (const QUuid& child : list)
                    nodeSet.insert(child);
        }
        // versions holds, oldest first, the versions whose diffs are still to be replayed. The
        // walk back ends at a base: a cached map, the snapshot, or the start of the chain with an
        // empty map. For v1, v2, v3, v4 with a snapshot at v2, the list grows from v4 to v3, v4;
        // then v2 is loaded and v3 and v4 are replayed. The base is not added, since its diffs are
        // already in its map.
        QList<QUuid> versions{version};
        QSet<QUuid> visited{version};
        for (;;) {
            const QUuid p = PreviousVersion(id, versions.first(), firmId);
            if (p.isNull()) {
                map.reset(new OPmap);
                break;
            }
            if (visited.contains(p)) {
                failure = QStringLiteral("version chain of ") + Text(id) + QStringLiteral(" loops at ") + Text(p);
                break;
            }
            visited.insert(p);
            // take moves the earlier map out of the cache, and it is changed in place instead of
            // copied, so the earlier version is no longer cached afterwards. Objects that are not
            // nodes of the requested version are erased here, because the replay skips their diffs
            // and would leave them in.
            if (OPmap* earlier = objectPropertyCache.take(CacheKey(id, p))) {
                map.reset(earlier);
                for (auto it = map->begin(); it != map->end();)
                    it = nodeSet.contains(it.key()) ? std::next(it) : map->erase(it);
                break;
            }
            if (p == snapshot) {
                map.reset(new OPmap);
                const PersistenceManagerResult loaded =
                    loadObjectPropertiesSnapshot(id, snapshot, firmId, *map, &nodeSet);
                if (!loaded.success)
                    failure = loaded.reason;
                break;
            }
            versions.prepend(p);
        }
        // Oldest first, so that later diffs override earlier ones. The failure test also keeps a
        // null map from being used: a looping chain ends the walk without a base.
        for (int i = 0; failure.isEmpty() && i < versions.size(); ++i) {
            const PersistenceManagerResult built = buildOPmap(id, versions[i], firmId, *map, nodeSet);
            if (!built.success)
                failure = built.reason;
        }
    }
    // A map that could not be built is reported, never kept as an empty one.
    if (!failure.isEmpty()) {
        KIVlog::log(0, 0, QStringLiteral("getOPmap failed: ") + failure);
        if (why)
            *why = QStringLiteral("the object properties of model stream ") + Text(id) + QStringLiteral(" version ")
                + Text(version) + QStringLiteral(" could not be built: ") + failure;
        return nullptr;
    }
    // The cost is the number of properties plus one, so that an empty map counts too.
    int cost = 1;
    for (const auto& object : *map)
        cost += object.size();
    // QCache deletes an object at once when its cost is above the maximum, and raw would then
    // point to freed memory. Two objects with 3 and 4 properties cost 8; if the limit is below
    // that, it becomes 16.
    if (objectPropertyCache.maxCost() < cost)
        objectPropertyCache.setMaxCost(2 * cost);
    OPmap* raw = map.release();
    objectPropertyCache.insert(key, raw, cost);
    return raw;
}

// Appends the property snapshot of a version to chunks in two passes over the map: the first
// collects each distinct group, name and value, the second writes the objects as indexes into
// them. The lock is held to the end because the map stays in the cache. False means that the map
// could not be built or an index was not found.
bool SceneGraphPersistence_SQL::toOPmapSnapshot(const QUuid& id, const QUuid& version, const QUuid& firmId,
                                                QList<QByteArray>& chunks)
{
    std::lock_guard<std::mutex> lock(objectPropertyMutex);
    OPmap* map = getOPmap(id, version, firmId);
    if (!map)
        return false;
    QHash<QString, int> groupIndex, nameIndex;
    QHash<QVariant, int> valueIndex;
    q4pb::ObjectProperties_Snapshot snapshot;
    for (const auto& object : *map) {
        for (const InternedProperty& property : object) {
            // A new string gets the table's size before insertion as its index, which is also its
            // position in the message. Groups A, B, A give A index 0 and B index 1, with add_group
            // called twice.
            if (!groupIndex.contains(property.group)) {
                groupIndex.insert(property.group, groupIndex.size());
                snapshot.add_group(property.group.toStdString());
            }
            if (!nameIndex.contains(property.name)) {
                nameIndex.insert(property.name, nameIndex.size());
                snapshot.add_name(property.name.toStdString());
            }
            if (!valueIndex.contains(property.value)) {
                valueIndex.insert(property.value, valueIndex.size());
                property.ValueToField(*snapshot.add_value());
            }
        }
    }
    // The tables go first, because the loader checks every index against what it has read so far.
    // For a map without objects this is the only chunk, and its row is what lets
    // findObjectPropertiesSnapshotVersion find the version.
    chunks.append(Bytes(snapshot.SerializePartialAsString()));
    snapshot.Clear();
    size_t sum = 0;
    for (auto object = map->constBegin(); object != map->constEnd(); ++object) {
        q4pb::ObjectProperties* entry = snapshot.add_object_properties();
        GuidHelper::ToProto(object.key(), entry->mutable_object_id());
        for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
            const auto group = groupIndex.constFind(it->group);
            const auto name = nameIndex.constFind(it->name);
            const auto value = valueIndex.constFind(it->value);
            if (group == groupIndex.constEnd() || name == nameIndex.constEnd() || value == valueIndex.constEnd())
                return false;
            q4pb::ObjectProperty* property = entry->add_object_property();
            GuidHelper::ToProto(it.key(), property->mutable_property_id());
            property->set_group_index(static_cast<quint32>(group.value()));
            property->set_name_index(static_cast<quint32>(name.value()));
            property->set_value_index(static_cast<quint32>(value.value()));
        }
        // The size is tested after the object is added, so an object is not split and a chunk may
        // pass the limit by its last one. With a limit of 100, objects of 60, 30 and 40 give sums
        // of 60, 90 and 130 and share one chunk.
        sum += entry->ByteSizeLong();
        if (sum > static_cast<size_t>(kChunkSizeLimit)) {
            chunks.append(Bytes(snapshot.SerializePartialAsString()));
            snapshot.Clear();
            sum = 0;
        }
    }
    if (snapshot.object_properties_size() > 0)
        chunks.append(Bytes(snapshot.SerializePartialAsString()));
    return true;
}

// Stores the tree in root and its property map as the snapshot of root's version, then removes
// data that the snapshot makes unnecessary. If a nodes snapshot of the version exists, it returns
// success at once and skips the clean-up as well. The snapshot rows are written before the
// clean-up begins its transaction.
PersistenceManagerResult SceneGraphPersistence_SQL::StoreSnapshot(SceneGraphRootNode* root, const QUuid& firmId)
{
    {
        std::lock_guard<std::mutex> lock(snapshotMutex);
        snapshotVersionCache.clear();
    }
    const QUuid id = root->GetGuid();
    const QUuid v = root->version;
    TransactionalDatabase db = sceneGraphDatabase(id, firmId, DatabaseUse::Write);
    QSqlQuery create(db.database);
    if (!exec(create, QStringLiteral("CREATE TABLE IF NOT EXISTS SceneGraphSnapshot (app_name VARCHAR(128), version "
                                     "CHAR(38), seq_num INTEGER NOT NULL DEFAULT 0, data LONGBLOB, PRIMARY "
                                     "KEY(app_name, version, seq_num))")))
        return Failure(ErrorText(create));
    {
        QSqlQuery exists(db.database);
        exists.prepare(QString::fromLatin1(kSnapshotExistsText));
        exists.bindValue(QStringLiteral(":app_name"), QString::fromLatin1(kNodesSnapshotName));
        exists.bindValue(QStringLiteral(":version"), Text(v));
        if (!exec(exists))
            return Failure(ErrorText(exists));
        if (exists.next())
            return PersistenceManagerSuccess;
    }
    QString modelName, createdByName, sourceFileName, revisionNote;
    QDateTime timestamp;
    QUuid createdBy, sourceFingerprintId;
    const PersistenceManagerResult revision = GetModelStreamRevisionInfo(
        id, v, firmId, modelName, timestamp, createdBy, createdByName, sourceFileName, revisionNote,
        sourceFingerprintId);
    if (!revision.success)
        return revision;
    JobProgressReporterHelper progress(JobProgressReporter::Current(),
                                       QStringLiteral("SceneGraphPersistence_SQL::StoreSnapshot "),
                                       QStringLiteral("Storing model snapshot ..."), 0, false,
                                       modelName + QStringLiteral(": Objects"));

    // Tag chunks.
    QList<QByteArray> chunks;
    {
        QSet<QString> tagNames;
        SceneGraphRootNode::CollectTagNamesInSubtree(root, tagNames, true, true);
        q4pb::SceneGraphNodes_Snapshot chunk;
        size_t total = 0;
        const SceneGraphRootNode::TagIndexByName groups = root->GroupTagIndexByName();
        for (const QString& name : tagNames) {
            q4pb::SceneGraphDiffList diffs;
            AddCategoryTagSetDiffs(&diffs, q4pb::SceneGraphDiff::ADD_TAGS, name,
                                   root->GetTagValuesByName(name, &groups));
            for (const q4pb::SceneGraphDiff& diff : diffs.diff_list()) {
                const size_t s = diff.cat_tag_set().ByteSizeLong();
                // Here the size is tested before the set is added. With a limit of 100, sets of
                // 60, 30 and 40 give one chunk with the first two and another with the third.
                if (total + s > static_cast<size_t>(kChunkSizeLimit)) {
                    chunks.append(Bytes(chunk.SerializePartialAsString()));
                    chunk.Clear();
                    total = 0;
                }
                chunk.add_cat_tag_set()->CopyFrom(diff.cat_tag_set());
                total += s;
            }
        }
        if (total > 0)
            chunks.append(Bytes(chunk.SerializePartialAsString()));
    }
    // Node chunks: the root chunk first, then the pieces, last made first.
    {
        q4pb::SceneGraphNodes_Snapshot rootChunk;
        q4pb::SceneGraphNode* top = rootChunk.add_node();
        root->ToProto(top, true);
        // The tag chunks made above carry these sets; left in the root message, they would be
        // stored twice.
        top->mutable_scene_graph_root_data()->clear_category_tag_sets();
        QList<q4pb::SceneGraphNodes_Snapshot> pieces;
        ChunkOversizedTree<SnapshotNodeChunking>(*top, pieces, kChunkSizeLimit);
        pieces.append(rootChunk);
        // Prepending turns the order round: pieces p1, p2 and the root chunk, put before a tag
        // chunk t, end as root, p2, p1, t. The loader thus meets the root before the pieces and
        // the tags after all nodes.
        for (const q4pb::SceneGraphNodes_Snapshot& piece : pieces)
            chunks.prepend(Bytes(piece.SerializePartialAsString()));
    }
    QSqlQuery insert(db.database);
    // The values are given by position and must follow the column order of the CREATE TABLE above.
    // REPLACE overwrites a row with the same app_name, version and seq_num.
    insert.prepare(QStringLiteral("REPLACE INTO SceneGraphSnapshot VALUES (:app_name, :version, :seq_num, :data)"));
    insert.bindValue(QStringLiteral(":version"), Text(v));
    // The lambda sees chunks by reference and writes what the list holds at the time of the call;
    // it is emptied and refilled between the two calls. seq_num starts at 0 for each app name.
    auto store = [&](const char* appName) -> PersistenceManagerResult {
        insert.bindValue(QStringLiteral(":app_name"), QString::fromLatin1(appName));
        for (int k = 0; k < chunks.size(); ++k) {
            insert.bindValue(QStringLiteral(":seq_num"), k);
            insert.bindValue(QStringLiteral(":data"), chunks[k]);
            if (!exec(insert))
                return Failure(QStringLiteral("StoreSnapshot ") + QString::fromLatin1(appName)
                               + QStringLiteral(" seq_num ") + QString::number(k) + QStringLiteral(": ")
                               + ErrorText(insert));
        }
        return PersistenceManagerSuccess;
    };
    PersistenceManagerResult stored = store(kNodesSnapshotName);
    if (!stored.success)
        return stored;
    chunks.clear();
    progress.reportStatus(modelName + QStringLiteral(": Properties"));
    if (!toOPmapSnapshot(id, v, firmId, chunks))
        return Failure(QStringLiteral("StoreSnapshot toOPmapSnapshot failed"));
    stored = store(kObjectPropertiesSnapshotName);
    if (!stored.success)
        return stored;
    {
        std::lock_guard<std::mutex> lock(snapshotMutex);
        snapshotVersionCache.clear();
    }

    QSqlQuery meshes(db.database);
    // A missing MeshDataInfo table is treated like an empty one: there are no meshes to clean up,
    // and the snapshot is already stored.
    if (!exec(meshes, QStringLiteral("SELECT id FROM MeshDataInfo")) || !meshes.next())
        return PersistenceManagerSuccess;
    meshes.finish();
    progress.reportStatus(modelName + QStringLiteral(": Cleaning-up database"));
    if (!db.begin())
        return Failure(QStringLiteral("StoreSnapshot: unable to begin the clean-up transaction"));
    // Statements that fail between begin and commit return through this, so that a half-done
    // clean-up is rolled back.
    auto fail = [&](const QString& error) {
        db.rollback();
        return Failure(error);
    };
    {
        std::lock_guard<std::mutex> lock(explosionMutex);
        explodedNodesCache.clear();
    }
    for (const char* text : {"DELETE FROM SceneGraphNode", "DROP TABLE IF EXISTS SceneGraphNodeStructure",
                             "UPDATE SceneGraphInfo SET has_exploded_scene_graph_nodes = 0"}) {
        QSqlQuery q(db.database);
        if (!exec(q, QString::fromLatin1(text)))
            return fail(ErrorText(q));
    }
    {
        // Each of these caches is cleared under its own mutex in its own block, so no two of the
        // locks are held together.
        std::lock_guard<std::mutex> lock(childMapMutex);
        childMapCache.clear();
    }
    {
        std::lock_guard<std::mutex> lock(parentMapMutex);
        parentMapCache.clear();
    }
    {
        std::lock_guard<std::mutex> lock(explosionMutex);
        explodedMeshDataCache.clear();
    }
    QElapsedTimer timer;
    timer.start();
    QSqlQuery updateMesh(db.database), updateInfo(db.database), select(db.database);
    updateMesh.prepare(QStringLiteral("UPDATE MeshData SET version = :new_version WHERE id = :id AND version = :version"));
    updateInfo.prepare(
        QStringLiteral("UPDATE MeshDataInfo SET version = :new_version WHERE id = :id AND version = :version"));
    select.prepare(QStringLiteral("SELECT id FROM MeshDataInfo WHERE version = :version"));
    MeshGuidLister lister;
    root->Accept(lister);
    QSet<QUuid> inUse = lister.Guids();
    QSet<QUuid> visited;
    // Goes from v back through older versions and gives each mesh still in use the version v,
    // taking the newest row found. Say a and b are in use, v3 has a, and v2 has both: a is struck
    // off at v3 and left alone at v2, b is moved from v2 to v3, and the walk ends without reading
    // v1.
    for (QUuid w = v; !inUse.isEmpty() && !w.isNull() && !visited.contains(w); w = PreviousVersion(id, w, firmId)) {
        visited.insert(w);
        select.bindValue(QStringLiteral(":version"), Text(w));
        if (!exec(select))
            return fail(ErrorText(select));
        // The ids are collected and the select finished first, because the updates below change
        // the table it reads from.
        QList<QUuid> found;
        while (select.next())
            found.append(Id(select.value(0)));
        select.finish();
        for (const QUuid& meshId : found) {
            if (inUse.isEmpty())
                break;
            // remove comes first so that a mesh found at v itself is struck off too, although its
            // rows need no update.
            if (!inUse.remove(meshId) || w == v)
                continue;
            for (QSqlQuery* update : {&updateMesh, &updateInfo}) {
                update->bindValue(QStringLiteral(":new_version"), Text(v));
                update->bindValue(QStringLiteral(":id"), Text(meshId));
                update->bindValue(QStringLiteral(":version"), Text(w));
                if (!exec(*update))
                    return fail(ErrorText(*update));
            }
        }
    }
    Print(QStringLiteral("UPDATE MeshData version time: ") + QString::number(timer.nsecsElapsed() / 1e9));
    // Rows of other versions are deleted only when every mesh in use was found, since those rows
    // then all carry v. If one is still missing, the old rows stay and only the changes made so
    // far are committed.
    if (inUse.isEmpty()) {
        const QString other = QStringLiteral(" WHERE version <> '") + Text(v) + QStringLiteral("'");
        const QString same = QStringLiteral(" WHERE version = '") + Text(v) + QStringLiteral("'");
        const QStringList texts = {QStringLiteral("DELETE FROM MeshData") + other,
                                   QStringLiteral("DELETE FROM MeshDataInfo") + other,
                                   QStringLiteral("UPDATE SceneGraphInfo SET has_exploded_mesh_data = 0") + other,
                                   QStringLiteral("UPDATE SceneGraphInfo SET has_exploded_mesh_data = 1") + same,
                                   QStringLiteral("DROP TABLE IF EXISTS MeshDataExtents")};
        for (const QString& text : texts) {
            QSqlQuery q(db.database);
            if (!exec(q, text))
                return fail(ErrorText(q));
        }
        // The timer was not restarted, so this time includes the updates reported above.
        Print(QStringLiteral("CLEAN UP MeshData tables time: ") + QString::number(timer.nsecsElapsed() / 1e9));
    }
    if (!db.commit())
        return Failure(QStringLiteral("failed commit"));
    return PersistenceManagerSuccess;
}
