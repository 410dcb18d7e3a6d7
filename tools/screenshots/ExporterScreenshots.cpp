// Screenshots of the exporter's dialogs on a fixture cache, for review:
//
//   exporter-screenshots [--out DIR] [--dump-resources DIR]
//
// export-panel.png: the export-models panel with every kind of row (new,
// new with a read-only previous version, existing, existing in a
// sub-project, conflict, shared fingerprint); export-panel-running.png: the
// same panel during an export with a running, a complete, a failed and a
// with-errors file. Then the dialogs over the same cache: sign-in.png,
// select-project.png, export-settings.png, resolve-conflict.png,
// choose-location.png (a new stream's group), choose-model-stream.png (a
// stream to update instead), button-dialog.png, and the configuration dialog
// of one file with registered and stored parameters on both of its tabs:
// config-options-parameters.png and config-options-advanced.png.
// --dump-resources writes the resource bundle's files
// under their resource paths. Run it through tools/screenshots.sh (under
// xvfb-run).

#include "AcceptButtonPressedDialog.h"
#include "ChooseLocationDialog.h"
#include "ConfigOptionsDialog.h"
#include "DrawableFactory.h"
#include "IdentifiersRequest.h"
#include "LoginDialog.h"
#include "ResolveConflictDialog.h"
#include "SelectProjectDialog.h"
#include "SettingsDialog.h"
#include "ExportModelsPanel.h"
#include "ExportModelsTableModel.h"
#include "ExportPanelFixture.h"
#include "ExporterResources.h"
#include "ModelExporterUI.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QPushButton>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

namespace {

bool Save(QWidget* widget, const QString& path)
{
    QCoreApplication::processEvents();
    const bool saved = widget->grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "FAILED to write", qPrintable(path));
    return saved;
}

// Shows the dialog, saves its picture and closes it.
bool Shot(QDialog& dialog, const QString& path)
{
    dialog.show();
    QCoreApplication::processEvents();
    const bool saved = Save(&dialog, path);
    dialog.close();
    return saved;
}

// A desktop that reports the user online at once.
struct OnlineDesktop : IdentifiersRequest {
    QUuid RemoteSessionId() const override { return QUuid(0x5e55, 0x1, 0x2, 0, 0, 0, 0, 0, 0, 0, 1); }
    void RequestOnline(QObject* receiver, std::function<void(bool, bool)> answer) override
    {
        QTimer::singleShot(0, receiver, [answer] { answer(true, true); });
    }
};

