#pragma once

// The configuration dialog's tests on the panel fixture cache: the host
// registers property categories for tower.rvt, new-wing.rvt and annex.rvt,
// and tower's stream is exported with stored settings that configure
// parameters (one in a category and one of a category the host no longer
// registers, an alias-only one) and the advanced fields, exactly as OK
// writes them. Helpers read the tree back as text.

#include "ConfigOptionsDialog.h"
#include "DialogTestSupport.h"
#include "ExportModelsPanel.h"
#include "ExportParametersFilterProxyModel.h"
#include "GuidHelper.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <functional>

namespace ConfigTest {

// "Category/Parameter: E T 'alias'" per configured set, in the set's
// order, joined by "; " (E and T only when set).
inline QString Describe(const ParameterWorkingSet& sets)
{
    QStringList lines;
    for (const auto& [category, parameters] : sets) {
        for (const auto& [name, set] : parameters) {
            if (set.param_key().empty())
                continue;
            QString line = category + QLatin1Char('/') + name + QLatin1Char(':');
            if (set.export_val())
                line += QStringLiteral(" E");
            if (set.create_tag())
                line += QStringLiteral(" T");
            if (set.has_alias())
                line += QStringLiteral(" '") + QString::fromStdString(set.alias()) + QLatin1Char('\'');
            lines << line;
        }
    }
    return lines.join(QStringLiteral("; "));
}

inline QString Describe(const q4pb::SceneGraphExportSettings& settings)
{
    ParameterWorkingSet sets;
    ParameterWorkingSets::MergeParameterMaps(sets, settings.parameter_map());
    return Describe(sets);
}

// What the view lists: "Category[+]" (+ when expanded) followed by
// "(name, name)" of its listed parameters, joined by " ".
inline QString Listed(const ConfigOptionsDialog& dialog)
{
    const QAbstractItemModel* proxy = dialog.ProxyModel();
    QTreeView* tree = dialog.Form().treeView_Parameters;
    QStringList parts;
    for (int row = 0; row < proxy->rowCount(); ++row) {
        const QModelIndex category = proxy->index(row, 0);
        QStringList names;
        for (int child = 0; child < proxy->rowCount(category); ++child)
            names << proxy->index(child, 0, category).data().toString();
        parts << category.data(ConfigOptionsDialog::kCategoryNameRole).toString() +
                     (tree->isExpanded(category) ? QStringLiteral("+") : QString()) + QLatin1Char('(') +
                     names.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return parts.join(QLatin1Char(' '));
}

// The source item of the parameter row `category`/`name` in `column`; null
// when there is none.
inline QStandardItem* FindParameter(const ConfigOptionsDialog& dialog, const QString& category, const QString& name,
                                    int column)
{
    QStandardItemModel* model = dialog.ParameterModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStandardItem* group = model->item(row, 0);
        if (group->data(ConfigOptionsDialog::kCategoryNameRole).toString() != category)
            continue;
        for (int child = 0; child < group->rowCount(); ++child)
            if (group->child(child, 0)->text() == name)
                return group->child(child, column);
    }
    return nullptr;
}

// The same, for a row the test goes on to change: a missing row fails the
// test and gives a stand-in item outside the tree.
inline QStandardItem* Item(const ConfigOptionsDialog& dialog, const QString& category, const QString& name,
                           int column)
{
    if (QStandardItem* item = FindParameter(dialog, category, name, column))
        return item;
    ADD_FAILURE() << "no parameter row " << category.toStdString() << "/" << name.toStdString();
    static QStandardItem standIn;
    return &standIn;
}

// Answers the next modal dialog of class T once it is shown; another
// dialog in its place is rejected, so the test does not hang.
template <typename T>
void WhenShown(QObject* context, std::function<void(T*)> answer, bool* answered = nullptr)
{
    QTimer::singleShot(0, context, [=] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (answered)
            *answered = dialog != nullptr;
        if (dialog)
            answer(dialog);
        else if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            if (!qobject_cast<ExportModelsPanel*>(other))  // the panel itself is shown modal
                other->reject();
    });
}

// Replaces the parameters file's dialogs for one test: every request is
// recorded and answered with the next name (empty: cancelled).
struct FileChooserStub {
    explicit FileChooserStub(QStringList answers = {}) : answers(std::move(answers))
    {
        ConfigOptionsDialog::SetParametersFileChooser([this](const ConfigOptionsDialog::FileRequest& request) {
            requests.push_back(request);
            return this->answers.isEmpty() ? QString() : this->answers.takeFirst();
        });
    }
    ~FileChooserStub() { ConfigOptionsDialog::SetParametersFileChooser({}); }

    QStringList answers;
    std::vector<ConfigOptionsDialog::FileRequest> requests;
};

