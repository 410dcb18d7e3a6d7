#include "HtmlTextPushButton.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

// The text a button shows for its text: "&&" is one '&', a single '&' marks
// the mnemonic and is not shown.
QString ShownLabel(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text.at(i);
    }
    return shown;
}

qreal DocumentWidth(const QTextDocument& document)
{
    return document.documentLayout()->documentSize().width();
}

}  // namespace

HtmlTextPushButton::HtmlTextPushButton(const QString& html) : QPushButton(nullptr)
{
    SetHtml(html);
}

HtmlTextPushButton::~HtmlTextPushButton() = default;

void HtmlTextPushButton::SetHtml(const QString& html)
{
    htmlText = html;
    document.setHtml(html);
    shortened.reset();
    shortenedFor = -1;
    updateGeometry();
    update();
}

QRect HtmlTextPushButton::labelRect(const QStyleOptionButton& option) const
{
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
}

QSize HtmlTextPushButton::sizeHint() const
{
    QSize hint = QPushButton::sizeHint();
    if (htmlText.isEmpty())
        return hint;
    // The style's frame around the label, measured on a button of any width.
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = QRect(0, 0, 1000, hint.height());
    const int frame = option.rect.width() - labelRect(option).width();
    hint.setWidth(std::max(hint.width(), int(std::ceil(DocumentWidth(document))) + frame));
    return hint;
}

QString HtmlTextPushButton::fittedText(const QString& text, int width) const
{
    const QString shown = ShownLabel(text);
    const QString elided = fontMetrics().elidedText(shown, Qt::ElideLeft, std::max(0, width));
    if (elided == shown)
        return text;
    return QString(elided).replace(QLatin1Char('&'), QLatin1String("&&"));
}

const QTextDocument& HtmlTextPushButton::fittedDocument(int width) const
{
    if (DocumentWidth(document) <= width)
        return document;
    if (shortened && shortenedFor == width)
        return *shortened;
    // The characters without the closing paragraph separator; the last one
    // always stays, the ellipsis takes the format of the first.
    const int length = document.characterCount() - 1;
    if (length < 2)
        return document;
    const QTextBlock::iterator start = document.begin().begin();
    const QTextCharFormat format = start.atEnd() ? QTextCharFormat() : start.fragment().charFormat();
    auto cut = [&](int count) {
        std::unique_ptr<QTextDocument> copy(document.clone());
        QTextCursor cursor(copy.get());
        cursor.setPosition(count, QTextCursor::KeepAnchor);
        cursor.insertText(kEllipsis, format);
        return copy;
    };
    // The fewest characters cut that make it fit (all but the last when
    // nothing does).
    int low = 1;
    int high = std::max(1, length - 1);
    while (low < high) {
        const int middle = (low + high) / 2;
        if (DocumentWidth(*cut(middle)) <= width)
            high = middle;
        else
            low = middle + 1;
    }
    shortened = cut(low);
    shortenedFor = width;
    return *shortened;
}

QString HtmlTextPushButton::ShownText() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const int width = labelRect(option).width();
    if (!htmlText.isEmpty())
        return fittedDocument(width).toPlainText();
    return ShownLabel(fittedText(text(), width));
}

void HtmlTextPushButton::paintEvent(QPaintEvent*)
{
    int labelWidth = 0;
    {
        // As QPushButton paints itself, with a text that does not fit
        // shortened at its start.
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        labelWidth = labelRect(option).width();
        if (!option.text.isEmpty())
            option.text = fittedText(option.text, labelWidth);
        painter.drawControl(QStyle::CE_PushButton, option);
    }
    if (htmlText.isEmpty())
        return;
    // The HTML centred on the button.
    const QTextDocument& shown = fittedDocument(labelWidth);
    QPainter painter(this);
    const QSizeF size = shown.documentLayout()->documentSize();
    painter.translate(int((width() - size.width()) / 2), int((height() - size.height()) / 2));
    QAbstractTextDocumentLayout::PaintContext context;
    context.cursorPosition = -1;
    shown.documentLayout()->draw(&painter, context);
}
