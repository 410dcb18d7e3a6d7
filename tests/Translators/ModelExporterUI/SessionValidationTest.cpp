// validateSession's checks and messages, the question dialog, and the log
// configuration it writes, driven offscreen.

#include "AccessPersistence.h"
#include "DialogAnswerer.h"
#include "ModelExporterUI.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"
#include "PersistenceManager_SQL.h"
#include "StandInDesktop.h"

#include "Msg_Login.pb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

// Readable failures.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Answer that WriteAccess gives to the item write check. It is a global because Create receives
// nothing but the manager, so a test has no other way to reach the module. SetUp puts it back to
// false, which makes refusal the default.
bool g_grantWrite = false;

// Access module that refuses every question except the item overload of HasAccess_Write, which
// answers with g_grantWrite. A session that passes validation with this module installed must
// therefore have asked that one overload.
class WriteAccess : public AccessPersistence, public PersistenceManagerModule_SQL {
public:
    explicit WriteAccess(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager)
    {
        return MakePersistenceModule<AccessPersistence>(new WriteAccess(manager));
    }
    bool HasAccess_Sync(const User&, const PersistenceManagerItemInfo&) override { return false; }
    bool HasAccess_Read(const User&, const PersistenceManagerItemInfo&) override { return false; }
    bool HasAccess_Write(const User&, const PersistenceManagerItemInfo& item) override
    {
        asked = item.id;
        return g_grantWrite;
    }
    bool HasAccess_Read(const User&, const QUuid&, const QUuid&, const QUuid&) override { return false; }
    bool HasAccess_Write(const QUuid&, const QUuid&, const QUuid&) override { return false; }
    bool IsItemAccessible(const AccessItemScopeMap*, const AccessSet*, const PersistenceManagerItemInfo&, const User&,
                          int) override
    {
        return false;
    }
    // Static so that a test can read it without holding the module instance. No fixture step
    // clears it, so it keeps the last id asked about, even from an earlier test in the same
    // process.
    static QUuid asked;
};
QUuid WriteAccess::asked;

// A failed ASSERT_TRUE leaves only this helper, not the calling test: the test is marked as failed
// but runs on without the minimum it wanted.
void SetRequired(PersistenceManager_SQL* manager, int major, int minor, int build)
{
    q4pb::Version v;
    v.set_major(major);
    v.set_minor(minor);
    v.set_build(build);
    ASSERT_TRUE(manager->SetRequiredRevitVersion(v).success);
}

class Validation : public testing::Test {
protected:
    void SetUp() override
    {
        desktop = std::make_unique<StandInDesktop>(cache.path());
        ASSERT_TRUE(desktop->Error().isEmpty());
        folder = desktop->CacheFolder();
        g_grantWrite = false;
    }
    // The module factory is registered outside the fixture and would outlast the test that set it.
    // Clearing it here also covers tests that stopped early on a failed assertion.
    void TearDown() override { PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Access, nullptr); }

    // Declared before the desktop because members are destroyed in reverse order: the desktop goes
    // first, then the directory it works in is deleted.
    QTemporaryDir cache;
    std::unique_ptr<StandInDesktop> desktop;
    QString folder;
};

}  // namespace

