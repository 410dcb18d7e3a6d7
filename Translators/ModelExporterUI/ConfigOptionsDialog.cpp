/*
 * Edits one export record: its parameters by category on one tab, and scale, rotation,
 * translation, naming and other options on the second. The record is read while the dialog is
 * built and written only in acceptConfig, so Cancel leaves it as it was. A ParameterWorkingSet
 * carries parameters in and out: loadParameterTree and importParameters pass one to BuildTree, and
 * CollectParameters makes one for acceptConfig and exportParameters. The view shows the model
 * through a sorting and filtering proxy, so indexes must be mapped when they pass between view and
 * model.
 */
#include "ConfigOptionsDialog.h"

#include "DialogFormParts.h"

#include "CheckItemDelegate.h"
#include "ChooseLocationDialog.h"
#include "ExportFileRecord.h"
#include "ExportModelsPanel.h"
#include "ExportParametersFile.h"
#include "ExportParametersFilterProxyModel.h"
#include "LineEditWithClear.h"
#include "LineEditWithInactiveText.h"
#include "ModelExporterUI.h"
#include "ParameterItemDelegate.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraph.pb.h"
#include "SceneGraphPersistence.h"
#include "TagAliasItemDelegate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaType>
#include <QPushButton>
#include <QSaveFile>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString kFilter = QStringLiteral("(*.ine)");

ConfigOptionsDialog::FileChooser& Chooser()
{
    static ConfigOptionsDialog::FileChooser chooser;
    return chooser;
}

QString& LastExport()
{
    static QString last;
    return last;
}

QString StandardFileDialog(const ConfigOptionsDialog::FileRequest& request)
{
    if (request.kind == ConfigOptionsDialog::FileRequest::Save)
        return QFileDialog::getSaveFileName(request.parent, request.title, request.start, request.filter);
    // The open dialog is given no start path; only the save dialog uses request.start.
    return QFileDialog::getOpenFileName(request.parent, request.title, QString(), request.filter);
}

QString ChooseFile(const ConfigOptionsDialog::FileRequest& request)
{
    // A chooser set through SetParametersFileChooser takes the place of the standard dialogs.
    // Callers treat an empty name as a cancelled choice.
    return Chooser() ? Chooser()(request) : StandardFileDialog(request);
}

template <typename T>
T* Make(QWidget* parent, const char* name)
{
    auto* widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QHBoxLayout* Row(QWidget* parent, const char* name)
{
    // Creating the layout with the widget as its parent installs it there, so the widget must not
    // have a layout yet.
    auto* layout = new QHBoxLayout(parent);
    layout->setObjectName(QString::fromLatin1(name));
    return layout;
}

QSpacerItem* Stretch()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// A row of the Advanced tab: the widgets, then a stretch.
QHBoxLayout* FillRow(QWidget* parent, const char* name, std::initializer_list<QWidget*> widgets, QSpacerItem*& stretch)
{
    QHBoxLayout* row = Row(parent, name);
    for (QWidget* widget : widgets)
        row->addWidget(widget);
    // The spacer goes back through the reference so that the form can keep a pointer to it; at the
    // end of the row it takes up the spare width.
    stretch = Stretch();
    row->addItem(stretch);
    return row;
}

QDoubleSpinBox* SpinBox(QWidget* parent, const char* name, int decimals, double minimum, double maximum)
{
    auto* box = Make<QDoubleSpinBox>(parent, name);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // Decimals come before the range because the box rounds its limits to the decimals in force.
    // Later values are rounded and clamped too: with 6 decimals and a range of 0 to 1000,
    // 1.23456789 becomes 1.234568 and 2500 becomes 1000.
    box->setDecimals(decimals);
    box->setRange(minimum, maximum);
    return box;
}

QLabel* AxisLabel(QWidget* parent, const char* name)
{
    auto* label = Make<QLabel>(parent, name);
    label->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    return label;
}

// The basic-tag box: a bold header row and a row of examples, shown as
// plain text (the examples are written in angle brackets).
QGroupBox* BasicTagsBox(QWidget* parent, const char* name, const char* gridName, QGridLayout*& grid, int columns,
                        QList<QLabel*>& labels)
{
    auto* box = Make<QGroupBox>(parent, name);
    grid = new QGridLayout(box);
    grid->setObjectName(QString::fromLatin1(gridName));
    // Labels are appended row by row, so a cell's label is at row * columns + column. With 4
    // columns the second example is at 1 * 4 + 1 = 5, and SetTexts depends on this order.
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < columns; ++column) {
            auto* label = new QLabel(box);
            label->setObjectName(QStringLiteral("%1_%2_%3").arg(QLatin1String(name)).arg(row).arg(column));
            label->setTextFormat(Qt::PlainText);
            if (row == 0)
                label->setFont(DialogFormParts::BoldFont());
            grid->addWidget(label, row, column);
            labels << label;
        }
    }
    return box;
}

void SetTexts(const QList<QLabel*>& labels, const QStringList& texts)
{
    // Texts go to labels by position, and the shorter list ends the loop. Callers must give all
    // the headers first, then the examples in the same column order.
    for (int i = 0; i < labels.size() && i < texts.size(); ++i)
        labels[i]->setText(texts[i]);
}