// The dialogs over the fixture's session and panel.
bool ShootDialogs(ExportPanelFixture::Fixture& fixture, ExportModelsPanel* panel, const QDir& folder)
{
    ModelExporterUI& session = *fixture.session;
    bool ok = true;
    {
        LoginDialog login(session.GetCacheFolder(), session.GetPersistenceManager(), panel);
        login.Form().lineEdit_UserName->setText(QStringLiteral("Ann Tester"));
        login.Form().lineEdit_Account->setText(QStringLiteral("acme"));
        ok = Shot(login, folder.filePath(QStringLiteral("sign-in.png"))) && ok;
    }
    {
        SelectProjectDialog choice(session.GetPersistenceManager(), session.GetUser(), panel);
        ok = Shot(choice, folder.filePath(QStringLiteral("select-project.png"))) && ok;
    }
    {
        session.SetIdentifiersRequest(std::make_unique<OnlineDesktop>());
        SettingsDialog settings(&session, 1, 3, panel);
        QCoreApplication::processEvents();
        ok = Shot(settings, folder.filePath(QStringLiteral("export-settings.png"))) && ok;
        session.SetIdentifiersRequest(nullptr);
    }
    {
        ExportFileRecord record = fixture.records.value(5);  // options.rvt, two candidate streams
        QList<PersistenceManagerItemInfo> candidates;
        for (const char* key : {"optionA", "optionB"}) {
            const ExportPanelFixture::Stream stream = fixture.streams.value(QString::fromLatin1(key));
            PersistenceManagerItemInfo item;
            item.id = stream.id;
            item.version = stream.version;
            item.created_by_name_string = fixture.user.name;
            item.timestamp = QDateTime(QDate(2026, 12, 1), QTime(9, 30), Qt::UTC);
            candidates << item;
        }
        ResolveConflictDialog conflict(panel, &record, candidates);
        ok = Shot(conflict, folder.filePath(QStringLiteral("resolve-conflict.png"))) && ok;
    }
    {
        ChooseLocationDialog location(panel, fixture.Path(QStringLiteral("new-wing.rvt")),
                                      ChooseLocationDialog::NewLocation, panel);
        ok = Shot(location, folder.filePath(QStringLiteral("choose-location.png"))) && ok;
        ChooseLocationDialog stream(panel, fixture.Path(QStringLiteral("tower.rvt")),
                                    ChooseLocationDialog::UpdateModelStream, panel);
        ok = Shot(stream, folder.filePath(QStringLiteral("choose-model-stream.png"))) && ok;
    }
    {
        // The tower file with the categories a host registers and a stored
        // choice of exported properties, tags and aliases.
        const ExportFileRecord* tower = panel->FindRecord(fixture.Path(QStringLiteral("tower.rvt")));
        ExportFileRecord record = tower ? *tower : ExportFileRecord();
        record.selectedPropertyCategories = {
            {QStringLiteral("Walls"),
             {QStringLiteral("Fire Rating"), QStringLiteral("Width"), QStringLiteral("Structural Usage"),
              QStringLiteral("Comments")}},
            {QStringLiteral("Doors"), {QStringLiteral("Frame Type"), QStringLiteral("Head Height")}},
            {QStringLiteral("Rooms"), {QStringLiteral("Area"), QStringLiteral("Occupancy")}}};
        ParameterWorkingSet stored;
        stored[QStringLiteral("Walls")][QStringLiteral("Fire Rating")] =
            ParameterWorkingSets::MakeSet(QStringLiteral("Fire Rating"), true, true, QStringLiteral("FireRating"));
        stored[QStringLiteral("Walls")][QStringLiteral("Width")] =
            ParameterWorkingSets::MakeSet(QStringLiteral("Width"), true, false, QString());
        stored[QStringLiteral("Rooms")][QStringLiteral("Occupancy")] =
            ParameterWorkingSets::MakeSet(QStringLiteral("Occupancy"), false, true, QString());
        ParameterWorkingSets::WriteParameterMaps(stored, record.exportSettings);
        record.exportSettings.mutable_model_offset()->set_x(12.5);
        record.exportSettings.mutable_model_rotation()->set_z(90);
        record.exportSettings.set_model_stream_name("Tower - Structure");
        ConfigOptionsDialog config(panel, &record, false, true);
        config.Form().checkBox_ShowUnselected->setChecked(true);
        config.expandAll();
        ok = Shot(config, folder.filePath(QStringLiteral("config-options-parameters.png"))) && ok;
        config.Form().tabWidget->setCurrentIndex(1);
        ok = Shot(config, folder.filePath(QStringLiteral("config-options-advanced.png"))) && ok;
    }
    {
        AcceptButtonPressedDialog question(
            panel, QStringLiteral("Corvane is not running"),
            QStringLiteral("Do you want to use your Corvane Cache in:\n\n") + session.GetCacheFolder() +
                QStringLiteral("\n\n(Press \"No\" to select another Corvane Cache folder.)\n"),
            {QStringLiteral("Yes"), QStringLiteral("No")});
        ok = Shot(question, folder.filePath(QStringLiteral("button-dialog.png"))) && ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Screenshots of the exporter's dialogs"));
    parser.addHelpOption();
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Folder of the screenshots."),
                                 QStringLiteral("DIR"), QStringLiteral("."));
    const QCommandLineOption dump(QStringLiteral("dump-resources"),
                                  QStringLiteral("Also write the resource bundle's files into DIR."),
                                  QStringLiteral("DIR"));
    parser.addOption(out);
    parser.addOption(dump);
    parser.process(app);

    DrawableFactory::SetInstance(new DrawableFactory);
    ModelExporterUI::ApplyLook();
    if (parser.isSet(dump)) {
        QStringList written;
        if (!ExporterResources::Dump(parser.value(dump), &written)) {
            std::fprintf(stderr, "writing the resources into %s failed\n", qPrintable(parser.value(dump)));
            return 1;
        }
        std::printf("wrote %d resource files into %s\n", int(written.size()), qPrintable(parser.value(dump)));
    }
    const QDir folder(parser.value(out));
    QDir().mkpath(folder.absolutePath());

    QTemporaryDir cache;
    QString error;
    auto fixture = ExportPanelFixture::Build(cache.path(), QStringLiteral("TESTER"), QStringLiteral("Campus"), &error);
    if (!fixture) {
        std::fprintf(stderr, "building the fixture cache failed: %s\n", qPrintable(error));
        return 1;
    }
    ModelExporterUI& session = *fixture->session;
    session.SetExportPanelFactory(&ModelExporterUI::MakeExportModelsPanel);
    session.CreateExportPanel(fixture->records);
    auto* panel = dynamic_cast<ExportModelsPanel*>(session.GetExportPanel());
    panel->resize(1154, 520);  // room for every row
    bool ok = true;

    // The rows as the user first sees them; then the sketch gets a location
    // (the dialog answered as a user would), only the rows that can be
    // exported stay checked, and Start is pressed.
    const QString sketch = fixture->Path(QStringLiteral("sketch.rvt"));
    QTimer::singleShot(0, panel, [&] {
        ok = Save(panel, folder.filePath(QStringLiteral("export-panel.png"))) && ok;
        QTimer::singleShot(0, panel, [] {
            auto* dialog = qobject_cast<ChooseLocationDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            const QList<QTreeWidgetItem*> level = dialog->Form().treeWidget->findItems(
                QStringLiteral("Level 1"), Qt::MatchExactly | Qt::MatchRecursive);
            dialog->slot_itemPressed(level.value(0), 0);
            dialog->accept();
        });
        if (QPushButton* location = panel->LocationButton(panel->RowOf(sketch)))
            emit location->pressed();
        for (int row = 0; row < panel->TableModel()->rowCount(); ++row)
            if (panel->RowsNeedingAction().contains(row))
                panel->TableModel()->item(row, ExportModelsPanel::Export)->setCheckState(Qt::Unchecked);
        emit panel->Form().pushButton_StartStop->pressed();
    });
    QList<ExportFileRecord> chosen;
    if (!session.RunExportPanel(chosen)) {
        std::fprintf(stderr, "the panel was closed instead of started\n");
        return 1;
    }
    const QString tower = fixture->Path(QStringLiteral("tower.rvt"));
    const QString annex = fixture->Path(QStringLiteral("annex.rvt"));
    const QString option = fixture->Path(QStringLiteral("option-a.rvt"));
    if (std::none_of(chosen.cbegin(), chosen.cend(), [&](const ExportFileRecord& r) { return r.path == sketch; })) {
        std::fprintf(stderr, "the sketch got no location and is not exported\n");
        return 1;
    }
    // The export reports its own outcome; the one with errors is exported
    // under another path and reported by hand.
    for (const ExportFileRecord& record : chosen) {
        if (record.path == annex) {
            fixture->Export(record, QStringLiteral("Shell"));
        } else if (record.path == option) {
            ExportFileRecord elsewhere = record;
            elsewhere.path = QStringLiteral("/elsewhere/option-a.rvt");
            session.ReportFileExported(option, fixture->Export(elsewhere, QStringLiteral("Slab")), true);
        }
    }
    // The sketch, one of the run, fails; the tower is still exporting.
    session.ReportFileFailed(sketch);
    session.updateProgressLabel(tower, QStringLiteral("Exporting meshes"));
    session.updateProgress(tower, 2, 5);
    ok = Save(panel, folder.filePath(QStringLiteral("export-panel-running.png"))) && ok;
    ok = ShootDialogs(*fixture, panel, folder) && ok;
    return ok ? 0 : 1;
}