// Each row spoils one condition and leaves the ones before it satisfied, so exactly one dialog
// with that row's message is expected. The title depends on the kind: IFC kinds give the importer
// title, the others the exporter title.
TEST_F(Validation, EachCheckShowsItsMessage)
{
    User readOnly = desktop->GetUser();
    readOnly.isReadOnly = true;
    const User user = desktop->GetUser();
    const QUuid project = desktop->GetProjectId();
    // Shared by two rows. The loop below sets only the Revit minimum, so an IFC4 session finds
    // none of its own, and the unknown kind OTHER gets the same message.
    const QString noVersion =
        "Corvane does not have the required version of this plugin defined.\n\nPlease login to Corvane first and try again.";
    struct Case {
        const char* name;
        const char* kind;
        const char* version;
        QString folder;
        User user;
        QUuid project;
        // Runs after the loop has set the minimum to 1.0.0, so it can override that value, as the
        // "behind" row does with 2.3.5. Null means there is nothing more to prepare.
        std::function<void(PersistenceManager_SQL*)> prepare;
        QString title;
        QString text;
    };
    const Case cases[] = {
        {"no cache", "REVIT", "1.0.0", QString(), user, project, nullptr, "Corvane Exporter", "No Corvane Cache selected"},
        {"no cache, importer", "IFC2X3", "1.0.0", QString(), user, project, nullptr, "Corvane Importer",
         "No Corvane Cache selected"},
        {"no user", "REVIT", "1.0.0", folder, User(), project, nullptr, "Corvane Exporter", "No user logged into Corvane"},
        {"read-only", "REVIT", "1.0.0", folder, readOnly, project, nullptr, "Corvane Exporter",
         "Access to the Corvane Model Plugin is not allowed as a Read-Only user."},
        {"unknown host kind", "OTHER", "1.0.0", folder, user, project, nullptr, "Corvane Exporter", noVersion},
        {"IFC without a version", "IFC4", "1.0.0", folder, user, project, nullptr, "Corvane Importer", noVersion},
        {"behind", "NAVIS", "2.3.4", folder, user, project, [](PersistenceManager_SQL* m) { SetRequired(m, 2, 3, 5); },
         "Corvane Exporter",
         "This plugin version (2.3.4) is behind the minimum\nversion (2.3.5) required by your Corvane session.\n\n"
         "You must update this plugin to at least 2.3.5"},
        {"no project", "TESTER", "1.0.0", folder, user, QUuid(), nullptr, "Corvane Exporter", "No Corvane project selected"},
        // The stand-in desktop grants its user write access to its own project only.
        {"project without access", "TESTER", "1.0.0", folder, user, QUuid::createUuid(), nullptr, "Corvane Exporter",
         "You do not have write access in your current Corvane project."},
        {"access refused", "TESTER", "1.0.0", folder, user, project,
         [](PersistenceManager_SQL*) {
             PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Access, &WriteAccess::Create);
         },
         "Corvane Exporter", "You do not have write access in your current Corvane project."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelExporterUI session(c.kind, c.version, c.folder, c.user, c.project);
        // The manager may be null here, but prepare receives it unchecked. A row whose prepare
        // uses the manager therefore needs a session that has one.
        if (session.GetPersistenceManager())
            SetRequired(session.GetPersistenceManager(), 1, 0, 0);
        if (c.prepare)
            c.prepare(session.GetPersistenceManager());
        // Has to exist before ValidateSession is called, since the dialog opens and is answered
        // within that call.
        DialogAnswerer answerer;
        EXPECT_FALSE(session.ValidateSession());
        EXPECT_EQ(answerer.dialogs, 1);
        EXPECT_EQ(answerer.title(), c.title);
        EXPECT_EQ(answerer.text, c.text);
    }
}