// Stored values are read from the cache: anything that is not a number
// shows the field's default instead.
double Finite(double value, double fallback)
{
    // Catches NaN and both infinities: a NaN scale shows as 1 and a NaN offset as 0. Finite values
    // beyond a field's range pass through and are clamped by the spin box.
    return std::isfinite(value) ? value : fallback;
}

void SetVector(q4pb::Vector3* vector, double x, double y, double z)
{
    vector->set_x(x);
    vector->set_y(y);
    vector->set_z(z);
}

}  // namespace

// --- form ------------------------------------------------------------------

void ConfigOptionsForm::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("ConfigOptionsDialog"));
    dialog->resize(700, 685);
    dialog->setMinimumSize(QSize(700, 0));
    verticalLayout_3 = new QVBoxLayout(dialog);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));

    label_ConfiguringModel = DialogFormParts::BoldLabel(dialog, "label_ConfiguringModel");
    label_ConfiguringModel->setTextFormat(Qt::RichText);
    verticalLayout_3->addWidget(label_ConfiguringModel);
    verticalSpacer = new QSpacerItem(20, 15, QSizePolicy::Minimum, QSizePolicy::Fixed);
    verticalLayout_3->addItem(verticalSpacer);

    tabWidget = Make<QTabWidget>(dialog, "tabWidget");

    // The Parameters tab.
    tab_Parameters = Make<QWidget>(nullptr, "tab_Parameters");
    verticalLayout = new QVBoxLayout(tab_Parameters);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalSpacer_2 = new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed);
    verticalLayout->addItem(verticalSpacer_2);
    groupBox_BasicTags_ACAD =
        BasicTagsBox(tab_Parameters, "groupBox_BasicTags_ACAD", "gridLayout_4", gridLayout_4, 4, acadTagLabels);
    verticalLayout->addWidget(groupBox_BasicTags_ACAD);
    groupBox_BasicTags_Revit =
        BasicTagsBox(tab_Parameters, "groupBox_BasicTags_Revit", "gridLayout_5", gridLayout_5, 6, revitTagLabels);
    verticalLayout->addWidget(groupBox_BasicTags_Revit);
    lineEdit_Search = Make<LineEditWithClear>(tab_Parameters, "lineEdit_Search");
    verticalLayout->addWidget(lineEdit_Search);

    treeView_Parameters = Make<QTreeView>(tab_Parameters, "treeView_Parameters");
    treeView_Parameters->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                         QAbstractItemView::EditKeyPressed);
    treeView_Parameters->setDropIndicatorShown(false);
    treeView_Parameters->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treeView_Parameters->setTextElideMode(Qt::ElideNone);
    treeView_Parameters->setSortingEnabled(true);
    treeView_Parameters->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    treeView_Parameters->header()->setStretchLastSection(true);
    treeView_Parameters->header()->setDefaultAlignment(Qt::AlignCenter);
    treeView_Parameters->setContextMenuPolicy(Qt::CustomContextMenu);
    verticalLayout->addWidget(treeView_Parameters);

    frame_2 = Make<QFrame>(tab_Parameters, "frame_2");
    frame_2->setFrameShape(QFrame::StyledPanel);
    frame_2->setFrameShadow(QFrame::Raised);
    horizontalLayout_4 = Row(frame_2, "horizontalLayout_4");
    checkBox_ShowUnselected = Make<QCheckBox>(frame_2, "checkBox_ShowUnselected");
    horizontalLayout_4->addWidget(checkBox_ShowUnselected);
    horizontalSpacer_4 = Stretch();
    horizontalLayout_4->addItem(horizontalSpacer_4);
    pushButton_ImportParameters = Make<QPushButton>(frame_2, "pushButton_ImportParameters");
    pushButton_ExportParameters = Make<QPushButton>(frame_2, "pushButton_ExportParameters");
    for (QPushButton* button : {pushButton_ImportParameters, pushButton_ExportParameters}) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        horizontalLayout_4->addWidget(button);
    }
    verticalLayout->addWidget(frame_2);
    // The page was made without a parent; addTab hands it to the tab widget. Its title stays empty
    // until retranslateUi sets it.
    tabWidget->addTab(tab_Parameters, QString());

    // The Advanced tab.
    tab_Advanced = Make<QWidget>(nullptr, "tab_Advanced");
    verticalLayout_2 = new QVBoxLayout(tab_Advanced);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));

    groupBox_OverrideUnits = Make<QGroupBox>(tab_Advanced, "groupBox_OverrideUnits");
    comboBox_OverrideUnits = Make<QComboBox>(groupBox_OverrideUnits, "comboBox_OverrideUnits");
    horizontalLayout = FillRow(groupBox_OverrideUnits, "horizontalLayout", {comboBox_OverrideUnits}, horizontalSpacer);
    verticalLayout_2->addWidget(groupBox_OverrideUnits);

    label = Make<QLabel>(tab_Advanced, "label");
    verticalLayout_2->addWidget(label);

    groupBox_Scale = Make<QGroupBox>(tab_Advanced, "groupBox_Scale");
    doubleSpinBox_Scale = SpinBox(groupBox_Scale, "doubleSpinBox_Scale", 6, 0, 1000);
    doubleSpinBox_Scale->setValue(1);
    horizontalLayout_2 = FillRow(groupBox_Scale, "horizontalLayout_2", {doubleSpinBox_Scale}, horizontalSpacer_2);
    verticalLayout_2->addWidget(groupBox_Scale);

    groupBox_Rotate = Make<QGroupBox>(tab_Advanced, "groupBox_Rotate");
    label_Z2 = AxisLabel(groupBox_Rotate, "label_Z2");
    doubleSpinBox_RotateZ = SpinBox(groupBox_Rotate, "doubleSpinBox_RotateZ", 8, -360, 360);
    checkBox_YupToZup = Make<QCheckBox>(groupBox_Rotate, "checkBox_YupToZup");
    horizontalLayout_3 = FillRow(groupBox_Rotate, "horizontalLayout_3", {label_Z2, doubleSpinBox_RotateZ, checkBox_YupToZup},
                                 horizontalSpacer_3);
    verticalLayout_2->addWidget(groupBox_Rotate);

    groupBox_Translate = Make<QGroupBox>(tab_Advanced, "groupBox_Translate");
    const double far = 999999999;
    label_X = AxisLabel(groupBox_Translate, "label_X");
    doubleSpinBox_TranslateX = SpinBox(groupBox_Translate, "doubleSpinBox_TranslateX", 9, -far, far);
    label_Y = AxisLabel(groupBox_Translate, "label_Y");
    doubleSpinBox_TranslateY = SpinBox(groupBox_Translate, "doubleSpinBox_TranslateY", 9, -far, far);
    label_Z = AxisLabel(groupBox_Translate, "label_Z");
    doubleSpinBox_TranslateZ = SpinBox(groupBox_Translate, "doubleSpinBox_TranslateZ", 9, -far, far);
    horizontalLayout_5 = FillRow(groupBox_Translate, "horizontalLayout_5",
                                 {label_X, doubleSpinBox_TranslateX, label_Y, doubleSpinBox_TranslateY, label_Z,
                                  doubleSpinBox_TranslateZ},
                                 horizontalSpacer_5);
    verticalLayout_2->addWidget(groupBox_Translate);

    frame = Make<QFrame>(tab_Advanced, "frame");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    gridLayout_2 = new QGridLayout(frame);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    label_Rename = Make<QLabel>(frame, "label_Rename");
    lineEdit_Rename = Make<LineEditWithInactiveText>(frame, "lineEdit_Rename");
    horizontalSpacer_6 = Stretch();
    label_Link = Make<QLabel>(frame, "label_Link");
    pushButton_Link = Make<QPushButton>(frame, "pushButton_Link");
    checkBox_IncludeLines = Make<QCheckBox>(frame, "checkBox_IncludeLines");
    gridLayout_2->addWidget(label_Rename, 0, 0);
    gridLayout_2->addWidget(lineEdit_Rename, 0, 1);
    gridLayout_2->addItem(horizontalSpacer_6, 0, 2);
    gridLayout_2->addWidget(label_Link, 1, 0);
    gridLayout_2->addWidget(pushButton_Link, 1, 1);
    gridLayout_2->addWidget(checkBox_IncludeLines, 2, 0, 1, 2);
    verticalLayout_2->addWidget(frame);

    checkBox_TagObjectIds = Make<QCheckBox>(tab_Advanced, "checkBox_TagObjectIds");
    verticalLayout_2->addWidget(checkBox_TagObjectIds);
    verticalSpacer_3 = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout_2->addItem(verticalSpacer_3);
    tabWidget->addTab(tab_Advanced, QString());

    verticalLayout_3->addWidget(tabWidget);
    buttonBox = DialogFormParts::OkCancelBox(dialog);
    verticalLayout_3->addWidget(buttonBox);

    // Has to follow the creation of all widgets and both addTab calls, because it writes into them
    // and finds each tab by its page.
    retranslateUi(dialog);
    tabWidget->setCurrentIndex(0);
}

