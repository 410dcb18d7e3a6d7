#pragma once

// Configures how one source file, or several at once, is exported: on the
// "Parameters" tab which host properties become exported properties, which
// become tags and under which alias (also saved to and read from export
// parameters files); on the "Advanced" tab the model transform (scale,
// rotation, translation), the model stream's name, a different model stream
// to update, line export and object-id tags.
//
// The panel runs it modally on a working copy of a record; OK writes the
// parameter maps, the units override and the advanced settings into that
// copy, and the panel reads LinkedModelStream() afterwards. Cancel writes
// nothing, and a link chosen before it is dropped with the dialog.
//
// For drivers: the file dialogs of the parameters file are reached through
// one replaceable chooser (SetParametersFileChooser), and a failed read or
// write is reported in a warning box parented to the dialog.

#include "ParameterWorkingSet.h"

#include <QDialog>
#include <QModelIndexList>
#include <QString>
#include <QUuid>

#include <functional>

class ExportFileRecord;
class ExportModelsPanel;
class ExportParametersFilterProxyModel;
class CheckItemDelegate;
class LineEditWithClear;
class LineEditWithInactiveText;
class ModelExporterUI;
class ParameterItemDelegate;
class TagAliasItemDelegate;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QSpacerItem;
class QStandardItem;
class QStandardItemModel;
class QTabWidget;
class QTreeView;
class QVBoxLayout;
class QWidget;

class ConfigOptionsForm {
public:
    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);

    QVBoxLayout* verticalLayout_3 = nullptr;
    QLabel* label_ConfiguringModel = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QTabWidget* tabWidget = nullptr;

    QWidget* tab_Parameters = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QSpacerItem* verticalSpacer_2 = nullptr;
    QGroupBox* groupBox_BasicTags_ACAD = nullptr;
    QGridLayout* gridLayout_4 = nullptr;
    QGroupBox* groupBox_BasicTags_Revit = nullptr;
    QGridLayout* gridLayout_5 = nullptr;
    LineEditWithClear* lineEdit_Search = nullptr;
    QTreeView* treeView_Parameters = nullptr;
    QFrame* frame_2 = nullptr;
    QHBoxLayout* horizontalLayout_4 = nullptr;
    QCheckBox* checkBox_ShowUnselected = nullptr;
    QSpacerItem* horizontalSpacer_4 = nullptr;
    QPushButton* pushButton_ImportParameters = nullptr;
    QPushButton* pushButton_ExportParameters = nullptr;

    QWidget* tab_Advanced = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QGroupBox* groupBox_OverrideUnits = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QComboBox* comboBox_OverrideUnits = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QLabel* label = nullptr;
    QGroupBox* groupBox_Scale = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QDoubleSpinBox* doubleSpinBox_Scale = nullptr;
    QSpacerItem* horizontalSpacer_2 = nullptr;
    QGroupBox* groupBox_Rotate = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QLabel* label_Z2 = nullptr;
    QDoubleSpinBox* doubleSpinBox_RotateZ = nullptr;
    QCheckBox* checkBox_YupToZup = nullptr;
    QSpacerItem* horizontalSpacer_3 = nullptr;
    QGroupBox* groupBox_Translate = nullptr;
    QHBoxLayout* horizontalLayout_5 = nullptr;
    QLabel* label_X = nullptr;
    QDoubleSpinBox* doubleSpinBox_TranslateX = nullptr;
    QLabel* label_Y = nullptr;
    QDoubleSpinBox* doubleSpinBox_TranslateY = nullptr;
    QLabel* label_Z = nullptr;
    QDoubleSpinBox* doubleSpinBox_TranslateZ = nullptr;
    QSpacerItem* horizontalSpacer_5 = nullptr;
    QFrame* frame = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QLabel* label_Rename = nullptr;
    LineEditWithInactiveText* lineEdit_Rename = nullptr;
    QSpacerItem* horizontalSpacer_6 = nullptr;
    QLabel* label_Link = nullptr;
    QPushButton* pushButton_Link = nullptr;
    QCheckBox* checkBox_IncludeLines = nullptr;
    QCheckBox* checkBox_TagObjectIds = nullptr;
    QSpacerItem* verticalSpacer_3 = nullptr;

    QDialogButtonBox* buttonBox = nullptr;

    // The basic-tag labels, row by row.
    QList<QLabel*> acadTagLabels;
    QList<QLabel*> revitTagLabels;
};

