#pragma once

// A push button whose label is rich text, drawn centred over the ordinary
// button (frame and plain text). With empty HTML it is a plain push button.
// The location and conflict buttons of the export-models panel.

#include <QPushButton>
#include <QTextDocument>

class HtmlTextPushButton : public QPushButton {
    Q_OBJECT

public:
    // No parent and no plain text: placing it in a table gives it its parent.
    explicit HtmlTextPushButton(const QString& html = QString());
    ~HtmlTextPushButton() override = default;

    // Sets both the HTML text and the document; empty HTML clears both.
    void SetHtml(const QString& html);
    const QString& Html() const { return htmlText; }
    const QTextDocument& Document() const { return document; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString htmlText;
    QTextDocument document;
};