void ConfigOptionsForm::retranslateUi(QDialog* dialog)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("ConfigOptionsDialog", text); };
    dialog->setWindowTitle(tr("Corvane Exporter"));
    // Sets the bare heading, to which the dialog's constructor appends the file name. Running this
    // method again later would drop that name and also reset the window title.
    label_ConfiguringModel->setText(tr("Configuring Model Stream:   "));
    const QString basicTags = tr("Basic Tags (included in every export)");
    groupBox_BasicTags_ACAD->setTitle(basicTags);
    SetTexts(acadTagLabels, {tr("Model"), tr("ACAD Block"), tr("ACAD Layer"), tr("ACAD Material"), tr("<model name>"),
                             tr("<block names>"), tr("<layer names>"), tr("<material names>")});
    groupBox_BasicTags_Revit->setTitle(basicTags);
    SetTexts(revitTagLabels,
             {tr("Model"), tr("Tag_Level"), tr("Tag_PhysicalType"), tr("Revit_Family_Type"), tr("Revit_Function"),
              tr("Material Name - CAD"), tr("<model name>"), tr("<level names>"), tr("Window, Floor, Door, etc..."),
              tr("<Family Instance names>"), tr("<Walls and Floors>"), tr("<face material names>")});
    checkBox_ShowUnselected->setText(tr("Show Unselected"));
    pushButton_ImportParameters->setText(tr("Import Parameters"));
    pushButton_ExportParameters->setText(tr("Export Parameters"));
    tabWidget->setTabText(tabWidget->indexOf(tab_Parameters), tr("Parameters"));
    groupBox_OverrideUnits->setTitle(tr("Override Native Units"));
    label->setText(tr("Scale is applied first, followed by Rotation, then Translate."));
    groupBox_Scale->setTitle(tr("Scale Factor"));
    groupBox_Rotate->setTitle(tr("Rotate (degrees)"));
    label_Z2->setText(tr("Z"));
    checkBox_YupToZup->setText(tr("Convert Y-up to Z-up (Rotates about X +90 degrees)"));
    groupBox_Translate->setTitle(tr("Translate / Move (meters)"));
    label_X->setText(tr("X"));
    label_Y->setText(tr("Y"));
    label_Z->setText(tr("Z"));
    label_Rename->setText(tr("Rename Model Stream:"));
    label_Link->setText(tr("Link to a different Model Stream?"));
    pushButton_Link->setText(tr("Choose different model..."));
    checkBox_IncludeLines->setText(tr("Include Lines in Export"));
    checkBox_TagObjectIds->setText(tr("Export Corvane Object IDs as Tags"));
    tabWidget->setTabText(tabWidget->indexOf(tab_Advanced), tr("Advanced"));
}