struct ConfigDialogTest : ::testing::Test {
    void SetUp() override
    {
        QString error;
        fixture = ExportPanelFixture::Build(directory.path(), QStringLiteral("TESTER"), QStringLiteral("Campus"),
                                            &error, &StoredSettings);
        ASSERT_TRUE(fixture) << error.toStdString();
        towerPath = fixture->Path(QStringLiteral("tower.rvt"));
        for (ExportFileRecord& record : fixture->records) {
            const QString file = QFileInfo(record.path).fileName();
            if (file == QLatin1String("tower.rvt") || file == QLatin1String("new-wing.rvt")) {
                record.selectedPropertyCategories.insert(
                    QStringLiteral("Walls"),
                    {QStringLiteral("Fire Rating"), QStringLiteral("Width"), QStringLiteral("Comments")});
                record.selectedPropertyCategories.insert(
                    QStringLiteral("Doors"), {QStringLiteral("Frame Type"), QStringLiteral("Head Height")});
                record.selectedPropertyCategories.insert(QStringLiteral("Rooms"), {QStringLiteral("Area")});
            } else if (file == QLatin1String("annex.rvt")) {
                record.selectedPropertyCategories.insert(QStringLiteral("Roofs"), {QStringLiteral("Slope")});
                record.selectedPropertyCategories.insert(QStringLiteral("Walls"), {QStringLiteral("Finish")});
            }
        }
    }

    // Tower's stream is configured as OK writes it; Option B's stream has
    // a transform and a name of its own.
    static void StoredSettings(const QString& key, q4pb::SceneGraphExportSettings& s)
    {
        if (key == QLatin1String("optionB")) {
            setVector(s.mutable_model_offset(), 7, 8, 9);
            s.set_model_scale(4);
            s.set_model_stream_name("Option B Stored");
            return;
        }
        if (key != QLatin1String("tower"))
            return;
        s.set_export_parameters(q4pb::SceneGraphExportSettings::CUSTOM);
        addSet(s, "Doors", ParameterWorkingSets::MakeSet(QStringLiteral("Head Height"), false, false,
                                                           QStringLiteral("HH")));
        addSet(s, "Old Category", ParameterWorkingSets::MakeSet(QStringLiteral("Old Param"), true, false, {}));
        addSet(s, "Walls", ParameterWorkingSets::MakeSet(QStringLiteral("Fire Rating"), true, true,
                                                           QStringLiteral("FR")));
        addSet(s, "Walls", ParameterWorkingSets::MakeSet(QStringLiteral("Legacy Param"), false, true, {}));
        setVector(s.mutable_model_offset(), 1.5, -2.25, 3);
        setVector(s.mutable_model_rotation(), 0, 0, 45);
        s.set_model_scale(2);
        s.set_model_stream_name("Tower Renamed");
        s.set_export_acad_lines(true);
        s.set_export_object_ids_tags(true);
    }

    static void addSet(q4pb::SceneGraphExportSettings& settings, const char* category, const q4pb::ParameterSet& set)
    {
        q4pb::ParameterMap* map = nullptr;
        for (q4pb::ParameterMap& existing : *settings.mutable_parameter_map())
            if (existing.category_name() == category)
                map = &existing;
        if (!map) {
            map = settings.add_parameter_map();
            map->set_category_name(category);
        }
        map->add_param_set()->CopyFrom(set);
    }
    static void setVector(q4pb::Vector3* v, double x, double y, double z)
    {
        v->set_x(x);
        v->set_y(y);
        v->set_z(z);
    }

    // The panel over the fixture's records, for the fixture's session or,
    // for another host kind, for a session of that kind on the same cache.
    ExportModelsPanel* openPanel(const QString& hostKind = QStringLiteral("TESTER"))
    {
        ModelExporterUI* session = fixture->session.get();
        if (hostKind != session->GetHostKind()) {
            otherSession = std::make_unique<ModelExporterUI>(hostKind, QStringLiteral("3.10.7"), fixture->cacheFolder,
                                                             fixture->user, fixture->project);
            session = otherSession.get();
        }
        session->SetExportPanelFactory(&ModelExporterUI::MakeExportModelsPanel);
        session->CreateExportPanel(fixture->records);
        panel = dynamic_cast<ExportModelsPanel*>(session->GetExportPanel());
        EXPECT_NE(panel, nullptr);
        return panel;
    }
    // A copy of the panel's record of the file.
    ExportFileRecord recordOf(const QString& fileName) const
    {
        const ExportFileRecord* record = panel->FindRecord(fixture->Path(fileName));
        return record ? *record : ExportFileRecord();
    }

    QTemporaryDir directory;
    std::unique_ptr<ExportPanelFixture::Fixture> fixture;
    std::unique_ptr<ModelExporterUI> otherSession;
    ExportModelsPanel* panel = nullptr;
    QString towerPath;
};

}  // namespace ConfigTest
