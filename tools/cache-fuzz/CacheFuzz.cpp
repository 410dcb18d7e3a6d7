// Damages one stored value of a copied cache per iteration and, in a child
// process, loads every stored version back and exports over the last one,
// as a user would whose cache file was hit by a bad disk, a killed copy or
// another program.
//
// The cache is that of the export demo (a generated building exported
// twice, with user settings and pending payloads; the first version's
// derived tables built). Each iteration copies it, picks one stored blob
// (any BLOB column of any row of any database) and one way of damaging it,
// and runs the child on the copy. The child prints one line per operation:
// whether it succeeded and a digest of what it answered. Each damaged value
// is read as its reader reads it (strictly: every required field set, at
// the nesting its reader allows) and counted as emptied, partial (it parses
// only when required fields may be missing) or malformed (it does not parse
// at all), unless it still parses strictly. The parent counts children that
// crash or hang, and operations that answered success with an answer other
// than the undamaged cache's after a value was damaged so that it no longer
// parses strictly (such an operation has taken damaged data for good).
// Before it starts, it checks that every value of the undamaged cache, as
// the exports wrote it, parses strictly.
//
//   cache-fuzz [--seconds N] [--objects N] [--jobs N] [--folder DIR]
//
// Exits non-zero when a child crashed or hung or an operation answered
// success with different data after a value that does not parse strictly.

#include "BuildingModel.h"

#include "DamagedRows.h"
#include "DrawableFactory.h"
#include "BoundingBox.h"
#include "GuidHelper.h"
#include "InternedTag.h"
#include "MeshNode.h"
#include "NodeVisitor.h"
#include "PersistenceManager_SQL.h"
#include "ProtoParse.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphPersistence_SQL.h"
#include "SceneGraphRootNode.h"

#include "MeshData.pb.h"
#include "Msg_Publish.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "Project.pb.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiffList.pb.h"
#include "SceneGraphNode.pb.h"
#include "UserSettings.pb.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

using ChildMap = QHash<QUuid, QVector<QUuid>>;
using ParentMap = QHash<QUuid, QUuid>;
using PropertyMap = QHash<QUuid, QHash<QUuid, InternedProperty>>;

// The build child and each run child generate the buildings on their own, so they agree only while
// they share this seed. Buildings passes 7 to Generate, then 9 and 10 to Change for steps 2 and 3.
const unsigned kBuildingSeed = 7;
// Five minutes, applied to the template build, to the baseline run and to each damaged run.
// RunParent counts a run as hung once it has lasted longer than this.
const int kChildTimeoutMs = 300000;

// ---------------------------------------------------------------------------
// The buildings: generated from fixed seeds, with identifiers made from the
// object's place so that every process sends the same building.

QUuid FixedId(int salt, int index)
{
    // The index, plus one, fills the first group and the salt the second; the rest is constant.
    // FixedId(1, 0) is 00000001-0001-4d2e-8f11-223344556677, so two ids differ as long as either
    // the salt or the index does.
    return QUuid(uint(index + 1), ushort(salt), 0x4d2e, 0x8f, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77);
}

// Objects and levels that `known` does not hold get fixed identifiers.
void FixIds(BuildingDemo::Building& b, const QSet<QUuid>& known, int salt)
{
    // Maps the generated level ids to the fixed ones. The levels are renamed first so that the
    // object loop below can follow the map; with the loops swapped, objects would keep pointing at
    // level ids that no longer exist. An object's parent is left as it is, which suits buildings
    // generated without openings.
    QHash<QUuid, QUuid> levels;
    for (int i = 0; i < b.levels.size(); ++i) {
        if (known.contains(b.levels[i].id))
            continue;
        // Levels count from 100000 and objects from 0 under the same salt, so level 0 gets index
        // 100000 and cannot share an id with an object as long as a building has at most 100000
        // objects.
        const QUuid fixed = FixedId(salt, 100000 + i);
        levels.insert(b.levels[i].id, fixed);
        b.levels[i].id = fixed;
    }
    for (int i = 0; i < b.objects.size(); ++i) {
        BuildingDemo::Object& o = b.objects[i];
        // An object carried over from the previous building keeps its id, so the next export meets
        // it as the same object, changed or not. A new id here would turn each edit into a removal
        // and an addition.
        if (!known.contains(o.id))
            o.id = FixedId(salt, i);
        // A level that was not renamed is missing from the map, and the default value then leaves
        // the object's level unchanged.
        o.level = levels.value(o.level, o.level);
    }
}

// Collects level and object ids into one set, which works as the `known` argument of FixIds
// because that function looks up both kinds in it.
QSet<QUuid> IdsOf(const BuildingDemo::Building& b)
{
    QSet<QUuid> ids;
    for (const BuildingDemo::Level& l : b.levels)
        ids.insert(l.id);
    for (const BuildingDemo::Object& o : b.objects)
        ids.insert(o.id);
    return ids;
}