// --- dialog ----------------------------------------------------------------

ConfigOptionsDialog::ConfigOptionsDialog(ExportModelsPanel* panel, ExportFileRecord* record, bool multipleFiles,
                                         bool unitOverrideAllowed)
    : QDialog(panel, Qt::WindowTitleHint),
      panel(panel),
      session(panel ? panel->Session() : nullptr),
      record(record),
      unitOverrideAllowed(unitOverrideAllowed)
{
    // signal_selectIndices is connected as a queued connection, and Qt can store its argument for
    // later delivery only if the type is registered under this name. The static makes the
    // registration run once.
    static const int registered = qRegisterMetaType<QModelIndexList>("QModelIndexList");
    (void)registered;

    ui.setupUi(this);
    const QString host = hostKind();
    if (host.contains(QLatin1String("IFC")))
        setWindowTitle(tr("Corvane Importer"));
    // The path is read only for a single file, but the record must be valid in both cases: the
    // loads below dereference it.
    ui.label_ConfiguringModel->setText(
        ui.label_ConfiguringModel->text() +
        HighlightedName(multipleFiles ? tr("Multiple Files") : LastPathComponent(record->path)));

    // Both boxes start hidden and at most one is shown. REVIT must match the host kind exactly,
    // while AUTOCAD may be a part of it; with any other host neither box appears.
    ui.groupBox_BasicTags_ACAD->hide();
    ui.groupBox_BasicTags_Revit->hide();
    if (host == QLatin1String("REVIT"))
        ui.groupBox_BasicTags_Revit->show();
    else if (host.contains(QLatin1String("AUTOCAD")))
        ui.groupBox_BasicTags_ACAD->show();

    model = new QStandardItemModel(this);
    model->setHorizontalHeaderLabels({QStringLiteral("Parameter Name    "), QStringLiteral("Export Property    "),
                                      QStringLiteral("Create Tag    "), QStringLiteral("Tag Alias Name   ")});
    proxy = new ExportParametersFilterProxyModel(this, this);
    proxy->setSourceModel(model);
    proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    QTreeView* tree = ui.treeView_Parameters;
    tree->setModel(proxy);
    tree->header()->setSortIndicator(ParameterName, Qt::AscendingOrder);
    tree->header()->setSortIndicatorShown(true);
    parameterDelegate = new ParameterItemDelegate(this);
    checkDelegate = new CheckItemDelegate(this);
    aliasDelegate = new TagAliasItemDelegate(proxy, this);
    tree->setItemDelegateForColumn(ParameterName, parameterDelegate);
    tree->setItemDelegateForColumn(ExportProperty, checkDelegate);
    tree->setItemDelegateForColumn(CreateTag, checkDelegate);
    tree->setItemDelegateForColumn(TagAlias, aliasDelegate);

    // The model, proxy and view have to be joined before this call, as BuildTree expands
    // categories through the proxy. The slots are connected further down, so filling the widgets
    // does not run them.
    loadParameterTree();
    loadAdvancedTab(*record);

    const QString boldGroup = QStringLiteral("QGroupBox { font-weight: bold; } ");
    for (QGroupBox* group : {ui.groupBox_Scale, ui.groupBox_Rotate, ui.groupBox_Translate})
        group->setStyleSheet(boldGroup);
    ui.comboBox_OverrideUnits->setStyleSheet(
        QStringLiteral("QComboBox { selection-background-color: rgb(225,150,0); }"));

    connect(model, &QStandardItemModel::itemChanged, this, &ConfigOptionsDialog::slot_itemChanged);
    connect(ui.checkBox_ShowUnselected, &QCheckBox::toggled, this, &ConfigOptionsDialog::slot_ShowUnselectedToggled);
    // Qt calls the slots in the order they were connected: the filter changes first, then
    // expandAll opens the categories that are left, so that matches inside them are visible.
    connect(ui.lineEdit_Search, &QLineEdit::textChanged, proxy, &QSortFilterProxyModel::setFilterFixedString);
    connect(ui.lineEdit_Search, &QLineEdit::textChanged, tree, &QTreeView::expandAll);
    connect(ui.pushButton_ImportParameters, &QPushButton::pressed, this, &ConfigOptionsDialog::importParameters);
    connect(ui.pushButton_ExportParameters, &QPushButton::pressed, this, &ConfigOptionsDialog::exportParameters);
    // Renaming and linking concern a single model stream, so both controls are switched off when
    // the dialog stands for several files.
    if (multipleFiles) {
        ui.lineEdit_Rename->setEnabled(false);
        ui.pushButton_Link->setEnabled(false);
    } else {
        connect(ui.pushButton_Link, &QPushButton::pressed, this, &ConfigOptionsDialog::linkToDifferentModel);
    }
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &ConfigOptionsDialog::acceptConfig);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Queued, so the selection is restored from the event loop, after the view has finished with
    // the click or key that changed the item.
    connect(this, &ConfigOptionsDialog::signal_selectIndices, this, &ConfigOptionsDialog::slot_selectIndices,
            Qt::QueuedConnection);
    connect(tree, &QWidget::customContextMenuRequested, this, &ConfigOptionsDialog::showContextMenu);

    contextMenu = new QMenu(this);
    contextMenu->setObjectName(QStringLiteral("contextMenu"));
    connect(contextMenu->addAction(tr("Expand All")), &QAction::triggered, this, &ConfigOptionsDialog::expandAll);
    connect(contextMenu->addAction(tr("Collapse All")), &QAction::triggered, this,
            &ConfigOptionsDialog::collapseAll);

    QComboBox* units = ui.comboBox_OverrideUnits;
    units->addItems(ModelExporterUI::GetUnitNames());
    units->setCurrentIndex(-1);
    units->setEditable(false);
    units->setEnabled(false);
    if (unitOverrideAllowed) {
        // An override already on the record comes before its own units. The combo is not editable,
        // so setCurrentText selects a listed name and changes nothing for an unlisted one.
        const QString given = record->unitsOverride.isEmpty() ? record->units : record->unitsOverride;
        units->setCurrentText(ModelExporterUI::NormalizeUnitName(given));
        units->setEnabled(true);
    }
    units->hide();
    ui.groupBox_OverrideUnits->hide();
}

