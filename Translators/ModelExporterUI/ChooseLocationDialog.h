#pragma once

// Picks a place in the current project's tree of link groups and model
// streams: in mode 0 the link group that receives a new model stream, in
// mode 1 an existing model stream that a source file updates instead. Only
// places the user may write to can be picked (a stream needs write access
// itself as well as its group's); a model stream another file of this
// export is linked to cannot be picked again. After Accepted the
// chosen identifier is never null.

#include <QDialog>
#include <QHash>
#include <QString>
#include <QUuid>

class ExportModelsPanel;
class QDialogButtonBox;
class QLabel;
class QSpacerItem;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
namespace q4pb {
class ProjectSGLinkSet;
}

class ChooseLocationForm {
public:
    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);

    QVBoxLayout* verticalLayout = nullptr;
    QLabel* label_ChooseLocation = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QTreeWidget* treeWidget = nullptr;
    QSpacerItem* verticalSpacer_2 = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};

class ChooseLocationDialog : public QDialog {
    Q_OBJECT

public:
    enum Mode { NewLocation = 0, UpdateModelStream = 1 };

    // `title` is a source file path or "Multiple Files"; the heading shows
    // its last path component.
    ChooseLocationDialog(ExportModelsPanel* panel, const QString& title, int mode, QWidget* parent = nullptr);
    ~ChooseLocationDialog() override;

    // A link group in mode 0, a model stream in mode 1; null until one is
    // pressed.
    const QUuid& ChosenId() const { return chosen; }
    int Mode() const { return mode; }
    const ChooseLocationForm& Form() const { return ui; }

    static QString ReadOnlyGroupTip();
    static QString ReadOnlyStreamTip();

public slots:
    void slot_itemPressed(QTreeWidgetItem* item, int column);

private:
    QTreeWidgetItem* addGroup(const q4pb::ProjectSGLinkSet& group, const QHash<QUuid, QString>& linkedStreams);

    ExportModelsPanel* panel;
    int mode;
    QUuid chosen;
    ChooseLocationForm ui;
};

// The orange span of a name in a dialog heading; the name is shown
// literally (escaped), never read as markup.
QString HighlightedName(const QString& name);
// The file name of a path with '/' or '\\' separators.
QString LastPathComponent(const QString& path);
