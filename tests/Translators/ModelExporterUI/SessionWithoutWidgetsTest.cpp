// The session in a host whose application object is a QCoreApplication:
// no widget can exist, so every dialog and message box of the start-up and
// of validateSession counts as dismissed, and a line says so in the
// session's log. Needs a fresh process (its own executable).

#include "DesktopConnection.h"
#include "ModelExporterUI.h"
#include "PersistenceManager_SQL.h"
#include "StandInDesktop.h"

#include "Msg_Login.pb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

TEST(SessionWithoutWidgets, DialogsCountAsDismissedAndAreLogged)
{
    if (QCoreApplication::instance())
        GTEST_SKIP() << "needs a process without a Qt application";
    static int argc = 1;
    static char name[] = "host";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* host = new QCoreApplication(argc, argv);
    (void)host;

    QTemporaryDir cache;
    StandInDesktop desktop(cache.path());
    const int port = desktop.Listen(0);
    ASSERT_GT(port, 0);
    desktop.SetProjectAnswer(QUuid());  // no current project: the project choice would ask
    DesktopSettings settings;
    settings.address = QUrl(QStringLiteral("http://localhost:%1").arg(port));
    {
        // An IFC host without a window would be asked for the files to import.
        ModelExporterUI session("IFC2X3", "1.0.0", settings);
        EXPECT_EQ(session.GetHostWindow(), nullptr);
        EXPECT_TRUE(session.GetIfcFiles().isEmpty());
        EXPECT_EQ(session.GetCacheFolder(), desktop.CacheFolder());
        EXPECT_TRUE(session.GetProject().isNull());
        EXPECT_EQ(session.ShowButtonDialog("Question", "Yes or no?", {"Yes", "No"}), -1);
        q4pb::Version required;
        required.set_major(1);
        ASSERT_TRUE(session.GetPersistenceManager()->SetRequiredIFCVersion(required).success);
        EXPECT_FALSE(session.ValidateSession());
        ASSERT_TRUE(session.SetUpLogging());  // the lines kept so far go to the log file
    }
    QFile file(desktop.CacheFolder() + "logs/IFC2X3.log");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    for (const char* dialog : {"Import IFC to Corvane", "Corvane Model: Select Project", "Question: Yes or no?",
                               "Corvane Importer: No Corvane project selected"})
        EXPECT_TRUE(log.contains(QByteArray("No QApplication in this process: the dialog \"") + dialog +
                                 "\" is not shown and counts as dismissed."))
            << dialog << "\n"
            << log.constData();
}
