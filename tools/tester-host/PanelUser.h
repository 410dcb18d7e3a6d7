#pragma once

// The user at the library's export-models panel ("ExportModels"), played by
// a timer on the host thread: it acts whenever the library processes events
// (the panel's own event loop, its nested dialogs, the progress calls).
//
// Asked to start, it gives every row whose location button still asks for
// a location (the button shows rich text only) one: it presses the button
// and, in the "ChooseLocationDialog" that opens, picks the first group that
// can be picked and presses OK. Then it presses "pushButton_StartStop".
// Asked to close, it presses "pushButton_Close". It records each file's
// outcome from the panel's fileOutcome(path, status) signal. A panel that
// waits for the user while nothing was asked is closed after a while (a
// problem), so a run never waits for a user who is not there.
//
// The tester links Qt but none of the library's classes: the panel and its
// dialogs are found through object names, class names and Qt's own types.
// Any other dialog is left to the tester's dialog watcher (Owns says which
// modal widgets are the user's business).

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

class QWidget;

class PanelUser : public QObject {
    Q_OBJECT

public:
    enum class Intent { None, Start, Close };

    PanelUser();

    // What to do at the panel the next time it waits for the user.
    void Begin(Intent intent);
    // Path -> status of every outcome since the last Begin(Start).
    const QHash<QString, QString>& Outcomes() const { return outcomes; }
    // The groups picked for new model streams since the last Begin(Start).
    const QStringList& PickedLocations() const { return picked; }
    // What went wrong at the panel since the last call; emptied by reading.
    QStringList TakeProblems();
    // Whether a modal widget is the panel or a dialog the user is answering.
    bool Owns(const QWidget* modal) const;

private slots:
    void step();
    void outcome(const QString& path, const QString& status);

private:
    QWidget* findPanel() const;
    void answerLocation(QWidget* dialog);
    void press(QWidget* button);

    QTimer timer;
    Intent intent = Intent::None;
    QElapsedTimer idle;  // how long the panel has waited with nothing asked
    QPointer<QObject> connected;  // the panel whose outcomes are recorded
    bool locationAsked = false;   // a location button was pressed, its dialog not answered yet
    QSet<int> rowsAsked;          // rows given a location in this run
    QHash<QString, QString> outcomes;
    QStringList picked;
    QStringList problems;
};
