#pragma once

// A line edit that shows a grey, italic hint while it is empty and does not
// have the keyboard focus; the owner writes the hint text.

#include <QLineEdit>
#include <QString>

class LineEditWithInactiveText : public QLineEdit {
public:
    explicit LineEditWithInactiveText(QWidget* parent = nullptr);

    // Empty at construction.
    QString inactiveText;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The hint painting both line edits share: whether a hint is drawn now
// (text empty, no focus, a hint given), and painting the line edit with it.
bool ShowsInactiveText(const QLineEdit& edit, const QString& hint);
void PaintInactiveText(QLineEdit& edit, const QString& hint, bool show);