TEST_F(Validation, EachHostKindIsHeldToItsOwnMinimum)
{
    // Revit, AutoCAD and IFC minimums differ, so each kind shows which one
    // it is held to: refused just below its own, passing at it.
    auto version = [](int major, int minor, int build) {
        q4pb::Version v;
        v.set_major(major);
        v.set_minor(minor);
        v.set_build(build);
        return v;
    };
    struct Case {
        const char* kind;
        const char* plugin;
        const char* required;  // null: passes
    };
    // The versions are chosen so that a mix-up shows. AutoCAD 4.2.0 passes although Revit needs
    // 5.0.0, Revit 4.2.0 is refused although it would satisfy AutoCAD, and IFC4 passes at 3.0.7,
    // below both other minimums.
    const Case cases[] = {
        {"AUTOCAD", "4.1.9", "4.2.0"}, {"AUTOCAD", "4.2.0", nullptr}, {"IFC2X3", "3.0.6", "3.0.7"},
        {"IFC4", "3.0.7", nullptr},    {"REVIT", "5.0.0", nullptr},  {"REVIT", "4.2.0", "5.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.plugin);
        ModelExporterUI session(c.kind, c.plugin, folder, desktop->GetUser(), desktop->GetProjectId());
        PersistenceManager_SQL* manager = session.GetPersistenceManager();
        // All three minimums are set for every row, so comparing against the wrong one changes the
        // result or the version named in the message.
        ASSERT_TRUE(manager->SetRequiredRevitVersion(version(5, 0, 0)).success);
        ASSERT_TRUE(manager->SetRequiredAutoCADVersion(version(4, 2, 0)).success);
        ASSERT_TRUE(manager->SetRequiredIFCVersion(version(3, 0, 7)).success);
        DialogAnswerer answerer;
        EXPECT_EQ(session.ValidateSession(), c.required == nullptr);
        if (!c.required) {
            EXPECT_EQ(answerer.dialogs, 0);
            continue;
        }
        // %2 occurs twice and both places receive the required version, as one call to arg
        // replaces every occurrence of a marker.
        EXPECT_EQ(answerer.text, QStringLiteral("This plugin version (%1) is behind the minimum\nversion (%2) required by "
                                                "your Corvane session.\n\nYou must update this plugin to at least %2")
                                     .arg(c.plugin, c.required));
    }
}

TEST_F(Validation, PassingSessionWritesTheLogConfigurationOnce)
{
    PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Access, &WriteAccess::Create);
    g_grantWrite = true;
    // The path is joined without a separator, so CacheFolder has to end with one. The name is in
    // capitals although the first session is given "tester", which pins the conversion to upper
    // case.
    const QString config = folder + "logs/TESTER_logconfig";
    {
        ModelExporterUI session("tester", "1.600.0", folder, desktop->GetUser(), desktop->GetProjectId());
        SetRequired(session.GetPersistenceManager(), 2, 0, 0);  // 1.600.0 packs above 2.0.0
        DialogAnswerer answerer;
        EXPECT_TRUE(session.ValidateSession());
        EXPECT_EQ(answerer.dialogs, 0);
        // Shows that the installed module was really consulted, and that the project id is what
        // reaches it as the item id.
        EXPECT_EQ(WriteAccess::asked, desktop->GetProjectId());
        EXPECT_EQ(session.LogConfigurationPath(), config);
    }
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is opened without the Text flag, so this compares the stored bytes, including plain
    // \n line ends and the UTF-8 form of the log path.
    const QByteArray expected = "log4j.appender.q4File=org.apache.log4j.RollingFileAppender\n"
                                "log4j.appender.q4File.File=" + (folder + "logs/TESTER.log").toUtf8() + "\n"
                                "log4j.appender.q4File.MaxFileSize=1000KB\n"
                                "log4j.appender.q4File.MaxBackupIndex=10\n"
                                "log4j.appender.q4File.layout=org.apache.log4j.PatternLayout\n"
                                "log4j.appender.q4File.layout.ConversionPattern=%date %-6p %c{1} - %m%n\n"
                                "\n"
                                "###################\n"
                                "log4j.logger.TESTER=INFO, q4File\n"
                                "\n";
    EXPECT_EQ(file.readAll(), expected);
    file.close();

    // An existing configuration is not rewritten.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A marker that validation would never write itself, so any rewriting or appending by the
    // second session shows up.
    file.write("# kept\n");
    file.close();
    {
        ModelExporterUI session("TESTER", "2.0.0", folder, desktop->GetUser(), desktop->GetProjectId());
        DialogAnswerer answerer;
        EXPECT_TRUE(session.ValidateSession());
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "# kept\n");
}

// Write access is granted so that a refusal can't come from the access check. One row has a kind
// with path separators, which must not end up as a file path; the other has no logs folder to
// write to.
TEST_F(Validation, LogSetUpFailures)
{
    PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Access, &WriteAccess::Create);
    g_grantWrite = true;
    struct Case {
        const char* kind;
        bool removeLogs;
    } cases[] = {{"REVIT/../X", false}, {"TESTER", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The expected failure also requires that neither the constructor nor validation creates
        // the folder again.
        if (c.removeLogs)
            QDir(folder + "logs").removeRecursively();
        ModelExporterUI session(c.kind, "1.0.0", folder, desktop->GetUser(), desktop->GetProjectId());
        DialogAnswerer answerer;
        EXPECT_FALSE(session.ValidateSession());
        EXPECT_EQ(answerer.text, "Failed writing " + session.LogConfigurationPath());
        // A failed set-up must leave nothing behind: the folder is either missing or empty.
        EXPECT_FALSE(QDir(folder + "logs").exists() && !QDir(folder + "logs").isEmpty());
    }
}

TEST(ButtonDialog, GivesThePressedIndexOrMinusOne)
{
    ModelExporterUI session("TESTER", "1.0.0", QString(), User(), QUuid());
    // The value is both the instruction to the answerer and the expected result: 0 is "Yes", 1 is
    // "No", following the order of the labels, and -1 stands for no button chosen.
    for (int press : {0, 1, -1}) {
        DialogAnswerer answerer(press);
        EXPECT_EQ(session.ShowButtonDialog("Question", "Yes or no?", {"Yes", "No"}), press);
        EXPECT_EQ(answerer.title(), "Question");
        EXPECT_EQ(answerer.text, "Yes or no?");
    }
    EXPECT_EQ(ModelExporterUI::PackVersion(2, 3, 4), (2 << 16) | (3 << 8) | 4);
    // A minor number above 255 spills into the major bits. 1.600.0 packs to 65536 + 153600 =
    // 219136, while 2.0.0 packs to 131072, so the lower major version compares as newer.
    EXPECT_GT(ModelExporterUI::PackVersion(1, 600, 0), ModelExporterUI::PackVersion(2, 0, 0));
}