class ConfigOptionsDialog : public QDialog {
    Q_OBJECT

public:
    // The tree's columns.
    enum Column { ParameterName = 0, ExportProperty = 1, CreateTag = 2, TagAlias = 3 };
    // Category rows carry their bare name under this role.
    static constexpr int kCategoryNameRole = Qt::UserRole + 1;

    // `record` is written by OK only; `multipleFiles` when several files are
    // configured at once (rename and link are then disabled),
    // `unitOverrideAllowed` when they all have the same, non-empty units.
    ConfigOptionsDialog(ExportModelsPanel* panel, ExportFileRecord* record, bool multipleFiles,
                        bool unitOverrideAllowed);
    ~ConfigOptionsDialog() override;

    // The model stream chosen with "Choose different model..."; null when
    // none was chosen.
    const QUuid& LinkedModelStream() const { return linkedModelStream; }

    const ConfigOptionsForm& Form() const { return ui; }
    QStandardItemModel* ParameterModel() const { return model; }
    ExportParametersFilterProxyModel* ProxyModel() const { return proxy; }
    QMenu* ContextMenu() const { return contextMenu; }
    QString SearchText() const;
    bool ShowsUnselected() const;

    // The tree's configured parameters as OK stores them: for every
    // category, the parameters with a checked box or a non-empty alias.
    ParameterWorkingSet CollectParameters() const;
    // Replaces the tree by the working set: configured sets checked and
    // filled, their categories expanded.
    void BuildTree(const ParameterWorkingSet& workingSet);

    // The file dialogs of the parameters file: which one, its parent, title,
    // filter and starting name (export only). The answer is the chosen file
    // name, empty when cancelled.
    struct FileRequest {
        enum Kind { Save, Open } kind;
        QWidget* parent;
        QString title;
        QString filter;
        QString start;
    };
    using FileChooser = std::function<QString(const FileRequest&)>;
    // Replaces the standard file dialogs process-wide; an empty chooser
    // restores them.
    static void SetParametersFileChooser(FileChooser chooser);
    // Where the next export starts: the last file this process exported to.
    static QString LastExportFile();

signals:
    // The rows to select again once the model and the view have settled,
    // as indexes of the parameter model (mapped through the proxy when the
    // queued call arrives).
    void signal_selectIndices(QModelIndexList indexes);

public slots:
    void linkToDifferentModel();
    void acceptConfig();
    void slot_ShowUnselectedToggled(bool checked);
    void slot_itemChanged(QStandardItem* item);
    void importParameters();
    void exportParameters();
    void slot_selectIndices(QModelIndexList indexes);
    void showContextMenu(const QPoint& point);
    void expandAll();
    void collapseAll();

private:
    void loadParameterTree();
    void loadAdvancedTab(const ExportFileRecord& from);
    void warn(const QString& title, const QString& text);
    QString hostKind() const;

    ConfigOptionsForm ui;
    ExportModelsPanel* panel;
    ModelExporterUI* session;
    ExportFileRecord* record;
    QUuid linkedModelStream;
    bool unitOverrideAllowed;
    QStandardItemModel* model = nullptr;
    ExportParametersFilterProxyModel* proxy = nullptr;
    ParameterItemDelegate* parameterDelegate = nullptr;
    CheckItemDelegate* checkDelegate = nullptr;
    TagAliasItemDelegate* aliasDelegate = nullptr;
    QMenu* contextMenu = nullptr;
};