ConfigOptionsDialog::~ConfigOptionsDialog()
{
    // Detaches the view while the model is still alive. The model is a child of the dialog and is
    // deleted only after this body, in the base class destructors.
    ui.treeView_Parameters->setModel(nullptr);
}

QString ConfigOptionsDialog::hostKind() const
{
    return session ? session->GetHostKind() : QString();
}

QString ConfigOptionsDialog::SearchText() const
{
    return ui.lineEdit_Search ? ui.lineEdit_Search->text() : QString();
}

bool ConfigOptionsDialog::ShowsUnselected() const
{
    return ui.checkBox_ShowUnselected && ui.checkBox_ShowUnselected->isChecked();
}

void ConfigOptionsDialog::SetParametersFileChooser(FileChooser chooser)
{
    // The chooser is shared by all dialogs in the process and stays until it is replaced; setting
    // an empty one brings the standard dialogs back.
    Chooser() = std::move(chooser);
}

QString ConfigOptionsDialog::LastExportFile()
{
    return LastExport();
}

// --- the parameter tree -----------------------------------------------------

void ConfigOptionsDialog::loadParameterTree()
{
    const q4pb::SceneGraphExportSettings& settings = record->exportSettings;
    // The record's property categories supply the parameters on offer, and the stored maps are
    // then merged into them, so the tree is built once from both.
    ParameterWorkingSet workingSet = ParameterWorkingSets::FromCategories(record->selectedPropertyCategories);
    ParameterWorkingSets::MergeParameterMaps(workingSet, settings.parameter_map());
    BuildTree(workingSet);
    // Show Unselected starts checked only when no map holds a parameter: maps with 0 and 3 entries
    // leave it unchecked. At construction its toggled signal is not connected yet, so the proxy
    // has to be refiltered by hand.
    bool anyStored = false;
    for (const q4pb::ParameterMap& map : settings.parameter_map())
        anyStored = anyStored || map.param_set_size() > 0;
    ui.checkBox_ShowUnselected->setChecked(!anyStored);
    proxy->Refilter();
}

