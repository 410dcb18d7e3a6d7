/*
 * Makes a synthetic building from a seed, alters it as a later edit would, and plays it to a host
 * interface as a stream of calls. Generate fills a Building with levels and objects in metres,
 * Change rewrites its object list in place, and Send walks levels and objects, converting to the
 * host's units as it goes. Identifiers are either drawn from the seeded generator or derived by
 * XOR from an existing one, so the order of the draws and the values of the keys are part of the
 * result. Send and Change both rely on the list order that Generate sets up: an opening stands
 * directly after its wall.
 */
#include "BuildingGenerator.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <random>

namespace BuildingDemo {

namespace {

// Most of these keys are XORed with an object's, level's or copy's identifier to derive a second
// one from it. Changing a key changes the derived identifiers, so an update would no longer match
// what was sent before.
const QUuid kBoxMeshes("{5b1f7a4e-2c3d-4e8f-9a0b-1c2d3e4f5a6b}");
const QUuid kCylinderMeshes("{9e8d7c6b-5a49-4837-a625-140312f0e1d2}");
const QUuid kLineMeshes("{11ae5a11-3b2c-4d1e-8f00-a1b2c3d4e5f6}");
const QUuid kDoorMesh("{d0d0d0d0-1111-4222-8333-444455556666}");
const QUuid kCopyKey("{c0c0c0c0-0000-4000-8000-00000000c0c0}");
const QUuid kOpeningKey("{0be0be0b-e0be-40be-80be-0be0be0be0be}");
const QUuid kOutlineKey("{0a7e0a7e-1111-4a7e-8a7e-0a7e0a7e0a7e}");
const QUuid kUnboundKey("{0b0b0b0b-2222-4b0b-8b0b-0b0b0b0b0b0b}");
// Quads per face edge of a split slab's box: 6 x 130 x 130 points and more.
constexpr int kSplitSubdivisions = 130;
// Indexed by an object's kind, so the order must follow the kind enumeration. MakeObject drops the
// last letter for the singular, so each name it uses must end in a plural "s".
const char* const kKindNames[6] = {"Walls", "Floors", "Structural Columns", "Doors", "Openings", "Lines"};
const char* const kStatuses[3] = {"Existing", "New Construction", "Demolished"};
// ColourName and Change look colours up here by equality, so the entries must stay distinct and in
// step with kPaletteNames.
const QColor kPalette[6] = {QColor(200, 200, 190), QColor(150, 150, 160), QColor(120, 90, 60),
                            QColor(180, 40, 40),   QColor(40, 120, 180),  QColor(90, 160, 90, 128)};
const char* const kPaletteNames[6] = {"Plaster", "Concrete", "Timber", "Brick", "Glass", "Green Glass"};
const char* const kGridNames[8] = {"A", "B", "C", "D", "1", "2", "3", "4"};

// XOR is its own inverse: applying the same key twice gives the first identifier back, and
// different keys on one identifier give different results.
QUuid Xor(const QUuid& a, const QUuid& b)
{
    QByteArray x = a.toRfc4122();
    const QByteArray y = b.toRfc4122();
    for (int i = 0; i < 16; ++i)
        x[i] = char(x[i] ^ y[i]);
    return QUuid::fromRfc4122(x);
}

// The number fills just the first four bytes, so an XOR with it leaves the other twelve bytes of
// an identifier alone.
QUuid Numbered(uint n)
{
    return QUuid(n, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// A random (version 4) identifier drawn from the generator, so that a seed
// gives the same identifiers in every process.
QUuid RandomId(std::mt19937& random)
{
    // Four separate declarators fix the order of the draws; calls to random() inside the
    // constructor's argument list would have no fixed order.
    const uint32_t a = random(), b = random(), c = random(), d = random();
    // The masks set the version digit to 4 and the top two bits of the ninth byte to binary 10,
    // which leaves 122 random bits.
    return QUuid(a, ushort(b >> 16), ushort((b & 0x0fff) | 0x4000), uchar(0x80 | ((c >> 24) & 0x3f)), uchar(c >> 16),
                 uchar(c >> 8), uchar(c), uchar(d >> 24), uchar(d >> 16), uchar(d >> 8), uchar(d));
}

// Vertices are not shared: each triangle adds three of its own, 36 * n * n for the box. The braced
// list evaluates left to right, so they arrive in the order a, b, c. The size of `o` must already
// be in host units.
void AddBox(HostCalls& host, const QUuid& mesh, const Object& o, int n)
{
    ForEachBoxTriangle(o, n, [&](const Vector3d& a, const Vector3d& b, const Vector3d& c) {
        const int v[3] = {host.AddVertex(mesh, a.x, a.y, a.z), host.AddVertex(mesh, b.x, b.y, b.z),
                          host.AddVertex(mesh, c.x, c.y, c.z)};
        host.AddTriangle(mesh, v[0], v[1], v[2]);
    });
}

// The index decides everything but the identifier and the place. In each run of ten, 0 to 3 are
// walls, 4 is a slab, 5 to 7 are columns and 8 and 9 are doors. The identifier is drawn before x
// and y; another order would change every later object of the same seed.
Object MakeObject(std::mt19937& random, const Level& level, int index)
{
    Object o;
    o.id = RandomId(random);
    o.level = level.id;
    const int pattern = index % 10;
    o.kind = pattern < 4 ? Wall : pattern == 4 ? Slab : pattern < 8 ? Column : Door;
    std::uniform_real_distribution<double> place(0.0, 60.0);
    // Places are rounded to whole centimetres: a draw of 12.3456 becomes 12.35.
    o.position[0] = std::round(place(random) * 100) / 100;
    o.position[1] = std::round(place(random) * 100) / 100;
    o.position[2] = level.elevation;
    switch (o.kind) {
    case Wall:
        o.size[0] = 4.0 + index % 5;
        o.size[1] = 0.25;
        o.size[2] = 3.0;
        break;
    case Slab:
        o.size[0] = 8.0;
        o.size[1] = 8.0;
        o.size[2] = 0.3;
        break;
    case Column:
        // Four possible first sizes, 0.25 to 0.40, with one fixed second size keep the number of
        // different cylinder meshes at four or fewer, since MeshOf derives a column's mesh from
        // these two.
        o.size[0] = 0.25 + 0.05 * (index % 4);
        o.size[1] = 3.0;
        o.size[2] = 0.0;
        break;
    case Door:
        o.size[0] = 0.9;
        o.size[1] = 0.05;
        o.size[2] = 2.1;
        break;
    case Opening:  // made by MakeOpening
    case Outline:  // made by MakeOutline
        break;
    }
    // Index 12 on "Level 1" gives "Wall Level 1-0012".
    o.name = QStringLiteral("%1 %2-%3").arg(QString::fromLatin1(kKindNames[o.kind]).chopped(1)).arg(level.name)
                 .arg(index, 4, 10, QLatin1Char('0'));
    o.colour = kPalette[(index + o.kind) % 6];
    o.status = QString::fromLatin1(kStatuses[index % 3]);
    o.properties.insert(QStringLiteral("Identity Data/Mark"), QStringLiteral("M%1").arg(index));
    o.properties.insert(QStringLiteral("Identity Data/Fire Rating"), QStringLiteral("%1 min").arg(30 * (1 + index % 4)));
    // The length stays in metres whatever the host's units are, because Send scales geometry and
    // transforms but not property values.
    o.properties.insert(QStringLiteral("Dimensions/Length"), QString::number(o.size[0]));
    return o;
}

// The opening of a wall: a box of its own placed in the wall.
Object MakeOpening(const Object& wall, int index)
{
    // Nothing is drawn from the generator here, so turning openings on leaves the other objects of
    // a seed unchanged. The position leaves out the wall's own, as Send makes the wall its parent.
    // The depth of 0.3 exceeds the wall's 0.25, so the box reaches through both faces.
    Object o;
    o.id = Xor(wall.id, kOpeningKey);
    o.level = wall.level;
    o.parent = wall.id;
    o.kind = Opening;
    o.position[0] = 0.25 * (index % 3);
    o.position[2] = 1.0;
    o.size[0] = 1.0;
    o.size[1] = 0.3;
    o.size[2] = 2.0;
    o.name = wall.name + QStringLiteral(" Opening");
    o.colour = kPalette[4];
    o.status = wall.status;
    o.properties.insert(QStringLiteral("Identity Data/Mark"), QStringLiteral("O%1").arg(index));
    return o;
}

// The outline of a level: a 60 m square drawn with four lines.
Object MakeOutline(const Level& level)
{
    Object o;
    o.id = Xor(level.id, kOutlineKey);
    o.level = level.id;
    o.kind = Outline;
    o.position[2] = level.elevation;
    o.size[0] = 60.0;
    o.size[1] = 60.0;
    o.size[2] = 0.0;
    o.name = level.name + QStringLiteral(" Outline");
    o.colour = kPalette[1];
    o.status = QString::fromLatin1(kStatuses[0]);
    return o;
}

// The identifier is passed apart from the object because in a later copy it differs from o.id.
void SetTags(HostCalls& host, const Object& o, const QUuid& id)
{
    host.AddTagToObject(QStringLiteral("Category"), QString::fromLatin1(kKindNames[o.kind]), id);
    host.AddTagToObject(QStringLiteral("Status"), o.status, id);
}

// Cuts at the first slash, so "Identity Data/Fire Rating" gives "Identity Data" and "Fire Rating",
// and further slashes stay in the name. The reference points into the hash: use it before the next
// call, which may insert and move the entries.
const QPair<QString, QString>& SplitKey(QHash<QString, QPair<QString, QString>>& keys, const QString& key)
{
    auto it = keys.find(key);
    if (it == keys.end())
        it = keys.insert(key, qMakePair(key.section('/', 0, 0), key.section('/', 1)));
    return it.value();
}

void Translation(double x, double y, double z, double out[16])
{
    // Every fifth element is the diagonal of a 4 x 4 identity; the offsets go in elements 12 to
    // 14, so the matrix is column-major for column vectors.
    for (int i = 0; i < 16; ++i)
        out[i] = i % 5 == 0 ? 1.0 : 0.0;
    out[12] = x;
    out[13] = y;
    out[14] = z;
}

}  // namespace

QString ColourName(const QColor& colour)
{
    // The comparison includes alpha, so an opaque (90, 160, 90) is not "Green Glass" but falls
    // through to "#ff5aa05a".
    for (int i = 0; i < 6; ++i)
        if (kPalette[i] == colour)
            return QString::fromLatin1(kPaletteNames[i]);
    return colour.name(QColor::HexArgb);
}

// Copy 0 keeps the building's own identifiers, so a single copy is sent exactly as generated. Mesh
// identifiers do not pass through here, which lets all copies share their meshes.
QUuid InCopy(const QUuid& id, int copy)
{
    return copy == 0 ? id : Xor(id, Numbered(uint(copy)));
}

QUuid CopyHolder(int copy)
{
    return Xor(kCopyKey, Numbered(uint(copy)));
}

double MetresPerUnit(const QString& units)
{
    // Names must match exactly. An unknown one gives 0, and Send divides by the result, so its
    // building needs one of these five.
    static const QHash<QString, double> factors = {{QStringLiteral("meters"), 1.0},
                                                   {QStringLiteral("centimeters"), 0.01},
                                                   {QStringLiteral("millimeters"), 0.001},
                                                   {QStringLiteral("feet"), 0.3048},
                                                   {QStringLiteral("inches"), 0.0254}};
    return factors.value(units, 0.0);
}

QUuid BoxMesh(const Building& b, const Object& o)
{
    // One mesh can serve all the doors because MakeObject gives them the same size and Change
    // leaves sizes alone.
    if (o.kind == Door && b.features.sharedDoorMeshes)
        return kDoorMesh;
    return Xor(o.id, kBoxMeshes);
}

Features SharedMeshFeatures(int copies)
{
    Features f;
    f.openings = true;
    f.mixedTagOrder = true;
    f.sharedDoorMeshes = true;
    f.units = QStringLiteral("millimeters");
    f.copies = copies;
    return f;
}

// Identifies the box that Send exports for a level without binding it to an object.
QUuid UnboundMesh(const Level& level)
{
    return Xor(level.id, kUnboundKey);
}

QUuid MeshOf(const Building& b, const Object& o)
{
    // A column of 0.25 by 3.0 puts 2500 and 3000 into its identifier. Rounding to whole numbers
    // absorbs floating-point noise, so equal sizes always meet in one mesh.
    switch (o.kind) {
    case Column:
        // One cylinder per size, as a host keeps one per column type.
        return Xor(kCylinderMeshes, QUuid(uint(std::lround(o.size[0] * 1e4)), ushort(std::lround(o.size[1] * 1e3)), 0,
                                          0, 0, 0, 0, 0, 0, 0, 0));
    case Outline:
        return Xor(o.id, kLineMeshes);
    default:
        return BoxMesh(b, o);
    }
}

void ForEachBoxTriangle(const Object& o, int n,
                        const std::function<void(const Vector3d&, const Vector3d&, const Vector3d&)>& triangle)
{
    // Each row is a cyclic order of the axes, so u cross v points along +w. Rows come in pairs,
    // for the low and the high side of w. The box is centred on the origin, and n must be at least
    // 1.
    static const int axes[6][3] = {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {1, 2, 0}, {2, 0, 1}, {2, 0, 1}};
    for (int face = 0; face < 6; ++face) {
        const int u = axes[face][0], v = axes[face][1], w = axes[face][2];
        const double side = face % 2 ? 0.5 : -0.5;
        auto point = [&](int i, int j) {
            double p[3];
            p[u] = (double(i) / n - 0.5) * o.size[u];
            p[v] = (double(j) / n - 0.5) * o.size[v];
            p[w] = side * o.size[w];
            return Vector3d(p[0], p[1], p[2]);
        };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                Vector3d a = point(i, j);
                const Vector3d b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
                // Only this local corner is spoiled. Both triangles of the quad use it, while
                // other faces compute the same corner afresh, so exactly two triangles carry the
                // NaN.
                if (o.nanPoint && face == 0 && i == 0 && j == 0)
                    a.x = std::numeric_limits<double>::quiet_NaN();
                // On the high side a, b, c runs counter-clockwise seen from outside; on the low
                // side the order is reversed so that those normals point outwards too.
                if (face % 2) {
                    triangle(a, b, c);
                    triangle(a, c, d);
                } else {
                    triangle(a, c, b);
                    triangle(a, d, c);
                }
            }
    }
}

QVector<Vector3d> BoxTriangles(const Object& o, int n)
{
    QVector<Vector3d> out;
    // Six faces of n * n quads, two triangles each, three points per triangle.
    out.reserve(36 * n * n);
    ForEachBoxTriangle(o, n, [&](const Vector3d& a, const Vector3d& b, const Vector3d& c) { out << a << b << c; });
    return out;
}

int Building::TrianglesOf(const Object& o) const
{
    if (o.kind == Outline)
        return 0;
    const int n = SubdivisionsOf(o);
    return o.kind == Column ? 4 * segments : 12 * n * n;
}

int Building::TriangleCount() const
{
    // Counts triangles per object, not per mesh sent: a shared mesh counts once for each object
    // that uses it, and the unbound boxes are left out.
    int total = 0;
    for (const Object& o : objects)
        total += TrianglesOf(o);
    return total * features.copies;
}

Building Generate(int objects, int triangles, unsigned seed, const Features& features)
{
    std::mt19937 random(seed);
    Building b;
    b.features = features;
    // `objects` must not be zero. The division and the rounding below make the total approximate:
    // 1,000 triangles per object give sqrt(83.3), so 9 subdivisions and 972 triangles a box.
    const int perObject = triangles / objects;
    b.subdivisions = std::max(1, int(std::lround(std::sqrt(perObject / 12.0))));
    b.segments = std::clamp(perObject / 4, 3, kMaxColumnSegments);
    // One level per full 250 objects, at least one: 600 objects give two levels, which take the
    // objects in turn.
    const int levelCount = std::max(1, objects / 250);
    for (int l = 0; l < levelCount; ++l)
        b.levels.append({RandomId(random), QStringLiteral("Level %1").arg(l + 1), 3.5 * l});
    for (int i = 0; i < objects; ++i) {
        b.objects.append(MakeObject(random, b.levels[i % levelCount], i));
        // This reference holds only until the next append, which may move the list, so the opening
        // is added last and through last().
        Object& made = b.objects.last();
        if (features.nanPoints && made.kind == Wall && i % 50 == 0)
            made.nanPoint = true;
        // Picks one slab in 500 objects. At 130 subdivisions its box has 12 * 130 * 130 = 202,800
        // triangles.
        if (features.splitMeshes && made.kind == Slab && i % 500 == 4)
            made.subdivisions = std::max(b.subdivisions, kSplitSubdivisions);
        // Takes walls 0 to 3 of every twenty and passes over 10 to 13, so half of the walls get an
        // opening, placed directly behind the wall in the list.
        if (features.openings && b.objects.last().kind == Wall && i % 20 < 10)
            b.objects.append(MakeOpening(b.objects.last(), i));
    }
    if (features.outlines)
        for (const Level& level : b.levels)
            b.objects.append(MakeOutline(level));
    return b;
}

QString Change(Building& b, unsigned seed, double fraction)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    int moved = 0, recoloured = 0, retagged = 0, edited = 0, deleted = 0, added = 0;
    QList<Object> kept;
    QSet<QUuid> gone;
    // Works on a copy of each object and collects the survivors, leaving b.objects whole until the
    // end. The wall must come before its opening for `gone` to know it. The draws below are
    // independent, so one object can be changed in several ways.
    for (Object o : b.objects) {
        // An opening goes with its wall.
        if (gone.contains(o.parent) || chance(random) < fraction / 2) {
            gone.insert(o.id);
            ++deleted;
            continue;
        }
        if (chance(random) < fraction) {
            o.position[0] += 0.5;
            ++moved;
        }
        if (chance(random) < fraction) {
            // Steps to the next palette colour and wraps: Brick (3) becomes Glass (4), and Green
            // Glass (5) becomes Plaster (0).
            o.colour = kPalette[(std::find(std::begin(kPalette), std::end(kPalette), o.colour) - kPalette + 1) % 6];
            ++recoloured;
        }
        if (chance(random) < fraction) {
            o.status = o.status == kStatuses[0] ? QString::fromLatin1(kStatuses[1]) : QString::fromLatin1(kStatuses[0]);
            ++retagged;
        }
        if (chance(random) < fraction) {
            o.properties[QStringLiteral("Identity Data/Fire Rating")] = QStringLiteral("120 min");
            ++edited;
        }
        kept.append(o);
    }
    // A thousand objects at a fraction of 0.1 gain 50, and at least one is added even at 0. The
    // old list's size continues the index, so it must not be replaced before this loop.
    const int additions = std::max(1, int(b.objects.size() * fraction / 2));
    for (int i = 0; i < additions; ++i) {
        kept.append(MakeObject(random, b.levels[i % b.levels.size()], b.objects.size() + i));
        ++added;
    }
    b.objects = kept;
    return QStringLiteral("%1 moved, %2 recoloured, %3 re-tagged, %4 with edited properties, %5 deleted, %6 added")
        .arg(moved).arg(recoloured).arg(retagged).arg(edited).arg(deleted).arg(added);
}

double ThreadCpuSeconds()
{
    // Covers the calling thread alone, so both readings of an interval must come from the same
    // thread, and work done on other threads does not show.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void Send(const Building& b, HostCalls& host, const QUuid& root)
{
    const double k = 1.0 / MetresPerUnit(b.features.units);  // host units per metre
    for (int i = 0; i < 6; ++i)
        host.SetColorName(kPalette[i], QString::fromLatin1(kPaletteNames[i]));
    // A host holds a property's group and name apart; the building keeps
    // them as "group/name", split once per key.
    QHash<QString, QPair<QString, QString>> keys;
    // Declared outside the copy loop, so each mesh is sent and exported once; later copies and
    // shared doors are just bound to it.
    QSet<QUuid> sent;
    double place[16];
    for (int copy = 0; copy < b.features.copies; ++copy) {
        QUuid top = root;
        // A single copy hangs its levels straight under the root; several copies each get a holder
        // object, moved along x.
        if (b.features.copies > 1) {
            top = CopyHolder(copy);
            host.CreateObject(top, QStringLiteral("Building %1").arg(copy + 1));
            host.AddObjectToParent(top, root);
            Translation(kCopySpacing * copy * k, 0, 0, place);
            host.SetObjectTransform(top, place);
        }
        for (const Level& level : b.levels) {
            host.CreateObject(InCopy(level.id, copy), level.name);
            host.AddObjectToParent(InCopy(level.id, copy), top);
            if (copy == 0)
                host.AddGridLevel(level.name, level.elevation * k);
            if (copy == 0 && b.features.unboundMeshes) {
                Object box;
                box.size[0] = box.size[1] = box.size[2] = k;
                AddBox(host, UnboundMesh(level), box, 1);
                host.ExportMesh(UnboundMesh(level));
            }
        }
        // Grid lines are sent with the first copy only. The first four stand at x = 0, 15, 30 and
        // 45 m and the other four at the same values of y, each running from -5 to 65 m.
        for (int g = 0; copy == 0 && g < 8; ++g) {
            const double at = 15.0 * (g % 4) * k;
            if (g < 4)
                host.AddGridLine(QString::fromLatin1(kGridNames[g]), {at, -5 * k, 0}, {at, 65 * k, 0});
            else
                host.AddGridLine(QString::fromLatin1(kGridNames[g]), {-5 * k, at, 0}, {65 * k, at, 0});
        }
        // Index of the wall whose tags are held back, or -1. One slot is enough because the
        // opening that releases it is the next object.
        int deferredWall = -1;
        for (int i = 0; i < b.objects.size(); ++i) {
            const Object& o = b.objects[i];
            const QUuid id = InCopy(o.id, copy);
            host.CreateObject(id, o.name);
            host.AddObjectToParent(id, InCopy(o.parent.isNull() ? o.level : o.parent, copy));
            Translation(o.position[0] * k, o.position[1] * k, o.position[2] * k, place);
            host.SetObjectTransform(id, place);
            const QUuid mesh = MeshOf(b, o);
            if (!sent.contains(mesh)) {
                if (o.kind == Column) {
                    host.CreateCylinder(mesh, float(o.size[1] * k), float(o.size[0] * k), b.segments);
                } else if (o.kind == Outline) {
                    const double s = 0.5 * o.size[0] * k;
                    const Vector3d corners[4] = {{-s, -s, 0}, {s, -s, 0}, {s, s, 0}, {-s, s, 0}};
                    for (int c = 0; c < 4; ++c)
                        host.AddLine(mesh, corners[c], corners[(c + 1) % 4]);
                } else {
                    // The copy also carries nanPoint along, so the spoiled corner survives the
                    // change of units.
                    Object scaled = o;
                    for (double& d : scaled.size)
                        d *= k;
                    AddBox(host, mesh, scaled, b.SubdivisionsOf(o));
                }
                host.ExportMesh(mesh);
                sent.insert(mesh);
            }
            host.SetObjectWithMesh(id, mesh);
            host.SetObjectColor(id, o.colour);
            // Half of the walls with openings are tagged after their opening.
            const bool holdsOpening = i + 1 < b.objects.size() && b.objects[i + 1].parent == o.id;
            // Here i is a place in the list, openings included, not the index Generate used.
            if (holdsOpening && b.features.mixedTagOrder && i % 40 < 20)
                deferredWall = i;
            else
                SetTags(host, o, id);
            // The opening's own tags have gone out just above, so the wall's tags now follow them.
            if (deferredWall >= 0 && o.parent == b.objects[deferredWall].id) {
                SetTags(host, b.objects[deferredWall], InCopy(b.objects[deferredWall].id, copy));
                deferredWall = -1;
            }
            for (auto p = o.properties.constBegin(); p != o.properties.constEnd(); ++p) {
                const QPair<QString, QString>& key = SplitKey(keys, p.key());
                host.AddObjectProperty(id, key.first, key.second, p.value());
            }
        }
    }
}

}  // namespace BuildingDemo