// The three buildings: the two stored versions and the one exported over
// the second.
QList<BuildingDemo::Building> Buildings(int objects)
{
    QList<BuildingDemo::Building> out;
    BuildingDemo::Building b = BuildingDemo::Generate(objects, objects * 100, kBuildingSeed);
    FixIds(b, {}, 1);
    out << b;
    // Each step changes a copy of the building before it and gives fixed ids to what the change
    // added, with the step as salt. An object added at place 300 in step 2 becomes FixedId(2,
    // 300); in step 3 it is known and keeps that id, while additions of step 3 get salt 3 and
    // cannot clash with it.
    for (int step = 2; step <= 3; ++step) {
        BuildingDemo::Building next = out.last();
        BuildingDemo::Change(next, kBuildingSeed + step, 0.05);
        FixIds(next, IdsOf(out.last()), step);
        out << next;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Stored blobs and how they are damaged

// The message a stored value holds, by table and column, and the nesting its
// reader allows; no message when unknown.
struct StoredKind {
    // An empty message of the right type, used as the parse target; null tells the callers that
    // the table is not one they can judge.
    std::unique_ptr<google::protobuf::MessageLite> message;
    int depth = ProtoParse::kMaxNestingDepth;
};

// Tables whose names have a varying part are matched by suffix or prefix, the others by their full
// name. The column matters only for the diff streams; for the other tables the answer holds for
// whichever BLOB column is asked about. Tree-shaped messages get the deeper nesting limit of the
// stored trees, the rest keep the default of StoredKind.
StoredKind KindOf(const QString& table, const QString& column)
{
    const int tree = SceneGraphPersistence_SQL::kStoredTreeNestingDepth;
    if (column == QLatin1String("protobuf_bytes") && table.endsWith(QLatin1String("DiffStream")))
        return {std::make_unique<q4pb::SceneGraphDiffList>(), tree};
    if (table == QLatin1String("SceneGraphNode"))
        return {std::make_unique<q4pb::SceneGraphNode>(), tree};
    if (table == QLatin1String("SceneGraphNodeStructure"))
        return {std::make_unique<q4pb::NodeStructure>(), tree};
    if (table == QLatin1String("MeshData"))
        return {std::make_unique<q4pb::MeshData>()};
    if (table == QLatin1String("MeshDataExtents"))
        return {std::make_unique<q4pb::MeshExtents>()};
    if (table == QLatin1String("Users"))
        return {std::make_unique<q4pb::UserSettings>()};
    if (table.startsWith(QLatin1String("PendingPMItemPayloads_")))
        return {std::make_unique<q4pb::PersistenceManagerItemPayload>()};
    if (table == QLatin1String("Project"))
        return {std::make_unique<q4pb::Project>()};
    return {};
}

// What a stored value is to its reader.
enum class Reading { Strict, Emptied, Partial, Malformed, Unknown };
// Indexed by the number of a Reading, so the order must follow the enum.
const char* const kReadings[] = {"parses strictly", "emptied", "partial", "malformed", "unknown"};

// Tries the strictest reading first and falls back step by step: strict, then empty, then partial,
// then malformed. The order decides the borderline cases, since a message without required fields
// parses strictly even from no bytes at all.
Reading Read(const QString& table, const QString& column, const QByteArray& bytes)
{
    const StoredKind kind = KindOf(table, column);
    if (!kind.message)
        return Reading::Unknown;
    google::protobuf::MessageLite& message = *kind.message;
    if (ProtoParse::FromArray(message, bytes.constData(), size_t(bytes.size()), kind.depth)) {
        // The extents reader wants one box per id.
        const auto* extents = dynamic_cast<const q4pb::MeshExtents*>(&message);
        // Three ids with three minimum corners but two maximum corners parse as a message and
        // still give Partial, because the counts 3 and 2 differ. Other message types skip this
        // test, as the cast gives null for them.
        if (!extents || (extents->extent_min_size() == extents->mesh_data_id_size()
                         && extents->extent_max_size() == extents->mesh_data_id_size()))
            return Reading::Strict;
        return Reading::Partial;
    }
    // Reached when the strict parse has failed, so an empty value counts as emptied here just for
    // messages that need a field. Without this test it would pass the partial parse below and be
    // counted as partial.
    if (bytes.isEmpty())
        return Reading::Emptied;
    return ProtoParse::PartialFromArray(message, bytes.constData(), size_t(bytes.size()), kind.depth)
        ? Reading::Partial
        : Reading::Malformed;
}

// Names one stored value independently of where the cache lies: the file is relative, so a target
// listed in the template also addresses the same value in each copy of it.
struct Target {
    QString file;  // relative to the cache folder
    QString table;
    QString column;
    qint64 rowid = 0;
};

// The eighth drops one required field that is set (the value still parses
// when missing fields are allowed); on a node structure it lists the root
// again below its first child every other time instead.
const char* const kKinds[] = {"truncate",     "flip bits", "overwrite range", "random bytes",
                              "lying length", "insert bytes", "empty",       "required field dropped"};
// Damaged has one case per entry of kKinds, in the same order. A new way of damaging needs both an
// entry and a case, since the parent draws from this count.
constexpr int kKindCount = int(sizeof(kKinds) / sizeof(kKinds[0]));

// The bytes of a varint.
QByteArray Varint(quint64 value)
{
    // Seven bits go into each byte, lowest first, and the top bit says that more follow. 300
    // becomes AC 02: the low seven bits are 2C, marked to AC, and 300 >> 7 leaves 2. The do-while
    // writes one zero byte for 0, where a plain while would write none.
    QByteArray out;
    do {
        char byte = char(value & 0x7f);
        value >>= 7;
        if (value)
            byte = char(byte | 0x80);
        out.append(byte);
    } while (value);
    return out;
}

// A node structure whose first child lists the root again, else empty.
QByteArray LoopedStructure(const QByteArray& bytes)
{
    // Parses leniently and with a large nesting limit, because the aim is to alter the structure
    // and not to judge it. A value that does not parse, or whose root has no child, gives an empty
    // result, which Damaged takes as a sign to drop a field instead.
    q4pb::NodeStructure structure;
    if (!ProtoParse::PartialFromArray(structure, bytes.constData(), size_t(bytes.size()), 4096)
        || structure.child_size() == 0)
        return QByteArray();
    q4pb::NodeStructure* child = structure.mutable_child(0);
    // Copies just the root's id and not its subtree, so the message stays finite while a reader
    // that follows ids goes from the root to its child and back to the root.
    child->add_child()->mutable_id()->CopyFrom(structure.id());
    return QByteArray::fromStdString(structure.SerializePartialAsString());
}

// `bytes` damaged in the way `kind` says; `how` names what was done.
QByteArray Damaged(const QByteArray& bytes, int kind, std::mt19937& random, const Target& target, QString& how)
{
    // Set first for the simple cases; case 7 overwrites it, since it may end up doing one of three
    // different things. The random draws come from the caller's generator, so the same bytes, kind
    // and seed give the same result.
    how = QString::fromLatin1(kKinds[kind]);
    // Gives 0 to size - 1, and 0 for size 0, where the modulo would divide by zero. Callers shift
    // the range as they need: 1 + at(4) is 1 to 4, and at(size + 1) can also be the end of the
    // value.
    auto at = [&random](int size) { return size > 0 ? int(random() % unsigned(size)) : 0; };
    QByteArray out = bytes;
    switch (kind) {
    case 0:
        // The new length is below the old one for a non-empty value, because at() does not return
        // the size itself: 10 bytes are cut to between 0 and 9.
        out.truncate(at(bytes.size()));
        break;
    case 1:
        // One to four flips of a single bit. Two flips may hit the same bit and undo each other,
        // leaving the bytes as they were; Damage compares before and after for such cases.
        for (int k = 0, n = 1 + at(4); k < n && !out.isEmpty(); ++k) {
            const int i = at(out.size());
            out[i] = char(out[i] ^ char(1 << at(8)));
        }
        break;
    case 2: {
        // Overwrites 1 to 16 bytes from a random place and stops at the end of the value, so the
        // length stays the same. From position 95 of 100 bytes, at most 5 are replaced.
        const int from = at(out.size());
        for (int k = from, n = std::min(out.size(), from + 1 + at(16)); k < n; ++k)
            out[k] = char(random());
        break;
    }
    case 3:
        // Discards the old value altogether in favour of 0 to 64 random bytes.
        out.resize(at(65));
        for (char& c : out)
            c = char(random());
        break;
    case 4: {
        // A length-delimited field claiming far more bytes than follow,
        // placed at a random point or at the end.
        const QByteArray field = Varint((quint64(1 + at(300)) << 3) | 2) + Varint(1000 + at(100000)) + "xyz";
        out.insert(random() % 2 ? out.size() : at(out.size() + 1), field);
        break;
    }
    case 5: {
        // Adds 1 to 8 random bytes and removes none, so the content behind them is shifted rather
        // than lost.
        QByteArray noise(1 + at(8), '\0');
        for (char& c : noise)
            c = char(random());
        out.insert(at(out.size() + 1), noise);
        break;
    }
    case 6:
        out.clear();
        break;
    case 7: {
        // The extra draw happens for structure tables alone, as the table is tested first. When
        // the structure has no child to loop through, the result is empty and control goes on to
        // the required-field branch below.
        if (target.table == QLatin1String("SceneGraphNodeStructure") && random() % 2) {
            out = LoopedStructure(bytes);
            how = QStringLiteral("loop in structure");
            if (!out.isEmpty())
                break;
        }
        // Three outcomes follow: a required field is dropped, or, when the message is unknown or
        // the result comes back empty, the original bytes are restored and cut short like kind 0.
        // `how` is set again each time so that the report tells what was really done.
        const StoredKind stored = KindOf(target.table, target.column);
        out = stored.message ? TestDamage::WithoutRequiredField(bytes, *stored.message, unsigned(random()), stored.depth)
                             : QByteArray();
        how = QStringLiteral("required field dropped");
        if (!out.isEmpty())
            break;
        // No required field is set: cut short instead.
        out = bytes;
        out.truncate(at(bytes.size()));
        how = QStringLiteral("truncate (no required field to drop)");
        break;
    }
    }
    return out;
}

// Every non-empty stored blob of the cache. `known` counts those whose
// message the tool knows; `notStrict` lists those of them that do not parse
// strictly.
QList<Target> ListBlobs(const QString& cacheFolder, int& known, QStringList& notStrict)
{
    // The walk goes from files to tables to BLOB columns to rows. A value's position in the
    // returned list becomes its number for the child, which is why the list is saved once and not
    // built again in each copy.
    known = 0;
    QList<Target> out;
    QDirIterator files(cacheFolder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        // An SQLite database starts with these 15 characters and a terminating zero byte, hence
        // the length of 16. Recognising files by content finds databases whatever their extension
        // and passes over the settings file that lies in the same folder.
        if (!file.open(QIODevice::ReadOnly) || file.read(16) != QByteArray("SQLite format 3", 16))
            continue;
        file.close();
        {
            // The inner block ends the lives of the connection object and its queries before
            // removeDatabase is called. Qt warns about a connection that is still in use when it
            // is removed, and queries left on it stop working.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz-list"));
            db.setDatabaseName(path);
            if (!db.open())
                continue;
            QSqlQuery tables(db);
            tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
            // The names are read completely before the tables are scanned, so the listing query is
            // finished with when the per-table queries begin.
            QStringList names;
            while (tables.next())
                names << tables.value(0).toString();
            for (const QString& table : names) {
                QSqlQuery columns(db);
                columns.exec(QStringLiteral("SELECT name, type FROM pragma_table_info('") + table + QStringLiteral("')"));
                while (columns.next()) {
                    if (!columns.value(1).toString().contains(QLatin1String("BLOB"), Qt::CaseInsensitive))
                        continue;
                    const QString column = columns.value(0).toString();
                    QSqlQuery rows(db);
                    // The length test leaves out empty values and also NULLs, whose length is NULL
                    // and so fails the comparison. The rowid is what Damage later uses to find the
                    // same value in a copy.
                    rows.exec(QStringLiteral("SELECT rowid, \"") + column + QStringLiteral("\" FROM \"") + table
                              + QStringLiteral("\" WHERE length(\"") + column + QStringLiteral("\") > 0"));
                    while (rows.next()) {
                        const Target target{QDir(cacheFolder).relativeFilePath(path), table, column,
                                            rows.value(0).toLongLong()};
                        out << target;
                        const Reading reading = Read(table, column, rows.value(1).toByteArray());
                        // Counts values that could be judged. Unknown ones still become targets,
                        // but they are neither counted here nor listed as not strict.
                        known += reading == Reading::Unknown ? 0 : 1;
                        if (reading != Reading::Strict && reading != Reading::Unknown)
                            notStrict << target.file + QLatin1Char(' ') + table + QLatin1Char('.') + column
                                    + QStringLiteral(" rowid ") + QString::number(target.rowid) + QStringLiteral(": ")
                                    + QLatin1String(kReadings[int(reading)]);
                    }
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fuzz-list"));
    }
    return out;
}

// Damages the target in place; prints what was done and how its reader sees
// the damaged value.
void Damage(const QString& cacheFolder, const Target& target, int kind, unsigned seed)
{
    {
        // As in ListBlobs, the block makes the connection and its queries go away before the
        // connection is removed by name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz-damage"));
        db.setDatabaseName(QDir(cacheFolder).filePath(target.file));
        if (db.open()) {
            QSqlQuery read(db);
            read.prepare(QStringLiteral("SELECT \"") + target.column + QStringLiteral("\" FROM \"") + target.table
                         + QStringLiteral("\" WHERE rowid = :rowid"));
            read.bindValue(QStringLiteral(":rowid"), target.rowid);
            if (read.exec() && read.next()) {
                const QByteArray before = read.value(0).toByteArray();
                // Ends the SELECT so that no read statement is open on the row while it is
                // updated. The bytes were copied out on the line before.
                read.finish();
                // A generator of its own, seeded from the command line, makes the damage depend on
                // nothing but the stored bytes, the kind and the seed.
                std::mt19937 random(seed);
                QString how;
                const QByteArray after = Damaged(before, kind, random, target, how);
                QSqlQuery write(db);
                write.prepare(QStringLiteral("UPDATE \"") + target.table + QStringLiteral("\" SET \"") + target.column
                              + QStringLiteral("\" = :bytes WHERE rowid = :rowid"));
                write.bindValue(QStringLiteral(":bytes"), after);
                write.bindValue(QStringLiteral(":rowid"), target.rowid);
                // When the update fails, the cache still holds the old value. The reading is then
                // reported as strict, which keeps the parent from expecting damaged answers.
                const bool written = write.exec();
                // Nothing changed counts as a value that parses.
                const Reading reading =
                    written && before != after ? Read(target.table, target.column, after) : Reading::Strict;
                // Tab-separated for Parse: the description is field 1, the reading as a number
                // field 2 and its name field 3. A truncated value might end in "120 -> 57 bytes",
                // then 2, then "partial". Changing the field order here means changing Parse as
                // well.
                std::printf("DAMAGE\t%s %s.%s rowid %lld: %s, %d -> %d bytes%s\t%d\t%s\n", qPrintable(target.file),
                            qPrintable(target.table), qPrintable(target.column), target.rowid, qPrintable(how),
                            int(before.size()), int(after.size()), written ? "" : " (not written)", int(reading),
                            kReadings[int(reading)]);
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fuzz-damage"));
}

// ---------------------------------------------------------------------------
// What the child reports

QString Hash(const QByteArray& bytes)
{
    // Sixteen hex digits are the first 64 bits of the SHA-1, which keeps the report lines short
    // while still telling answers apart.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16));
}

QByteArray Bytes(const google::protobuf::MessageLite& message)
{
    // Serializes without insisting on required fields. Several callers compute a digest before
    // Report looks at the result, so a message left incomplete by a failed load has to pass
    // through here too.
    return QByteArray::fromStdString(message.SerializePartialAsString());
}

// The tags of a root with the nodes that carry them, sorted.
QString TagDigest(const SceneGraphRootNode& root)
{
    // The index and the id sets iterate in hash order, which can differ between processes. Sorting
    // the ids within a line and then the lines makes the digest of the baseline child comparable
    // with that of a damaged run.
    QStringList lines;
    for (auto it = root.TagIndex().constBegin(); it != root.TagIndex().constEnd(); ++it) {
        QStringList guids;
        for (const QUuid& guid : it.value())
            guids << guid.toString();
        guids.sort();
        lines << it.key().GetName() + QLatin1Char('=') + it.key().GetValue() + QLatin1Char(':') + guids.join(QLatin1Char(','));
    }
    lines.sort();
    return Hash(lines.join(QLatin1Char('\n')).toUtf8());
}

// Every node of the tree, sorted by id: its parent and its own message; the
// root's own message only when asked (it holds the version's identifiers).
QString TreeDigest(SceneGraphRootNode& root, bool withRoot)
{
    QMap<QUuid, QByteArray> nodes;
    // An explicit stack instead of recursion, so a deep tree does not use up the call stack. The
    // order of the visit does not matter, because the map sorts the nodes by id.
    QVector<SceneGraphNode*> stack{&root};
    while (!stack.isEmpty()) {
        SceneGraphNode* node = stack.takeLast();
        // Stays empty for the root unless withRoot is set; the root then adds its id and parent
        // but none of its own fields. Clearing the tag sets below creates the root data in nodes
        // that have none, which happens alike in each run and so does not upset the comparison.
        q4pb::SceneGraphNode message;
        if (node != &root || withRoot)
            node->ToProto(&message, false);
        const QUuid parent = node->GetParent() ? node->GetParent()->GetGuid() : QUuid();
        // The root's tag sets come in hash order: they count as the tags.
        message.mutable_scene_graph_root_data()->clear_category_tag_sets();
        nodes.insert(node->GetGuid(), parent.toByteArray() + Bytes(message));
        for (SceneGraphNode* child : node->GetChildren())
            stack.append(child);
    }
    QByteArray all;
    for (auto it = nodes.constBegin(); it != nodes.constEnd(); ++it)
        all += it.key().toByteArray() + it.value();
    // Node count, hash of the nodes and hash of the tags stand side by side, so a report of a
    // wrong answer shows at a glance whether nodes are missing, altered or just tagged
    // differently.
    return QString::number(nodes.size()) + QStringLiteral(" nodes ") + Hash(all) + QLatin1Char(' ') + TagDigest(root);
}

// Sorts a hash map by id before hashing it, as its own order is not stable between processes.
// Callers name both template arguments because Value cannot be deduced from a lambda passed as
// std::function.
template <class Map, class Value>
QString MapDigest(const Map& map, const std::function<QByteArray(const Value&)>& bytes)
{
    QMap<QUuid, QByteArray> sorted;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        sorted.insert(it.key(), bytes(it.value()));
    QByteArray all;
    for (auto it = sorted.constBegin(); it != sorted.constEnd(); ++it)
        all += it.key().toByteArray() + it.value();
    return QString::number(sorted.size()) + QStringLiteral(" entries ") + Hash(all);
}

// Keeps the order it is given, so children returned in another order count as a different answer.
QByteArray IdListBytes(const QVector<QUuid>& ids)
{
    QByteArray out;
    for (const QUuid& id : ids)
        out += id.toByteArray();
    return out;
}

// Sorts by property id and joins group, name and value with bars, so a change to one of the three
// shows in the digest of the object that carries the property.
QByteArray PropertyBytes(const QHash<QUuid, InternedProperty>& properties)
{
    QMap<QUuid, QString> sorted;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        sorted.insert(it.key(), it->group + QLatin1Char('|') + it->name + QLatin1Char('|') + it->value.toString());
    QByteArray out;
    for (auto it = sorted.constBegin(); it != sorted.constEnd(); ++it)
        out += it.key().toByteArray() + it.value().toUtf8();
    return out;
}

// Prints one OP line: name, 1 or 0, then the digest on success or the reason on failure. Parse
// keys the operations by name, so each name must occur once per run; that is why the versioned
// ones end in v1 or v2.
void Report(const QString& name, const PersistenceManagerResult& result, const QString& digest)
{
    const QString text = result.success ? digest : result.reason.left(300);
    // Line breaks in a reason become spaces, because Parse splits the output by line and would
    // lose the rest of the text.
    std::printf("OP\t%s\t%d\t%s\n", qPrintable(name), result.success ? 1 : 0,
                qPrintable(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    // Flushed after each operation, so the lines printed before a crash still reach the parent.
    std::fflush(stdout);
}

// Sees every stream; node diffs go on to the tree. Keeps a digest of the
// mesh and property diffs it is shown.
struct AllStreams : SceneGraphDiffLoadFilter {
    bool WantsMeshDataDiffs() override { return true; }
    bool WantsObjectPropertyDiffs() override { return true; }
    bool FiltersEachDiff() override { return true; }
    // Runs once per diff while the scene graph loads. Mesh diffs and those numbered from
    // ADD_OBJECT_PROPERTY on go into the digest in the order they come and are then kept from the
    // tree, except tag diffs, which are passed on. The remaining diffs are passed on unhashed, as
    // their effect shows in the digest of the tree.
    bool AcceptDiff(const QUuid&, const q4pb::SceneGraphDiff& diff) override
    {
        const int kind = diff.diff_type();
        if (kind == q4pb::SceneGraphDiff::ADD_MESH_DATA || kind >= q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY) {
            seen.addData(Bytes(diff));
            return kind == q4pb::SceneGraphDiff::ADD_TAGS || kind == q4pb::SceneGraphDiff::REMOVE_TAGS;
        }
        return true;
    }
    QCryptographicHash seen{QCryptographicHash::Sha1};
};

// Rebuilds the user from the ids BuildTemplate saved, so that the copied cache is opened for the
// same firm and user it was filled for. Name and mail are fixed texts.
User FuzzUser(const QSettings& info)
{
    return User(QUuid(info.value("firm").toString()), QUuid(info.value("user").toString()), QStringLiteral("Demo User"),
                QStringLiteral("demo@example.com"), false);
}

// Every operation that reads the stored versions, then the export of the
// third building over the second version and the read-back of what it
// stored.
void RunOperations(const QString& folder, int objects)
{
    // BuildTemplate leaves this file inside the cache folder, so it travels with each copy and
    // gives the run its ids without a database having to be read first.
    QSettings info(QDir(folder).filePath(QStringLiteral("fuzz.ini")), QSettings::IniFormat);
    const User user = FuzzUser(info);
    const QUuid project(info.value("project").toString());
    const QUuid stream(info.value("stream").toString());
    const QUuid v1(info.value("v1").toString()), v2(info.value("v2").toString());
    BuildingDemo::Cache cache(folder, user, project, stream);
    PersistenceManager_SQL* manager = cache.session->GetPersistenceManager();
    SceneGraphPersistence* store = manager->GetSceneGraphPersistence();
    const QUuid firm = user.firmId;
    // These are the meshes of the second version, and the loop below asks for the same set in both
    // versions.
    QSet<QUuid> meshIds;
    for (const QString& mesh : info.value("meshes").toStringList())
        meshIds.insert(QUuid(mesh));

    for (const QUuid& v : {v1, v2}) {
        const QString at = v == v1 ? QStringLiteral(" v1") : QStringLiteral(" v2");
        SceneGraphRootNode root;
        PersistenceManagerResult r = store->LoadSceneGraph(stream, v, &root, firm, nullptr, nullptr);
        Report("LoadSceneGraph" + at, r, r.success ? TreeDigest(root, true) : QString());
        // Remembered here because r is overwritten by the calls that follow, while the extents
        // further down need to know whether this first load worked.
        const bool loaded = r.success;
        SceneGraphRootNode all;
        // A second load of the same version through a filter that wants mesh and property diffs as
        // well, so damage in those streams is read even if the plain load passes over it.
        AllStreams filter;
        r = store->LoadSceneGraph(stream, v, &all, firm, &filter, nullptr);
        Report("LoadSceneGraph of all streams" + at, r,
               r.success ? TreeDigest(all, true) + QLatin1Char(' ') + Hash(filter.seen.result()) : QString());
        ChildMap children;
        r = store->GetChildMap(stream, v, children, firm);
        Report("GetChildMap" + at, r,
               MapDigest<ChildMap, QVector<QUuid>>(children, IdListBytes));
        ParentMap parents;
        r = store->GetParentMap(stream, v, parents, firm);
        Report("GetParentMap" + at, r,
               MapDigest<ParentMap, QUuid>(parents, [](const QUuid& p) { return p.toByteArray(); }));
        q4pb::SceneGraphNode subtree;
        // The stream id is given as the node id too, because the model's root object carries the
        // id of the model stream. The subtree below it is therefore the whole model.
        r = store->LoadMeshNode(stream, v, stream, subtree, true, firm);
        Report("LoadMeshNode with subtree" + at, r, Hash(Bytes(subtree)));
        QHash<QUuid, q4pb::SceneGraphNode> nodes;
        r = store->LoadMeshNodes(stream, v, nullptr, nodes, firm);
        Report("LoadMeshNodes" + at, r,
               MapDigest<QHash<QUuid, q4pb::SceneGraphNode>, q4pb::SceneGraphNode>(
                   nodes, [](const q4pb::SceneGraphNode& n) { return Bytes(n); }));
        QHash<QUuid, q4pb::MeshData> meshes;
        r = store->LoadMeshDataByIds(stream, v, meshIds, meshes, firm);
        Report("LoadMeshDataByIds" + at, r,
               MapDigest<QHash<QUuid, q4pb::MeshData>, q4pb::MeshData>(meshes,
                                                                       [](const q4pb::MeshData& m) { return Bytes(m); }));
        // The extents of the meshes the loaded version uses.
        if (loaded) {
            QHash<QUuid, BoundingBox> extents;
            // LoadMeshDataExtents has no version parameter of its own, so the version is set on
            // the root before the call, as BuildTemplate does.
            root.version = v;
            r = store->LoadMeshDataExtents(&root, extents, firm);
            Report("LoadMeshDataExtents" + at, r,
                   MapDigest<QHash<QUuid, BoundingBox>, BoundingBox>(extents, [](const BoundingBox& b) {
                       // Numbers are written with QByteArray's default of six significant digits,
                       // so 1.23456789 enters the digest as 1.23457 and differences beyond that do
                       // not count.
                       return QByteArray::number(b.min.x) + QByteArray::number(b.min.y) + QByteArray::number(b.min.z)
                           + QByteArray::number(b.max.x) + QByteArray::number(b.max.y) + QByteArray::number(b.max.z);
                   }));
        }
        PropertyMap properties;
        r = store->GetAllObjectProperties(stream, v, properties, firm);
        Report("GetAllObjectProperties" + at, r,
               MapDigest<PropertyMap, QHash<QUuid, InternedProperty>>(properties, PropertyBytes));
        SceneGraphRootNode tags;
        // Set before the load fills the root. TagDigest needs nothing but the index by tag, so
        // this way of keeping tags is enough for it.
        tags.KeepTagsByTagOnly();
        r = store->LoadSceneGraphTags(stream, v, &tags, firm);
        Report("LoadSceneGraphTags" + at, r, TagDigest(tags));
    }

    q4pb::UserSettings settings;
    PersistenceManagerResult r = manager->LoadUserSettings(user.userId, settings);
    Report(QStringLiteral("LoadUserSettings"), r, Hash(Bytes(settings)));
    // The sequence numbers 0 to 2 match the three payloads BuildTemplate stores. Asking for a
    // fourth would make the baseline fail, and RunParent stops then.
    for (int sequence = 0; sequence < 3; ++sequence) {
        q4pb::PersistenceManagerItemPayload payload;
        r = manager->LoadPendingPMItemPayloadForProject(project, payload, sequence, user);
        Report(QStringLiteral("LoadPendingPMItemPayloadForProject %1").arg(sequence), r, Hash(Bytes(payload)));
    }
    // The same payloads read as a list, once with a limit of 10, which is more than the three
    // stored, and once through the overload that limits by size.
    q4pb::PublishPayload page;
    r = manager->LoadPendingPMItemPayloadsForProject(project, page, 0, 10, user);
    Report(QStringLiteral("LoadPendingPMItemPayloadsForProject"), r, Hash(Bytes(page)));
    q4pb::PublishPayload run;
    r = manager->LoadPendingPMItemPayloadsForProject(project, run, 0, 100000000, user, PersistenceManager::BySize{});
    Report(QStringLiteral("LoadPendingPMItemPayloadsForProject by size"), r, Hash(Bytes(run)));

    // The export over the second version: its own answer, and what it
    // stored read back (the version's identifiers left out).
    const QList<BuildingDemo::Building> buildings = Buildings(objects);
    // Element 2 was made by changing element 1, which is what v2 holds, so the export has a small
    // set of changes to store over it. This relies on the object count being the same as when the
    // template was built.
    const BuildingDemo::ExportResult exported = BuildingDemo::Export(cache, buildings[2], v2);
    // An empty error is not enough: an export that returns no version, or v2 itself, has stored
    // nothing new and is reported as failed.
    const bool wrote = exported.error.isEmpty() && !exported.version.isNull() && exported.version != v2;
    // The answer is a fixed text and not the new version's id, since that id differs from run to
    // run and would not match the baseline.
    Report(QStringLiteral("Export"), PersistenceManagerResult(wrote, exported.error.isEmpty()
                                                                  ? QStringLiteral("stored no version")
                                                                  : exported.error),
           QStringLiteral("stored a version"));
    // Without a version there is nothing to read back, so that operation is missing from the
    // report. The parent goes through the operations a child did report, and a missing one is not
    // counted as a failure.
    if (!wrote)
        return;
    SceneGraphRootNode root;
    r = store->LoadSceneGraph(stream, exported.version, &root, firm, nullptr, nullptr);
    QString digest;
    // r carries the result of the last step that ran: the tree, then its meshes, then, if those
    // loaded, the properties. A failure at one step is therefore what gets reported, and the
    // digest made alongside it is ignored.
    if (r.success) {
        MeshGuidLister lister;
        root.Accept(lister);
        QHash<QUuid, q4pb::MeshData> meshes;
        r = store->LoadMeshDataByIds(stream, exported.version, lister.Guids(), meshes, firm);
        PropertyMap properties;
        if (r.success)
            r = store->GetAllObjectProperties(stream, exported.version, properties, firm);
        digest = TreeDigest(root, false) + QLatin1Char(' ')
            + MapDigest<QHash<QUuid, q4pb::MeshData>, q4pb::MeshData>(meshes,
                                                                      [](const q4pb::MeshData& m) { return Bytes(m); })
            + QLatin1Char(' ')
            + MapDigest<PropertyMap, QHash<QUuid, InternedProperty>>(properties, PropertyBytes);
    }
    Report(QStringLiteral("Exported version read back"), r, digest);
}

// ---------------------------------------------------------------------------
// Child modes

void BuildTemplate(const QString& folder, int objects)
{
    const QList<BuildingDemo::Building> buildings = Buildings(objects);
    // Declared outside the block below because they are written to the settings file after the
    // cache has been closed.
    QUuid versions[2];
    User user;
    QUuid project, stream;
    QStringList meshes;
    {
        // The cache lives in a block of its own so that it is destroyed before the ids are saved
        // and the process ends. The parent copies the folder only after that.
        BuildingDemo::Cache cache(folder);
        QUuid previous;
        // The first export has no previous version and passes a null id; the second goes over the
        // first. A failure ends the process with 2, which the parent sees as a failed build.
        for (int i = 0; i < 2; ++i) {
            const BuildingDemo::ExportResult r = BuildingDemo::Export(cache, buildings[i], previous);
            if (!r.error.isEmpty() || r.version.isNull()) {
                std::fprintf(stderr, "export %d failed: %s\n", i + 1, qPrintable(r.error));
                std::exit(2);
            }
            versions[i] = previous = r.version;
        }
        PersistenceManager_SQL* manager = cache.session->GetPersistenceManager();
        SceneGraphPersistence* store = manager->GetSceneGraphPersistence();
        q4pb::UserSettings settings;
        // One setting is enough to make the stored message non-empty, so that ListBlobs finds a
        // value to damage in it.
        settings.add_general_settings()->set_category("view");
        if (!manager->StoreUserSettings(cache.user.userId, settings).success)
            std::exit(2);
        for (int i = 0; i < 3; ++i) {
            q4pb::PersistenceManagerItemPayload payload;
            // Random ids do no harm here, unlike in the buildings: they are drawn once, and the
            // baseline and the damaged runs work on copies of the same template.
            GuidHelper::ToProto(QUuid::createUuid(), payload.mutable_item()->mutable_id());
            payload.mutable_item()->set_type(q4pb::PersistenceManagerItem::JUNK);
            payload.set_junk(std::string(40, 'j'));
            GuidHelper::ToProto(QUuid::createUuid(), payload.mutable_file_info()->mutable_id());
            GuidHelper::ToProto(QUuid::createUuid(), payload.mutable_file_info()->mutable_version());
            const PersistenceManagerResult added =
                manager->AddPendingPMItemPayloadForProject(cache.projectId, payload, cache.user);
            if (!added.success) {
                std::fprintf(stderr, "pending payload not stored: %s\n", qPrintable(added.reason));
                std::exit(2);
            }
        }
        // The first version's derived tables, as earlier sessions leave them.
        const QUuid firm = cache.user.firmId;
        store->ExplodeSceneGraphNodes(cache.modelStreamId, versions[0], firm);
        store->ExplodeMeshData(cache.modelStreamId, versions[0], firm);
        SceneGraphRootNode root;
        // The second version is loaded to list its meshes, whose ids are saved for the
        // LoadMeshDataByIds calls of RunOperations.
        store->LoadSceneGraph(cache.modelStreamId, versions[1], &root, firm, nullptr, nullptr);
        MeshGuidLister lister;
        root.Accept(lister);
        for (const QUuid& mesh : lister.Guids())
            meshes << mesh.toString();
        // The extents and properties read here are not used afterwards. The calls are made so that
        // the first version's derived data is there when the template is copied; the version has
        // to be set on the root for the extents.
        SceneGraphRootNode first;
        store->LoadSceneGraph(cache.modelStreamId, versions[0], &first, firm, nullptr, nullptr);
        first.version = versions[0];
        QHash<QUuid, BoundingBox> extents;
        store->LoadMeshDataExtents(&first, extents, firm);
        PropertyMap properties;
        store->GetAllObjectProperties(cache.modelStreamId, versions[0], properties, firm);
        user = cache.user;
        project = cache.projectId;
        stream = cache.modelStreamId;
    }
    QSettings info(QDir(folder).filePath(QStringLiteral("fuzz.ini")), QSettings::IniFormat);
    info.setValue("user", user.userId.toString());
    info.setValue("firm", user.firmId.toString());
    info.setValue("project", project.toString());
    info.setValue("stream", stream.toString());
    info.setValue("v1", versions[0].toString());
    info.setValue("v2", versions[1].toString());
    info.setValue("meshes", meshes);
    // Writes the file out now, since the parent copies the folder as soon as this process has
    // ended.
    info.sync();
}

// ---------------------------------------------------------------------------
// The parent

struct Outcome {
    bool crashed = false;
    bool hung = false;
    int exitCode = 0;
    Reading reading = Reading::Strict;
    QString damage;
    // By operation name: whether it succeeded, and its digest or, for a failure, the reason.
    QMap<QString, QPair<bool, QString>> operations;
};

bool CopyFolder(const QString& from, const QString& to)
{
    // Clears the target first, for two reasons: QFile::copy does not overwrite an existing file,
    // and leftovers of the slot's previous run would mix with the fresh copy.
    QDir(to).removeRecursively();
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(file));
        // The iterator lists files alone, so the folders they lie in have to be made here. The
        // result is not checked, as a missing folder makes the copy below fail.
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(file, target))
            return false;
    }
    return true;
}

Outcome Parse(QProcess& child, bool finished)
{
    Outcome out;
    out.hung = !finished;
    // A child killed for running too long also reports a crash exit, so the flag is set only for
    // one that finished by itself. Hung and crashed thus exclude each other.
    out.crashed = finished && child.exitStatus() == QProcess::CrashExit;
    out.exitCode = finished ? child.exitCode() : -1;
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.value(0) == QLatin1String("OP") && fields.size() >= 4)
            out.operations.insert(fields[1], {fields[2] == QLatin1String("1"), fields[3]});
        else if (fields.value(0) == QLatin1String("DAMAGE") && fields.size() >= 4) {
            out.damage = fields[1] + QStringLiteral(", ") + fields[3];
            // Clamped so that the number is a valid index into the parent's `readings`. Without a
            // DAMAGE line, as in the baseline, the reading stays Strict.
            out.reading = Reading(std::clamp(fields[2].toInt(), 0, int(Reading::Unknown)));
        }
    }
    return out;
}

// Runs the child on a copy of the template; `target` < 0: no damage.
void StartChild(QProcess& child, const QString& program, const QString& copy, int objects, int target, int kind,
                unsigned seed)
{
    QStringList args{QStringLiteral("--run"), copy, QStringLiteral("--objects"), QString::number(objects)};
    // Leaving the options out lets the child fall back to its default target of -1, which means
    // that it damages nothing.
    if (target >= 0)
        args << QStringLiteral("--target") << QString::number(target) << QStringLiteral("--kind")
             << QString::number(kind) << QStringLiteral("--seed") << QString::number(seed);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // What the child writes to standard error is dropped; the parent works from the OP and DAMAGE
    // lines on standard output.
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(program, args);
}

void SaveTargets(const QString& path, const QList<Target>& targets)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QTextStream out(&file);
    // One target per line, and the line's place is the number passed as --target. LoadTargets
    // relies on the same four tab-separated fields in the same order.
    for (const Target& t : targets)
        out << t.file << '\t' << t.table << '\t' << t.column << '\t' << t.rowid << '\n';
}

QList<Target> LoadTargets(const QString& path)
{
    QList<Target> out;
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(QLatin1Char('\t'));
        if (f.size() == 4)
            out << Target{f[0], f[1], f[2], f[3].toLongLong()};
    }
    return out;
}

int RunParent(const QString& program, const QString& work, int objects, int seconds, int jobs)
{
    const QString templateFolder = QDir(work).filePath(QStringLiteral("template"));
    QDir(templateFolder).removeRecursively();
    {
        QProcess build;
        build.setStandardErrorFile(QProcess::nullDevice());
        // Built by this same program in a child process, so the cache is closed by the time the
        // parent opens its files to list the blobs.
        build.start(program, {QStringLiteral("--build"), templateFolder, QStringLiteral("--objects"),
                              QString::number(objects)});
        if (!build.waitForFinished(kChildTimeoutMs) || build.exitStatus() != QProcess::NormalExit || build.exitCode()) {
            std::fprintf(stderr, "building the template cache failed\n");
            return 2;
        }
    }
    int known = 0;
    QStringList notStrict;
    const QList<Target> targets = ListBlobs(templateFolder, known, notStrict);
    // Saved beside the copies and not in the template, because each child looks for it one level
    // above its own cache folder. It has to exist before the first child with a target starts.
    SaveTargets(QDir(work).filePath(QStringLiteral("targets.txt")), targets);
    // Each table is as likely to be hit as any other, whatever its rows.
    QMap<QString, QList<int>> perTable;
    for (int i = 0; i < targets.size(); ++i) {
        const QString& table = targets[i].table;
        // Tables of pending payloads differ in the rest of their names. They share one entry, or
        // several of them would together be hit more often than other tables.
        perTable[table.startsWith(QLatin1String("PendingPMItemPayloads_")) ? QStringLiteral("PendingPMItemPayloads_*")
                                                                          : table]
            .append(i);
    }
    const QList<QList<int>> tables = perTable.values();
    std::printf("Template cache: %d objects, %d stored blobs in %d tables\n", objects, int(targets.size()),
                int(tables.size()));
    for (auto it = perTable.constBegin(); it != perTable.constEnd(); ++it)
        std::printf("  %-32s %d\n", qPrintable(it.key()), int(it.value().size()));
    // What the exports and the template's own stores wrote must read back.
    for (const QString& value : notStrict)
        std::printf("undamaged value does not parse strictly: %s\n", qPrintable(value));
    // Exit code 2 stands for a setup that cannot be used, 1 for findings of the runs. A value that
    // fails strictly before being damaged would make the later readings meaningless.
    if (!notStrict.isEmpty()) {
        std::fprintf(stderr, "the undamaged cache holds values that do not parse strictly\n");
        return 2;
    }
    std::printf("Undamaged values of known messages: %d, all parse strictly at their readers' nesting\n", known);

    const QString baselineCopy = QDir(work).filePath(QStringLiteral("baseline"));
    // The baseline gets a copy of its own because its operations include an export, which writes
    // to the cache; the template must stay as built for the runs to come.
    CopyFolder(templateFolder, baselineCopy);
    QProcess baselineChild;
    StartChild(baselineChild, program, baselineCopy, objects, -1, 0, 0);
    const Outcome baseline = Parse(baselineChild, baselineChild.waitForFinished(kChildTimeoutMs));
    int baselineFailures = 0;
    for (auto it = baseline.operations.constBegin(); it != baseline.operations.constEnd(); ++it)
        if (!it->first) {
            std::printf("baseline: %s failed: %s\n", qPrintable(it.key()), qPrintable(it->second));
            ++baselineFailures;
        }
    // Each later answer is compared with these by name, so a baseline that failed somewhere, or
    // reported nothing, leaves nothing to compare with and ends the run.
    if (baseline.crashed || baseline.hung || baselineFailures || baseline.operations.isEmpty()) {
        std::fprintf(stderr, "the undamaged cache does not run cleanly\n");
        return 2;
    }
    std::printf("Baseline: %d operations\n", int(baseline.operations.size()));

    // With a fixed seed, the picks of table, row, kind and damage seed follow the same sequence
    // for the same list of targets. The time allowed decides how far into the sequence a run gets.
    std::mt19937 random(20261215);
    // One place for a running child. A slot's folder is reused: slot 0 works in run0, which is
    // cleared and copied afresh before each start, so two children do not share a cache.
    struct Slot {
        std::unique_ptr<QProcess> child;
        QElapsedTimer started;
        QString copy;
    };
    std::vector<Slot> running(static_cast<size_t>(jobs));
    QElapsedTimer clock;
    clock.start();
    int iterations = 0, crashes = 0, hangs = 0, childErrors = 0, wrongSuccesses = 0;
    int readings[int(Reading::Unknown) + 1] = {};
    int failedOperations = 0, exportsRefused = 0, inheritedDamage = 0;
    // Takes in a child that has ended or has to be ended, adds its outcome to the totals and frees
    // the slot. The loop below calls it with false for a child past its time.
    auto collect = [&](Slot& slot, bool finished) {
        if (!finished)
            slot.child->kill();
        // Waits for a killed child to be gone before its output is read; for one that has already
        // ended it returns at once.
        slot.child->waitForFinished(10000);
        const Outcome o = Parse(*slot.child, finished);
        ++iterations;
        if (o.crashed) {
            ++crashes;
            std::printf("CRASH after %s\n", qPrintable(o.damage));
        } else if (o.hung) {
            ++hangs;
            std::printf("HANG after %s\n", qPrintable(o.damage));
        } else if (o.exitCode != 0) {
            ++childErrors;
            std::printf("EXIT %d after %s\n", o.exitCode, qPrintable(o.damage));
        }
        ++readings[int(o.reading)];
        // A value that still parses strictly may rightly give other data, such as a name with one
        // letter changed, and an unknown one cannot be judged. Neither can lead to a wrong
        // success.
        const bool damaged = o.reading == Reading::Emptied || o.reading == Reading::Partial
            || o.reading == Reading::Malformed;
        for (auto it = o.operations.constBegin(); it != o.operations.constEnd(); ++it) {
            const auto expected = baseline.operations.value(it.key());
            // A refusal is an acceptable answer to damage: it is counted for the summary but does
            // not affect the exit code.
            if (!it->first) {
                ++failedOperations;
                if (it.key() == QLatin1String("Export"))
                    ++exportsRefused;
                if (it.key() == QLatin1String("Exported version read back"))
                    ++inheritedDamage;
                continue;
            }
            // If the baseline answered "310 nodes" with one hash and this run reports success with
            // 309 nodes after a malformed value, the operation took the damage for data, and the
            // whole run will exit with 1.
            if (damaged && it->second != expected.second) {
                ++wrongSuccesses;
                std::printf("WRONG SUCCESS of %s after %s: %s instead of %s\n", qPrintable(it.key()),
                            qPrintable(o.damage), qPrintable(it->second), qPrintable(expected.second));
            }
        }
        // An empty pointer marks the slot as free, which the loop tests before it starts the next
        // child.
        slot.child.reset();
    };
    int started = 0;
    for (;;) {
        // Once the time is up no new child is started, but those still running are collected, so
        // the total run can last longer than the seconds asked for.
        const bool timeLeft = clock.elapsed() < qint64(seconds) * 1000;
        bool busy = false;
        for (int s = 0; s < jobs; ++s) {
            Slot& slot = running[static_cast<size_t>(s)];
            if (slot.child) {
                // The state is tested first because waitForFinished returns false for a process
                // that is no longer running. The wait of 20 ms also paces the loop, which would
                // otherwise spin while the children work.
                if (slot.child->state() == QProcess::NotRunning || slot.child->waitForFinished(20))
                    collect(slot, true);
                else if (slot.started.elapsed() > kChildTimeoutMs)
                    collect(slot, false);
            }
            // Not an else of the block above: a slot freed in this pass is filled again at once.
            if (!slot.child && timeLeft) {
                slot.copy = QDir(work).filePath(QStringLiteral("run%1").arg(s));
                if (!CopyFolder(templateFolder, slot.copy)) {
                    std::fprintf(stderr, "copying the template failed\n");
                    return 2;
                }
                slot.child = std::make_unique<QProcess>();
                // Drawn in two steps, first the table, then a row in it. With 10 tables, a value
                // in a table of 2 rows is picked with chance 1/20 and one in a table of 500 rows
                // with chance 1/5000.
                const QList<int>& rows = tables[int(random() % unsigned(tables.size()))];
                const int target = rows[int(random() % unsigned(rows.size()))];
                const int kind = int(random() % unsigned(kKindCount));
                StartChild(*slot.child, program, slot.copy, objects, target, kind, random());
                slot.started.start();
                ++started;
            }
            busy = busy || slot.child;
        }
        if (!busy && !timeLeft)
            break;
    }
    std::printf("\nIterations: %d in %.0f s (%d jobs)\n", iterations, clock.elapsed() / 1000.0, jobs);
    std::printf("Damaged values: %d emptied, %d partial (parse only without a required field), %d malformed; "
                "%d still parse strictly, %d of no known message\n",
                readings[int(Reading::Emptied)], readings[int(Reading::Partial)], readings[int(Reading::Malformed)],
                readings[int(Reading::Strict)], readings[int(Reading::Unknown)]);
    std::printf("Crashes: %d, hangs: %d, children that exited with an error: %d\n", crashes, hangs, childErrors);
    std::printf("Operations that failed on the damage: %d (exports refused: %d; exports whose version then failed "
                "to read back, damage of derived rows it inherits: %d)\n",
                failedOperations, exportsRefused, inheritedDamage);
    std::printf("Operations that answered success with different data after a value that does not parse strictly: "
                "%d\n",
                wrongSuccesses);
    // Failed operations are left out on purpose of the check: the run fails on crashes, hangs,
    // child errors and wrong successes.
    return crashes || hangs || childErrors || wrongSuccesses ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to happen before the QApplication is made, since that is when Qt picks its platform
    // plug-in. A platform set by the caller is kept.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Damages one stored value of a copied cache per iteration and loads and exports over it in a child process.");
    parser.addHelpOption();
    const QCommandLineOption seconds("seconds", "How long to run (default 60).", "n", "60");
    const QCommandLineOption objects("objects", "Objects of the building (default 300).", "n", "300");
    const QCommandLineOption jobs("jobs", "Children at a time (default 1).", "n", "1");
    const QCommandLineOption folder("folder", "Work folder (default: a temporary one).", "path");
    const QCommandLineOption build("build", "Child: build the template cache in a folder.", "path");
    const QCommandLineOption run("run", "Child: run the operations on a cache folder.", "path");
    const QCommandLineOption target("target", "Child: index of the blob to damage.", "n", "-1");
    const QCommandLineOption kind("kind", "Child: way of damaging it.", "n", "0");
    const QCommandLineOption seed("seed", "Child: seed of the damage.", "n", "0");
    parser.addOptions({seconds, objects, jobs, folder, build, run, target, kind, seed});
    parser.process(app);
    DrawableFactory::SetInstance(new DrawableFactory);

    // Raised to at least 10, and the parent hands this raised number to its children, so the
    // template and the runs generate the same buildings.
    const int objectCount = std::max(10, parser.value(objects).toInt());
    if (parser.isSet(build)) {
        BuildTemplate(parser.value(build), objectCount);
        return 0;
    }
    if (parser.isSet(run)) {
        const QString copy = parser.value(run);
        const int index = parser.value(target).toInt();
        if (index >= 0) {
            const QList<Target> targets = LoadTargets(QDir(copy).filePath(QStringLiteral("../targets.txt")));
            // A code of its own for a target number beyond the list; the parent counts it among
            // the children that exited with an error.
            if (index >= targets.size())
                return 3;
            // Done before RunOperations opens the cache, so the operations meet the damaged value
            // from their first read on.
            Damage(copy, targets[index], std::clamp(parser.value(kind).toInt(), 0, kKindCount - 1),
                   parser.value(seed).toUInt());
        }
        RunOperations(copy, objectCount);
        return 0;
    }
    // Declared at this level so that the temporary folder outlives the call of RunParent below; it
    // is removed when main returns.
    std::unique_ptr<QTemporaryDir> temporary;
    QString work = parser.value(folder);
    if (work.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        work = temporary->path();
    }
    QDir().mkpath(work);
    // The program starts itself for the child modes, so parent and children share the same tables
    // of kinds and readings. The folder is made absolute because it becomes part of the paths
    // handed to them.
    return RunParent(QCoreApplication::applicationFilePath(), QDir(work).absolutePath(), objectCount,
                     parser.value(seconds).toInt(), std::max(1, parser.value(jobs).toInt()));
}