void ConfigOptionsDialog::BuildTree(const ParameterWorkingSet& workingSet)
{
    // The whole tree is replaced. Ticks and aliases that are not in the working set are gone after
    // this call.
    model->removeRows(0, model->rowCount());
    QList<QStandardItem*> expanded;
    for (const auto& [category, sets] : workingSet) {
        // The shown name is padded with spaces, so the true name is kept under its own role.
        // CollectParameters must read that role, or the padding would end up in the stored
        // category.
        auto* name = new QStandardItem(category + QStringLiteral("        "));
        name->setData(category, kCategoryNameRole);
        name->setEditable(false);
        QList<QStandardItem*> row{name};
        // The category's remaining cells are disabled fillers without a check state, so there is
        // nothing in them to tick or edit.
        for (int column = ExportProperty; column <= TagAlias; ++column) {
            auto* empty = new QStandardItem();
            empty->setEditable(false);
            empty->setEnabled(false);
            row << empty;
        }
        bool configured = false;
        for (const auto& [parameter, set] : sets) {
            auto* key = new QStandardItem(parameter);
            key->setEditable(false);
            auto* exportBox = new QStandardItem();
            auto* tagBox = new QStandardItem();
            for (QStandardItem* box : {exportBox, tagBox}) {
                box->setCheckable(true);
                box->setEditable(false);
                box->setCheckState(Qt::Unchecked);
            }
            auto* alias = new QStandardItem();
            alias->setEditable(true);
            // An empty key marks a parameter that is on offer but has no stored settings: it stays
            // unticked without an alias, and does not cause its category to be expanded.
            if (!set.param_key().empty()) {
                configured = true;
                if (set.export_val())
                    exportBox->setCheckState(Qt::Checked);
                if (set.create_tag())
                    tagBox->setCheckState(Qt::Checked);
                if (set.has_alias())
                    alias->setText(QString::fromStdString(set.alias()));
            }
            name->appendRow({key, exportBox, tagBox, alias});
        }
        // The category joins the model only after its children are complete. Items outside a model
        // emit no itemChanged, so the ticks set above do not reach slot_itemChanged, even on an
        // import when that slot is connected.
        model->appendRow(row);
        if (configured)
            expanded << name;
    }
    // The view works with proxy indexes. A category that the filter hides maps to an invalid
    // index, and expanding that does nothing.
    for (QStandardItem* category : expanded)
        ui.treeView_Parameters->expand(proxy->mapFromSource(category->index()));
    resize(width() + 1, height());
}

ParameterWorkingSet ConfigOptionsDialog::CollectParameters() const
{
    ParameterWorkingSet collected;
    // Walks the source model, not the proxy, so parameters hidden by the search or by Show
    // Unselected are collected as well.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QStandardItem* category = model->item(row, ParameterName);
        const QString categoryName = category->data(kCategoryNameRole).toString();
        for (int child = 0; child < category->rowCount(); ++child) {
            const QString name = category->child(child, ParameterName)->text();
            const bool exportValue = category->child(child, ExportProperty)->checkState() == Qt::Checked;
            const bool createTag = category->child(child, CreateTag)->checkState() == Qt::Checked;
            const QString alias = category->child(child, TagAlias)->data(Qt::EditRole).toString();
            // The entry for a category is created by its first configured parameter, so a category
            // without one is absent from the result.
            if (ParameterWorkingSets::IsConfigured(exportValue, createTag, alias))
                collected[categoryName][name] = ParameterWorkingSets::MakeSet(name, exportValue, createTag, alias);
        }
    }
    return collected;
}

void ConfigOptionsDialog::slot_ShowUnselectedToggled(bool)
{
    proxy->Refilter();
}

void ConfigOptionsDialog::slot_itemChanged(QStandardItem* item)
{
    if (!item)
        return;
    const int column = item->column();
    if (column == TagAlias) {
        // The alias is stored without outer spaces, so "  Wall " becomes "Wall". Signals are
        // blocked during setText because it would otherwise call this slot again.
        const QString trimmed = item->text().trimmed();
        if (trimmed != item->text()) {
            const bool blocked = model->blockSignals(true);
            item->setText(trimmed);
            model->blockSignals(blocked);
        }
        return;
    }
    if (column != ExportProperty && column != CreateTag)
        return;

    // Applies one tick to several rows. With three parameter rows selected, ticking Create Tag in
    // one sets it in all three and leaves their Export Property boxes alone. selectedRows returns
    // only fully selected rows, and the parent test drops the category rows.
    QItemSelectionModel* selection = ui.treeView_Parameters->selectionModel();
    QList<QStandardItem*> selected;
    for (const QModelIndex& index : selection->selectedRows(column))
        if (index.parent().isValid())
            selected << model->itemFromIndex(proxy->mapToSource(index));
    // A box ticked outside the selection changes only its own row.
    if (!selected.contains(item))
        return;
    // Without the block, each setCheckState would call this slot again for every selected row.
    const bool blocked = model->blockSignals(true);
    for (QStandardItem* other : selected)
        other->setCheckState(item->checkState());
    model->blockSignals(blocked);
    // The others changed while the model was silent: filter them again so
    // that the list and the view show their new state.
    if (!ShowsUnselected() && SearchText().isEmpty())
        proxy->Refilter();
    ui.treeView_Parameters->viewport()->update();

    // Source indexes are sent because the proxy may sort or filter the rows differently by the
    // time the queued slot runs.
    QModelIndexList rows;
    for (const QModelIndex& index : selection->selectedRows())
        rows << proxy->mapToSource(index);
    emit signal_selectIndices(rows);
}

