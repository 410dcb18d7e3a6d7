// The exported C functions driven in process: conversions, neutral values
// without session or transaction, the result buffers, the transaction
// lifecycle and the exception boundary. The session is installed through
// the test hook on a fresh cache; the application object and the drawable
// factory are made by the hook as createModelExporter makes them.

#include "CorvaneModelExporter.h"
#include "ExportTestSupport.h"
#include "ModelExporterCInterface.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>
#include <string>

using namespace ModelExporterCInterface;

namespace {

// Equal numbers give equal guids, so a test can name the same object or mesh again by its number
// alone. The fixed groups are not zero, so even G(0) is not the null guid.
CorvaneGuid G(uint32_t n)
{
    return FromQUuid(QUuid(n, 0x1111, 0x2222, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa));
}

bool IsNull(const CorvaneGuid& g)
{
    return ToQUuid(g).isNull();
}

// Copies the text into a string of its own, so a comparison doesn't depend on how long the library
// keeps its buffer. Null becomes an empty string, so a test that must tell the two apart checks
// the pointer first.
std::u16string Wide(const CorvaneWChar* text)
{
    return text ? std::u16string(text) : std::u16string();
}

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Compares exactly, without a tolerance: the neutral matrix is expected to be the very ones and
// zeros, not the result of a calculation. The pointer must lead to 16 numbers.
bool IsIdentity(const double* m)
{
    for (int i = 0; i < 16; ++i)
        if (m[i] != kIdentity[i])
            return false;
    return true;
}

// A session whose progress fails the way a broken panel might.
struct ThrowingSession : ModelExporterUI {
    using ModelExporterUI::ModelExporterUI;
    // The text "panel gone" is what ExceptionsStopAtTheBoundary looks for in the log.
    void updateProgress(const QString&, int, int) override { throw std::runtime_error("panel gone"); }
};

// Each test starts with a cache but no installed session, so a test that leaves out StartSession
// sees the functions as a host does before createModelExporter. The log is read back from the
// cache folder to check what the functions reported.
class CInterface : public testing::Test {
protected:
    void SetUp() override
    {
        InstallSession(nullptr);  // the application object and the factory
        cache = std::make_unique<ExportTest::Cache>();
        logPath = cache->cacheFolder + "logs/TESTER.log";
    }
    void TearDown() override
    {
        // The session ends before the cache goes, because it works in the cache's folder. The call
        // also empties the list of announced files, which is kept outside the session and would
        // otherwise reach the next test.
        deleteModelExporter();
        cache.reset();
    }
    // Installs the cache's session and announces two files.
    void StartSession(bool announce = true)
    {
        // The session moves out of the cache, leaving cache->session null: a test can start it
        // once, and one that wants another kind of session must put it into the cache before this
        // call.
        InstallSession(std::move(cache->session));
        if (announce) {
            // The last argument offers property categories as lines: one category, "Walls", with
            // one property, "Area". The second file passes null and offers none.
            addExportFile("C:/models/a.rvt", G(1), "meters", u"1\nWalls\n1\nArea");
            addExportFile("C:/models/b.rvt", G(2), "feet", nullptr);
            setupExportFiles();
        }
    }
    // Reads the file anew at each call, so lines logged since the last call are seen. A log that
    // can't be opened reads as empty text, and a search in it then finds nothing.
    QString Log() const
    {
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::unique_ptr<ExportTest::Cache> cache;
    QString logPath;
};

}  // namespace

// Surrogates without a partner are the cases to watch. A high one is dropped and the unit after it
// is still read in its own right: in D800 D83D DE00 the first is lost and the other two form
// U+1F600. A low one alone is kept as its lower ten bits, so DC41 gives 0x41, the letter A.
TEST(CInterfaceConversions, WideText)
{
    const struct {
        const char* name;
        std::u16string in;
        QString out;
    } cases[] = {
        {"empty", u"", QString()},
        {"plain", u"Wall 1", QStringLiteral("Wall 1")},
        {"pair", std::u16string{u'A', 0xD83D, 0xDE00}, QString::fromUcs4(U"A\U0001F600")},
        {"high before ordinary unit", std::u16string{0xD83D, u'B'}, QStringLiteral("B")},
        {"high at the end", std::u16string{u'C', 0xD83D}, QStringLiteral("C")},
        {"two highs, then a low", std::u16string{0xD800, 0xD83D, 0xDE00}, QString::fromUcs4(U"\U0001F600")},
        {"low alone", std::u16string{0xDC41, u'x'}, QString::fromUcs4(U"\u0041x")},
        {"non-Latin", u"Türöffnung ∅", QString::fromUtf8("Türöffnung ∅")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QStringFromWide(c.in.c_str()), c.out);
    }
    EXPECT_TRUE(QStringFromWide(nullptr).isEmpty());
    EXPECT_TRUE(QStringFromNarrow(nullptr).isEmpty());
    // The bytes C3 9F are one character in UTF-8, so this fails if narrow text is read byte by
    // byte as Latin-1.
    EXPECT_EQ(QStringFromNarrow("Ma\xc3\x9f"), QString::fromUtf8("Maß"));
}

TEST(CInterfaceConversions, GuidsKeepTheirGroups)
{
    // The bytes all differ, so a swapped group or a reversed byte order would show in the text
    // form below.
    const CorvaneGuid g{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    const QUuid id = ToQUuid(g);
    EXPECT_EQ(id, QUuid("{01020304-0506-0708-090a-0b0c0d0e0f10}"));
    const CorvaneGuid back = FromQUuid(id);
    EXPECT_EQ(back.Data1, g.Data1);
    EXPECT_EQ(back.Data2, g.Data2);
    EXPECT_EQ(back.Data3, g.Data3);
    EXPECT_EQ(0, memcmp(back.Data4, g.Data4, 8));
    EXPECT_TRUE(IsNull(FromQUuid(QUuid())));
}

// The text holds one item a line: the number of categories, then for each its name, the number of
// its properties and their names. In the first row 2 announces Walls, with 2 names (Area, Volume),
// and Doors, with 0. The counts are upper limits: reading ends with the text, so a count of
// 2147483647 yields just the lines present. A count that is negative or no number gives an empty
// map.
TEST(CInterfaceConversions, PropertyCategoryTexts)
{
    using Map = QHash<QString, QSet<QString>>;
    const struct {
        const char* name;
        QString text;
        Map expected;
    } cases[] = {
        {"two categories", "2\nWalls\n2\nArea\nVolume\nDoors\n0",
         Map{{"Walls", {"Area", "Volume"}}, {"Doors", {}}}},
        {"only zero", "0", Map{}},
        {"empty", "", Map{}},
        {"not a number", "two\nWalls\n0", Map{}},
        {"a category twice is merged", "2\nWalls\n1\nArea\nWalls\n1\nVolume", Map{{"Walls", {"Area", "Volume"}}}},
        {"empty parts kept", "1\n\n2\n\nX", Map{{"", {"", "X"}}}},
        {"runs out in the names", "1\nWalls\n5\nArea", Map{{"Walls", {"Area"}}}},
        {"runs out before the count", "3\nWalls", Map{{"Walls", {}}}},
        {"huge counts stay within the text", "2147483647\nA\n2147483647\nx\ny", Map{{"A", {"x", "y"}}}},
        {"negative count", "-4\nA\n0", Map{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParsePropertyCategories(c.text), c.expected);
    }
}

TEST_F(CInterface, NeutralValuesWithoutSession)
{
    // Before any session and after one ended alike.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "before createModelExporter" : "after deleteModelExporter");
        if (round == 1) {
            StartSession();
            ASSERT_TRUE(openTransaction("C:/models/a.rvt"));
            deleteModelExporter();
            EXPECT_EQ(CurrentTransaction(), nullptr);
            EXPECT_EQ(PendingExportFileCount(), 0);
        }
        // From here on both rounds expect the same answers: ending a session must leave nothing
        // behind that a later call could still see.
        EXPECT_FALSE(validateSession());
        logError("e");
        logInfo("i");
        logWarning("w");
        // The logError above leaves no error behind, since there is no transaction to hold it.
        EXPECT_FALSE(hasError());
        // Without a session the answer is "stopped", so a host that asks this in its export loop
        // leaves the loop.
        EXPECT_TRUE(isStopped());
        updateProgress("x", 1, 2);
        updateProgressLabel("x", u"label");
        setupExportFiles();
        EXPECT_EQ(selectExportFiles(), nullptr);
        EXPECT_FALSE(isExportSelected());
        EXPECT_TRUE(isNewExport("x"));
        EXPECT_FALSE(getExportLinesSetting("x"));
        EXPECT_EQ(getExportVisibilitySetting("x"), 1);
        EXPECT_FALSE(openTransaction("x"));
        EXPECT_FALSE(commitTransaction("note"));
        abortTransaction();
        // addExportFile needs no session; the list waits for one.
        addExportFile("x", G(1), "meters", nullptr);
        EXPECT_EQ(PendingExportFileCount(), 1);
        // Ending a session that doesn't exist still empties the list. The second round relies on
        // it: otherwise "x" would be announced along with its two files.
        deleteModelExporter();
        EXPECT_EQ(PendingExportFileCount(), 0);
    }
}

TEST_F(CInterface, NeutralValuesWithoutTransaction)
{
    StartSession();
    const CorvaneGuid id = G(7);
    createObject(id, u"Wall");
    renameObject(id, u"Other");
    addObjectToParent(id, G(8));
    setObjectSourceIntegerAndUniqueIds(id, 12, "u-12");
    EXPECT_FALSE(idAlreadyExists(id));
    const CorvaneWChar* name = getObjectName(id);
    ASSERT_NE(name, nullptr);
    // The pointer is valid and leads to an empty text, so a host may read the name without
    // checking for null.
    EXPECT_EQ(name[0], 0);
    EXPECT_TRUE(IsNull(getObjectParent(id)));
    EXPECT_TRUE(IsNull(getObjectMesh(id)));
    EXPECT_TRUE(IsNull(makeGuidFromText("text")));
    EXPECT_TRUE(IsNull(getModelId()));
    // Starts at a value the call can't give here, so the zero below proves that the count was
    // written.
    int32_t count = 99;
    EXPECT_NE(getChildren(id, &count), nullptr);
    EXPECT_EQ(count, 0);
    // Indices count from 0, so -1 can't be mistaken for a point.
    EXPECT_EQ(addVertex(id, 1, 2, 3), -1);
    EXPECT_EQ(addNormal(id, 0, 0, 1), -1);
    addTriangle(id, 0, 1, 2);
    addTriangleWithNormals(id, 0, 1, 2, 0, 0, 0);
    addLine(id, 0, 0, 0, 1, 1, 1);
    createCylinder(id, 1, 1, 8);
    smoothTriangleNormals(id, 0, 1);
    transformVertices(id, kIdentity);
    setObjectWithMesh(id, id);
    exportMesh(id);
    EXPECT_EQ(getTriangleCount(id), 0);
    // Differs from the identity in its last row (5, 6, 7), so a matrix kept by one of the setters
    // would show in the getters' results.
    const double shifted[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    setObjectTransform(id, shifted);
    preConcatObjectTransform(id, shifted);
    postConcatObjectTransform(id, shifted);
    EXPECT_TRUE(IsIdentity(getObjectTransform(id)));
    setSourceSiteTransform(shifted);
    EXPECT_TRUE(IsIdentity(getSourceSiteTransformOfPreviousVersion()));
    addTagToObject(u"Status", u"New", id);
    EXPECT_FALSE(objectHasTagName(id, u"Status"));
    addObjectProperty(id, u"Walls", u"Area", u"12");
    setObjectColor(id, 1, 2, 3, 255);
    setColorName(1, 2, 3, 255, u"Grey");
    addGridLevel(u"L1", 0);
    addGridLine(u"A", 0, 0, 0, 1, 0, 0);
    EXPECT_FALSE(isPropertyCategorySelected(u"Walls"));
    EXPECT_EQ(getExportLocationSetting(), 0);
    setExportLocationSetting(1);
    EXPECT_EQ(getGuidGenerationMode(), -1);
    // Calls without a transaction are ignored rather than recorded as errors; a host may make them
    // and still open a transaction afterwards.
    EXPECT_FALSE(hasError());
    // A path the panel does not know has a default record.
    EXPECT_TRUE(isNewExport("C:/unknown.rvt"));
    EXPECT_FALSE(getExportLinesSetting("C:/unknown.rvt"));
    EXPECT_EQ(getExportVisibilitySetting("C:/unknown.rvt"), 1);
    // No transaction to commit: a warning and false.
    EXPECT_FALSE(commitTransaction("note"));
    EXPECT_EQ(Log().count("No open transaction to commit"), 1);
}

TEST_F(CInterface, FilesChosenAndExportedThroughTheFunctions)
{
    StartSession();
    // setupExportFiles has taken over the two announced files, so none is left waiting.
    EXPECT_EQ(PendingExportFileCount(), 0);
    const CorvaneWChar* chosen = selectExportFiles();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(Wide(chosen), u"C:/models/a.rvt\nC:/models/b.rvt");
    EXPECT_TRUE(isNewExport("C:/models/a.rvt"));

    // The panel's record of the first file exports one parameter of the
    // category the host offered.
    ExportFileRecord withParameters = CurrentSession()->GetExportFileRecord("C:/models/a.rvt");
    EXPECT_EQ(withParameters.selectedPropertyCategories, (QHash<QString, QSet<QString>>{{"Walls", {"Area"}}}));
    withParameters.exportSettings.set_export_parameters(q4pb::SceneGraphExportSettings::CUSTOM);
    q4pb::ParameterMap* map = withParameters.exportSettings.add_parameter_map();
    map->set_category_name("Walls");
    q4pb::ParameterSet* parameter = map->add_param_set();
    parameter->set_param_key("Area");
    // This one exported parameter is what makes "Walls" count as selected further down; "Doors"
    // has no entry in the map.
    parameter->set_export_val(true);
    parameter->set_create_tag(false);
    // Must come before openTransaction, so that the transaction starts from the record with the
    // changed settings.
    CurrentSession()->CreateExportPanel({withParameters});

    ASSERT_TRUE(openTransaction("C:/models/a.rvt"));
    EXPECT_EQ(getGuidGenerationMode(), 2);
    const QUuid stream = ToQUuid(getModelId());
    EXPECT_FALSE(stream.isNull());
    EXPECT_EQ(stream, CurrentSession()->GetExportFileRecord("C:/models/a.rvt").modelStreamId);
    EXPECT_TRUE(isPropertyCategorySelected(u"Walls"));
    EXPECT_FALSE(isPropertyCategorySelected(u"Doors"));

    const CorvaneGuid level = G(10), wall = G(11), door = G(12), mesh = G(13);
    createObject(level, u"Level 1");
    // The model's id serves as the id of the root, so top-level objects are added to it as to an
    // ordinary parent.
    addObjectToParent(level, getModelId());
    createObject(wall, u"Wall \u00e4");
    addObjectToParent(wall, level);
    createObject(door, u"Door");
    addObjectToParent(door, level);
    EXPECT_TRUE(idAlreadyExists(wall));
    EXPECT_EQ(Wide(getObjectName(wall)), u"Wall \u00e4");
    EXPECT_EQ(ToQUuid(getObjectParent(wall)), ToQUuid(level));

    // The child array holds the last call's children only.
    int32_t count = -1;
    // Both guids are checked before getChildren is called again, because the next call replaces
    // the array's contents.
    const CorvaneGuid* children = getChildren(level, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(ToQUuid(children[0]), ToQUuid(wall));
    EXPECT_EQ(ToQUuid(children[1]), ToQUuid(door));
    children = getChildren(wall, &count);
    EXPECT_EQ(count, 0);
    children = getChildren(getModelId(), &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(ToQUuid(children[0]), ToQUuid(level));

    const double place[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1};
    setObjectTransform(wall, place);
    const double* got = getObjectTransform(wall);
    for (int i = 0; i < 16; ++i)
        EXPECT_DOUBLE_EQ(got[i], place[i]) << i;

    const int32_t v0 = addVertex(mesh, 0, 0, 0), v1 = addVertex(mesh, 1, 0, 0), v2 = addVertex(mesh, 0, 1, 0);
    EXPECT_EQ(v2, 2);
    addTriangle(mesh, v0, v1, v2);
    // Asked before exportMesh on purpose: afterwards the count is 0 and the question itself
    // records an error, which would make the commit below fail.
    EXPECT_EQ(getTriangleCount(mesh), 1);
    exportMesh(mesh);
    // The mesh may be bound after its export: the object refers to it by its guid.
    setObjectWithMesh(wall, mesh);
    EXPECT_EQ(ToQUuid(getObjectMesh(wall)), ToQUuid(mesh));
    addTagToObject(u"Status", u"New", wall);
    EXPECT_TRUE(objectHasTagName(wall, u"Status"));
    addObjectProperty(wall, u"Walls", u"Area", u"12 m\u00b2");
    setObjectColor(wall, 200, 10, 10, 255);
    setColorName(200, 10, 10, 255, u"Brick");
    addGridLevel(u"Level 1", 0.0);
    addGridLine(u"A", 0, -5, 0, 0, 5, 0);
    EXPECT_FALSE(hasError());
    EXPECT_TRUE(commitTransaction("first"));
    EXPECT_EQ(CurrentTransaction(), nullptr);
    EXPECT_FALSE(hasError());
}

TEST_F(CInterface, OpeningTwiceWarnsOnceAndKeepsTheSecond)
{
    StartSession();
    ASSERT_TRUE(openTransaction("C:/models/a.rvt"));
    ASSERT_TRUE(openTransaction("C:/models/b.rvt"));
    ASSERT_NE(CurrentTransaction(), nullptr);
    EXPECT_EQ(CurrentTransaction()->GetFileRecord().path, "C:/models/b.rvt");
    EXPECT_EQ(Log().count("Aborting previous open transaction before opening new one for C:/models/b.rvt"), 1);
    // The shorter text is counted too, so a second warning that names another file would also be
    // noticed.
    EXPECT_EQ(Log().count("Aborting previous open transaction"), 1);
    abortTransaction();
    EXPECT_EQ(CurrentTransaction(), nullptr);
}

TEST_F(CInterface, CommitAfterLogErrorFailsAndEndsTheTransaction)
{
    StartSession();
    ASSERT_TRUE(openTransaction("C:/models/a.rvt"));
    logError("the host lost its model");
    EXPECT_TRUE(hasError());
    EXPECT_FALSE(commitTransaction("note"));
    EXPECT_EQ(CurrentTransaction(), nullptr);
    // The error belonged to the transaction and went with it, so the failed commit doesn't burden
    // the next one.
    EXPECT_FALSE(hasError());
    EXPECT_TRUE(Log().contains("the host lost its model"));
}

TEST_F(CInterface, NullMatrixAndOutPointerDoNothing)
{
    StartSession();
    ASSERT_TRUE(openTransaction("C:/models/a.rvt"));
    const CorvaneGuid id = G(20), mesh = G(21);
    createObject(id, u"Object");
    // Gives the mesh a point, so that the null matrix is the one thing wrong with
    // transformVertices below.
    addVertex(mesh, 1, 2, 3);
    setObjectTransform(id, nullptr);
    preConcatObjectTransform(id, nullptr);
    postConcatObjectTransform(id, nullptr);
    transformVertices(mesh, nullptr);
    setSourceSiteTransform(nullptr);
    EXPECT_NE(getChildren(id, nullptr), nullptr);
    EXPECT_TRUE(IsIdentity(getObjectTransform(id)));
    // A null argument is logged but not held against the transaction, which could still be
    // committed.
    EXPECT_FALSE(hasError());
    EXPECT_TRUE(Log().contains("setObjectTransform: matrix is null; nothing done"));
    EXPECT_TRUE(Log().contains("getChildren: count is null; nothing done"));
}

TEST_F(CInterface, ExceptionsStopAtTheBoundary)
{
    // Ends the cache's first session before the next is built on the same folder; assigning
    // directly would have both alive for a moment.
    cache->session.reset();
    cache->session = std::make_unique<ThrowingSession>("TESTER", "3.10.7", cache->cacheFolder, cache->user,
                                                       cache->projectId);
    cache->session->SetUpLogging();
    StartSession();
    // Without a transaction the exception is logged.
    updateProgress("C:/models/a.rvt", 1, 2);
    EXPECT_TRUE(Log().contains("updateProgress: exception: panel gone"));
    // With one it also becomes the transaction's error.
    ASSERT_TRUE(openTransaction("C:/models/a.rvt"));
    // The same call as before, now with a transaction open: the exception still doesn't reach the
    // host, but the commit must fail.
    updateProgress("C:/models/a.rvt", 1, 2);
    EXPECT_TRUE(hasError());
    EXPECT_FALSE(commitTransaction("note"));
}

TEST_F(CInterface, LibraryPathThatIsNoAbsoluteFolderChangesNothing)
{
    StartSession(false);
    QTemporaryDir plugins;
    const std::string folder = plugins.path().toStdString();
    const std::string file = folder + "/a-file";
    // Opening for writing creates the file; the temporary QFile closes it at once and leaves it
    // empty on disk.
    ASSERT_TRUE(QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly));
    // The library paths belong to the whole process, so they are kept here and put back at the
    // end; otherwise later tests would be left with a folder that is deleted with this test.
    const QStringList before = QCoreApplication::libraryPaths();
    const struct {
        const char* path;
        const char* logged;
    } refused[] = {
        {nullptr, "setLibraryPath: path is null; nothing done"},
        {"", "setLibraryPath: path is empty; nothing done"},
        {"plugins", "setLibraryPath: path is not absolute; nothing done"},
        {"./plugins", "setLibraryPath: path is not absolute; nothing done"},
        {"/nonexistent/qt-plugins", "setLibraryPath: path names no existing folder; nothing done"},
        {file.c_str(), "setLibraryPath: path names no existing folder; nothing done"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        // Two rows expect the same "not absolute" text and two the same "no existing folder" text,
        // so the check is for one line more than before, not for one in all.
        const int logged = Log().count(c.logged);
        setLibraryPath(c.path);
        EXPECT_EQ(QCoreApplication::libraryPaths(), before);
        EXPECT_EQ(Log().count(c.logged), logged + 1);
    }
    setLibraryPath(folder.c_str());
    // The accepted folder replaces the whole list instead of being added to it.
    EXPECT_EQ(QCoreApplication::libraryPaths(), QStringList{plugins.path()});
    QCoreApplication::setLibraryPaths(before);
}
