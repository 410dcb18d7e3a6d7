#pragma once

// The search field: a line edit with a clear button at its right end, a
// magnifying glass at its left, the grey hint "Search" while empty and
// unfocused, and timedTextChanged once the text has stopped changing for
// 750 ms (textChanged still comes at every change).

#include <QLineEdit>
#include <QString>

class QTimer;
class QToolButton;

class LineEditWithClear : public QLineEdit {
    Q_OBJECT

public:
    static constexpr int kChangeDelayMs = 750;

    explicit LineEditWithClear(QWidget* parent = nullptr);
    ~LineEditWithClear() override;

    QToolButton* ClearButton() const { return clearButton; }
    QToolButton* SearchButton() const { return searchButton; }
    const QString& InactiveText() const { return inactiveText; }
    QTimer* ChangeTimer() const { return changeTimer; }

signals:
    void timedTextChanged(const QString& text);

public slots:
    void updateCloseButton(const QString& text);
    void resetChangeTimer(const QString& text);
    void slot_timeout();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* clearButton;
    QToolButton* searchButton;
    QString inactiveText;
    QString pendingText;
    QTimer* changeTimer;
};
