#pragma once

// A push button whose label is rich text, drawn centred over the ordinary
// button (frame and plain text). With empty HTML it is a plain push button.
// The location and conflict buttons of the export-models panel.
//
// Its size hint is wide enough for the whole label. Given less room, the
// label (rich or plain) loses its start to an ellipsis, so that its end
// (the asterisk of a row that needs action, the last groups of a location)
// stays visible.

#include <QPushButton>
#include <QTextDocument>

#include <memory>

class QStyleOptionButton;

class HtmlTextPushButton : public QPushButton {
    Q_OBJECT

public:
    // No parent and no plain text: placing it in a table gives it its parent.
    explicit HtmlTextPushButton(const QString& html = QString());
    ~HtmlTextPushButton() override;

    // Sets both the HTML text and the document; empty HTML clears both.
    void SetHtml(const QString& html);
    const QString& Html() const { return htmlText; }
    const QTextDocument& Document() const { return document; }

    QSize sizeHint() const override;
    // The label as drawn at the button's current width, as plain text: the
    // HTML's text when there is HTML, else the button's text, its start
    // replaced by "…" when the whole does not fit.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The style's label area of the button at its current size.
    QRect labelRect(const QStyleOptionButton& option) const;
    // The plain text (mnemonic markers resolved) elided to `width`, with
    // '&' doubled again for drawing.
    QString fittedText(const QString& text, int width) const;
    // The document as drawn in `width`: the HTML itself, or a copy whose
    // start is cut and replaced by "…".
    const QTextDocument& fittedDocument(int width) const;

    QString htmlText;
    QTextDocument document;
    // The shortened copy and the width it was made for.
    mutable std::unique_ptr<QTextDocument> shortened;
    mutable int shortenedFor = -1;
};
