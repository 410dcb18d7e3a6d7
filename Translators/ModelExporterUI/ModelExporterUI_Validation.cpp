// The checks the session makes before an export, and the question dialog
// and message boxes through which it tells the user.

#include "ModelExporterUI.h"

#include "AcceptButtonPressedDialog.h"
#include "AccessPersistence.h"
#include "HostWindow.h"
#include "KIVlog.h"
#include "PersistenceManagerItemInfo.h"
#include "PersistenceManager_SQL.h"

#include "Msg_Login.pb.h"

#include <QApplication>
#include <QMessageBox>

namespace {

QString VersionText(int major, int minor, int patch)
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

}  // namespace

// The host kind test is case-sensitive and looks for "IFC" anywhere in the text; a host kind
// without it, even an empty one, gives "Corvane Exporter".
QString ModelExporterUI::MessageTitle() const
{
    return QStringLiteral("Corvane ") +
           (hostKind.contains(QLatin1String("IFC")) ? QStringLiteral("Importer") : QStringLiteral("Exporter"));
}

// Each part gets its own byte, so 2.5.7 becomes 0x020507 = 132359 and 2.6.0 becomes 132608, and
// comparing the integers compares major, then minor, then patch. This order holds while minor and
// patch stay below 256: 1.0.256 and 1.1.0 both pack to 65792.
qint32 ModelExporterUI::PackVersion(int major, int minor, int patch)
{
    // Unsigned shifts, then the bits read as signed: the packing the stored
    // minimum versions were compared with, without signed overflow.
    const quint32 packed = (((quint32(major) << 8) | quint32(minor)) << 8) | quint32(patch);
    return qint32(packed);
}

// The cast yields null both when there is no application object and when it is a plain
// QCoreApplication, and widgets need a QApplication. The text that would have been shown goes to
// the log instead.
bool ModelExporterUI::CanShowDialog(const QString& what)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    KIVlog::log(KIVlog::General, KIVlog::Warning,
                QStringLiteral("No QApplication in this process: the dialog \"") + what +
                    QStringLiteral("\" is not shown and counts as dismissed."));
    return false;
}

// Blocks until the dialog closes. A result of -1 means the dialog was not shown, so callers must
// test for it before using the result as an index into `buttons`.
int ModelExporterUI::ShowButtonDialog(const QString& title, const QString& text, const QStringList& buttons)
{
    if (!CanShowDialog(title + QStringLiteral(": ") + text))
        return -1;
    AcceptButtonPressedDialog dialog(GetHostWindow(), title, text, buttons);
    dialog.exec();
    return dialog.PressedIndex();
}

// Stops at the first check that fails, so the user sees one message at a time. The order matters:
// the persistence manager is tested first because the version and access checks call through it,
// and logging is set up last, for a session that passed everything else.
bool ModelExporterUI::ValidateSession()
{
    const QString title = MessageTitle();
    // The answer is false whether or not the box could be shown, so a process without widgets is
    // refused in the same way, with the reason in the log.
    auto refuse = [&](const QString& text) {
        if (CanShowDialog(title + QStringLiteral(": ") + text))
            QMessageBox::information(GetHostWindow(), title, text);
        return false;
    };
    if (cacheFolder.isEmpty() || !persistenceManager)
        return refuse(QStringLiteral("No Corvane Cache selected") +
                      (cacheRefusal.isEmpty() ? QString() : QStringLiteral("\n\n") + cacheRefusal));
    if (user.userId.isNull())
        return refuse(QStringLiteral("No user logged into Corvane"));
    if (user.isReadOnly)
        return refuse(QStringLiteral("Access to the Corvane Model Plugin is not allowed as a Read-Only user."));

    q4pb::Version required;
    bool known = true;
    // The first match decides which minimum applies. TESTER and NAVIS hosts are held to the Revit
    // minimum, having none of their own here.
    if (hostKind.contains(QLatin1String("AUTOCAD")))
        required = persistenceManager->GetRequiredAutoCADVersion();
    else if (hostKind.contains(QLatin1String("REVIT")) || hostKind.contains(QLatin1String("TESTER")) ||
             hostKind.contains(QLatin1String("NAVIS")))
        required = persistenceManager->GetRequiredRevitVersion();
    else if (hostKind.contains(QLatin1String("IFC")))
        required = persistenceManager->GetRequiredIFCVersion();
    else
        known = false;
    const QString ok = QStringLiteral("OK");
    // A required major version of 0 counts as "not defined", so a host kind matched above can
    // still be refused here. The pressed button is ignored, since OK is the one choice.
    if (!known || required.major() == 0) {
        ShowButtonDialog(title,
                         QStringLiteral("Corvane does not have the required version of this plugin defined.\n\n") +
                             QStringLiteral("Please login to Corvane first and try again."),
                         {ok});
        return false;
    }
    // Equal versions pass: with 2.6.0 required, 2.5.7 is refused and 2.6.0 goes on.
    if (PackVersion(pluginMajor, pluginMinor, pluginPatch) < PackVersion(required.major(), required.minor(), required.build())) {
        const QString requiredText = VersionText(required.major(), required.minor(), required.build());
        ShowButtonDialog(title,
                         QStringLiteral("This plugin version (%1) is behind the minimum\nversion (%2) required by your "
                                        "Corvane session.")
                                 .arg(GetPluginVersionText(), requiredText) +
                             QStringLiteral("\n\nYou must update this plugin to at least ") + requiredText,
                         {ok});
        return false;
    }
    if (project.isNull())
        return refuse(QStringLiteral("No Corvane project selected"));

    // Without an access module nobody may write: the check fails closed.
    PersistenceManagerItemInfo item;
    // The item asked about is the project itself, hence the same id in both fields.
    item.type = 1;  // PROJECT
    item.id = project;
    item.project_id = project;
    AccessPersistence* access = persistenceManager->GetAccessPersistence();
    if (!access || !access->HasAccess_Write(user, item))
        return refuse(QStringLiteral("You do not have write access in your current Corvane project."));

    if (!SetUpLogging())
        return refuse(QStringLiteral("Failed writing ") + LogConfigurationPath() +
                      (logRefusal.isEmpty() ? QString() : QStringLiteral("\n\n") + logRefusal));
    return true;
}

QWidget* ModelExporterUI::GetHostWindow() const
{
    // Ownership stays with the holder; callers use the pointer as a dialog parent and must not
    // delete it.
    return hostWindow.get();
}