void ConfigOptionsDialog::slot_selectIndices(QModelIndexList indexes)
{
    QItemSelectionModel* selection = ui.treeView_Parameters->selectionModel();
    // With the signals blocked nothing tells the view that the selection changed, which is why the
    // viewport is repainted by hand below.
    const bool blocked = selection->blockSignals(true);
    for (const QModelIndex& index : indexes) {
        // The proxy can map only indexes of its own source model; this also drops invalid indexes,
        // whose model is null.
        if (index.model() != model)
            continue;
        const QModelIndex shown = proxy->mapFromSource(index);
        if (shown.isValid())
            selection->select(shown, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    selection->blockSignals(blocked);
    ui.treeView_Parameters->viewport()->update();
}

void ConfigOptionsDialog::showContextMenu(const QPoint& point)
{
    // For an item view the requested point is in viewport coordinates, so it is the viewport, not
    // the tree, that maps it to the screen.
    contextMenu->popup(ui.treeView_Parameters->viewport()->mapToGlobal(point));
}

void ConfigOptionsDialog::expandAll()
{
    ui.treeView_Parameters->expandAll();
}

void ConfigOptionsDialog::collapseAll()
{
    ui.treeView_Parameters->collapseAll();
}

// --- the Advanced tab -------------------------------------------------------

void ConfigOptionsDialog::loadAdvancedTab(const ExportFileRecord& from)
{
    // Reads from the record passed in, which is either the dialog's own or the temporary one made
    // by linkToDifferentModel. It must therefore take nothing from the member record.
    const q4pb::SceneGraphExportSettings& settings = from.exportSettings;
    const QString host = hostKind();
    ui.doubleSpinBox_TranslateX->setValue(Finite(settings.model_offset().x(), 0));
    ui.doubleSpinBox_TranslateY->setValue(Finite(settings.model_offset().y(), 0));
    ui.doubleSpinBox_TranslateZ->setValue(Finite(settings.model_offset().z(), 0));
    ui.doubleSpinBox_RotateZ->setValue(Finite(settings.model_rotation().z(), 0));
    // A hidden box still counts on OK. Outside NAVIS hosts the Y-up box stays unchecked, so
    // acceptConfig stores an X rotation of 0; with NAVIS the hidden lines box is still loaded
    // below and so keeps its stored value.
    if (!host.contains(QLatin1String("NAVIS"))) {
        ui.checkBox_YupToZup->hide();
    } else {
        ui.checkBox_YupToZup->setChecked(settings.model_rotation().x() == 90);
        ui.checkBox_IncludeLines->hide();
    }
    ui.doubleSpinBox_Scale->setValue(Finite(settings.model_scale(), 1));
    if (host.contains(QLatin1String("IFC")))
        ui.checkBox_IncludeLines->hide();
    else
        ui.checkBox_IncludeLines->setChecked(settings.export_acad_lines());
    ui.checkBox_TagObjectIds->setChecked(settings.export_object_ids_tags());

    const QString name = QString::fromStdString(settings.model_stream_name());
    ui.lineEdit_Rename->setText(name);
    // The hint shows which name applies while the field is empty: the stored name if there is one,
    // the file name for a first export, otherwise the name saved with the previous version. If
    // that look-up fails, or there is no session or store, the hint stays empty.
    QString hint = name;
    if (name.isEmpty()) {
        if (from.previousVersionId.isNull()) {
            hint = LastPathComponent(from.path);
        } else if (PersistenceManager_SQL* manager = session ? session->GetPersistenceManager() : nullptr) {
            q4pb::SceneGraphInfo info;
            SceneGraphPersistence* store = manager->GetSceneGraphPersistence();
            if (store &&
                store->LoadSceneGraphInfo(from.modelStreamId, from.previousVersionId, info, session->GetUser().firmId)
                    .success)
                hint = QString::fromStdString(info.name());
        }
    }
    // The member is assigned directly, so the repaint has to be requested here.
    ui.lineEdit_Rename->inactiveText = hint;
    ui.lineEdit_Rename->update();
}

void ConfigOptionsDialog::linkToDifferentModel()
{
    if (!panel)
        return;
    ChooseLocationDialog choice(panel, record->path, ChooseLocationDialog::UpdateModelStream, this);
    if (choice.exec() != QDialog::Accepted || choice.ChosenId().isNull())
        return;
    // Only the dialog remembers the new stream at this point; the record keeps its own identifier.
    linkedModelStream = choice.ChosenId();
    const QString location = panel->LocationPath(linkedModelStream);
    // The button shows the last part of the location: "A/B/C" gives "C". Without a slash
    // lastIndexOf returns -1, and mid(0) keeps the whole text.
    ui.pushButton_Link->setText(ExportModelsPanel::ButtonText(location.mid(location.lastIndexOf(QLatin1Char('/')) + 1)));

    // A temporary record carries the chosen stream and its latest version, so the settings can be
    // loaded for that stream without changing the real record. Only the Advanced tab is refilled;
    // the parameter tree keeps the user's ticks.
    ExportFileRecord linked;
    linked.path = record->path;
    linked.modelStreamId = linkedModelStream;
    linked.previousVersionId = panel->LatestModelStreamVersion(linkedModelStream);
    panel->LoadPreviousExportSettings(linked);
    loadAdvancedTab(linked);
}

// --- OK ----------------------------------------------------------------------

void ConfigOptionsDialog::acceptConfig()
{
    q4pb::SceneGraphExportSettings& settings = record->exportSettings;
    ParameterWorkingSets::WriteParameterMaps(CollectParameters(), settings);

    // A choice equal to the file's own units, once normalised, is stored as no override. When
    // overrides are not allowed, the value on the record is left alone.
    if (unitOverrideAllowed) {
        const QString chosen = ui.comboBox_OverrideUnits->currentText();
        if (chosen == ModelExporterUI::NormalizeUnitName(record->units))
            record->unitsOverride.clear();
        else
            record->unitsOverride = chosen;
    }

    SetVector(settings.mutable_model_offset(), ui.doubleSpinBox_TranslateX->value(),
              ui.doubleSpinBox_TranslateY->value(), ui.doubleSpinBox_TranslateZ->value());
    // The Y-up choice is stored as an X rotation of exactly 90 or 0, which is the value
    // loadAdvancedTab compares with to set the box again.
    SetVector(settings.mutable_model_rotation(), ui.checkBox_YupToZup->isChecked() ? 90 : 0, 0,
              ui.doubleSpinBox_RotateZ->value());
    settings.set_model_scale(ui.doubleSpinBox_Scale->value());
    // An empty field does not erase a stored name; that name stays in the settings.
    if (!ui.lineEdit_Rename->text().isEmpty())
        settings.set_model_stream_name(ui.lineEdit_Rename->text().toStdString());
    settings.set_export_acad_lines(ui.checkBox_IncludeLines->isChecked());
    settings.set_export_object_ids_tags(ui.checkBox_TagObjectIds->isChecked());
    // Comes last, so the record is complete by the time exec() returns to the caller.
    accept();
}

// --- the parameters file -----------------------------------------------------

void ConfigOptionsDialog::warn(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    // The text holds a file path and a system or parser message; plain text keeps angle brackets
    // in them from being read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ConfigOptionsDialog::exportParameters()
{
    const QString title = tr("Export Parameters");
    const QString name = ChooseFile({FileRequest::Save, this, title, kFilter, LastExport()});
    if (name.isEmpty())
        return;
    const QString shown = QDir::toNativeSeparators(name);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // export leaves an existing parameters file as it was.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) {
        warn(title, tr("The parameters file \"%1\" could not be written:\n%2").arg(shown, file.errorString()));
        return;
    }
    const QByteArray text = ExportParametersFile::Write(CollectParameters());
    // A short write counts as a failure too, and then commit() is not called.
    if (file.write(text) != text.size() || !file.commit()) {
        // The reason is copied first because cancelWriting puts its own message in its place.
        const QString reason = file.errorString();
        file.cancelWriting();
        warn(title, tr("The parameters file \"%1\" could not be written:\n%2").arg(shown, reason));
        return;
    }
    // Set only after a successful commit, so a failed or cancelled export does not change where
    // the next save dialog starts.
    LastExport() = name;
}

void ConfigOptionsDialog::importParameters()
{
    const QString title = tr("Import Parameters");
    const QString name = ChooseFile({FileRequest::Open, this, title, kFilter, QString()});
    if (name.isEmpty())
        return;
    const QString shown = QDir::toNativeSeparators(name);
    const QFileInfo info(name);
    QFile file(name);
    QString failure;
    // A missing file passes this test and the size test, as its size is 0, and then fails in
    // open(), which supplies the system's own message. A directory is caught here.
    if (info.exists() && !info.isFile())
        failure = tr("it is not a regular file");
    else if (info.size() > ExportParametersFile::kMaxFileBytes)
        failure = tr("it is larger than %1 bytes").arg(ExportParametersFile::kMaxFileBytes);
    else if (!file.open(QIODevice::ReadOnly))
        failure = file.errorString();
    if (!failure.isEmpty()) {
        warn(title, tr("The parameters file \"%1\" could not be read:\n%2").arg(shown, failure));
        return;
    }
    // Reads one byte more than the limit, so a file that grew after the size test is noticed
    // instead of being cut off in silence.
    const QByteArray bytes = file.read(ExportParametersFile::kMaxFileBytes + 1);
    file.close();
    if (bytes.size() > ExportParametersFile::kMaxFileBytes) {
        warn(title, tr("The parameters file \"%1\" could not be read:\n%2")
                        .arg(shown, tr("it is larger than %1 bytes").arg(ExportParametersFile::kMaxFileBytes)));
        return;
    }

    // Starts from the record's categories, not from the ticks now in the tree. If reading fails,
    // the partly filled set is dropped and the tree stays as it is; if it succeeds, BuildTree
    // replaces the tree, and the record still changes only on OK.
    ParameterWorkingSet workingSet = ParameterWorkingSets::FromCategories(record->selectedPropertyCategories);
    if (!ExportParametersFile::Read(bytes, workingSet, &failure)) {
        warn(title, tr("The parameters file \"%1\" is not well-formed XML:\n%2").arg(shown, failure));
        return;
    }
    BuildTree(workingSet);
}
