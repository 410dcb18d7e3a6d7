/*
 * Plays the user of the export panel from a timer: it finds the panel among the application's
 * windows, gives rows a location where one is missing, then presses Start or Close. Begin() leaves
 * an intent, which a later step() consumes once the panel is ready for input. Buttons are pressed
 * through the event loop, so a location dialog opened by one step is answered by a later one, with
 * `locationAsked` linking the two. Whatever goes wrong is collected as text until TakeProblems()
 * fetches it.
 */
#include "PanelUser.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QUuid>

namespace {

// How long a panel may wait for the user while nothing was asked.
constexpr int kIdleMs = 30000;

}  // namespace

PanelUser::PanelUser()
{
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, &PanelUser::step);
    timer.start();
}

// Only a new start clears the results of the previous run; asking for Close leaves them readable.
// step() sets `intent` directly when it resumes a start, so that `rowsAsked` survives.
void PanelUser::Begin(Intent next)
{
    intent = next;
    if (next == Intent::Start) {
        rowsAsked.clear();
        outcomes.clear();
        picked.clear();
    }
}

// Hands over the problems and empties the list, so each is reported once.
QStringList PanelUser::TakeProblems()
{
    QStringList taken = problems;
    problems.clear();
    return taken;
}

// A location dialog counts as this user's own only between the press of a row's button and the
// answer; one opened otherwise does not.
bool PanelUser::Owns(const QWidget* modal) const
{
    if (!modal)
        return false;
    return modal->objectName() == QLatin1String("ExportModels") ||
           (locationAsked && modal->inherits("ChooseLocationDialog"));
}

QWidget* PanelUser::findPanel() const
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("ExportModels") && widget->isVisible())
            return widget;
    return nullptr;
}

void PanelUser::press(QWidget* button)
{
    // From the event loop, not from inside this step: the press may open a
    // dialog whose own loop must see this timer again.
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
}

void PanelUser::outcome(const QString& path, const QString& status)
{
    outcomes.insert(path, status);
}

void PanelUser::step()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->inherits("ChooseLocationDialog")) {
        if (locationAsked)
            answerLocation(modal);
        return;
    }
    QWidget* panel = findPanel();
    if (!panel)
        return;
    // The panel is known only as a QWidget, hence the connection by signal name. It is remembered
    // even when connecting fails, or the same problem would be added every 20 ms.
    if (connected != panel) {
        if (!connect(panel, SIGNAL(fileOutcome(QString, QString)), this, SLOT(outcome(QString, QString))))
            problems << QStringLiteral("the export panel has no fileOutcome signal");
        connected = panel;
    }
    // Another modal window blocks the panel. A requested location dialog may also not be open yet;
    // going on would find the row already asked and still empty, and give up.
    if ((modal && modal != panel) || locationAsked)
        return;
    auto* table = panel->findChild<QTableView*>(QStringLiteral("tableView"));
    auto* start = panel->findChild<QPushButton*>(QStringLiteral("pushButton_StartStop"));
    auto* close = panel->findChild<QPushButton*>(QStringLiteral("pushButton_Close"));
    if (!table || !table->model() || !start || !close) {
        if (intent != Intent::None)
            problems << QStringLiteral("the export panel lacks its table or its buttons");
        intent = Intent::None;
        return;
    }
    // The panel waits for the user while its table is enabled and it offers
    // Start.
    if (!table->isEnabled() || start->text() != QLatin1String("Start")) {
        idle.invalidate();
        return;
    }
    if (intent == Intent::None) {
        // The first idle step starts the clock, and any step that finds the panel busy resets it,
        // so only an unbroken wait of more than 30 seconds closes the panel.
        if (!idle.isValid())
            idle.start();
        else if (idle.elapsed() > kIdleMs) {
            problems << QStringLiteral("the panel waited for the user with nothing asked");
            idle.invalidate();
            press(close);
        }
        return;
    }
    idle.invalidate();
    const Intent now = intent;
    // Consumed before acting, so that the next step does not press again.
    intent = Intent::None;
    if (now == Intent::Close) {
        press(close);
        return;
    }

    const QAbstractItemModel* rows = table->model();
    int locationColumn = -1;
    for (int column = 0; column < rows->columnCount(); ++column)
        if (rows->headerData(column, Qt::Horizontal).toString().startsWith(QLatin1String("Location")))
            locationColumn = column;
    for (int row = 0; row < rows->rowCount() && locationColumn >= 0; ++row) {
        auto* button = qobject_cast<QPushButton*>(table->indexWidget(rows->index(row, locationColumn)));
        // An empty button text marks a row without a location.
        if (!button || !button->text().isEmpty())
            continue;  // a row that knows its place
        if (rowsAsked.contains(row) || !button->isEnabled()) {
            problems << QStringLiteral("row %1 still asks for a location").arg(row);
            press(close);
            return;
        }
        // One row is handled per step, and the intent is put back to continue. With rows 0 and 2
        // lacking a location, one step presses row 0, a later one row 2 after the first dialog is
        // answered, and another one Start.
        rowsAsked.insert(row);
        locationAsked = true;
        intent = Intent::Start;
        press(button);
        return;
    }
    if (!start->isEnabled()) {
        problems << QStringLiteral("Start stays disabled");
        press(close);
        return;
    }
    press(start);
}

void PanelUser::answerLocation(QWidget* modal)
{
    // Cleared first, so that step() goes on whether the dialog is accepted or rejected. After a
    // rejection the row is still empty but already in `rowsAsked`, so the next pass reports it and
    // closes the panel.
    locationAsked = false;
    auto* dialog = qobject_cast<QDialog*>(modal);
    auto* tree = modal->findChild<QTreeWidget*>(QStringLiteral("treeWidget"));
    auto* box = modal->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QTreeWidgetItem* group = nullptr;
    // Takes the first enabled item that carries a non-null id; items without one cannot be picked
    // as a group.
    for (QTreeWidgetItemIterator it(tree); tree && *it && !group; ++it)
        if (!(*it)->isDisabled() && !(*it)->data(0, Qt::UserRole).toUuid().isNull())
            group = *it;
    QPushButton* ok = box ? box->button(QDialogButtonBox::Ok) : nullptr;
    if (group && ok) {
        // Imitates a mouse press on the item; OK is tested only afterwards, once the dialog could
        // react to the choice.
        emit tree->itemPressed(group, 0);
        if (ok->isEnabled()) {
            picked << group->text(0);
            ok->click();
            return;
        }
    }
    problems << QStringLiteral("the location dialog offers no group to pick");
    if (dialog)
        dialog->reject();
}
