/*
 * Draws a hint over an empty, unfocused line edit. The decision and the drawing are free
 * functions, so that another line edit class can use them around its own base painting. The base
 * class must paint first, or its background would cover the hint.
 */
#include "LineEditWithInactiveText.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

LineEditWithInactiveText::LineEditWithInactiveText(QWidget* parent) : QLineEdit(parent) {}

void LineEditWithInactiveText::paintEvent(QPaintEvent* event)
{
    const bool show = ShowsInactiveText(*this, inactiveText);
    QLineEdit::paintEvent(event);
    PaintInactiveText(*this, inactiveText, show);
}

bool ShowsInactiveText(const QLineEdit& edit, const QString& hint)
{
    return edit.text().isEmpty() && !edit.hasFocus() && !hint.isEmpty();
}

void PaintInactiveText(QLineEdit& edit, const QString& hint, bool show)
{
    if (!show)
        return;
    QStyleOptionFrame option;
    option.initFrom(&edit);
    const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const int height = edit.fontMetrics().height();
    const int margin = edit.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, &edit);
    // Centres one text line vertically: contents 21 high and a font 16 high give an offset of (21
    // - 16 + 1) / 2 = 3.
    const QRect place(contents.left() + margin, contents.top() + (contents.height() - height + 1) / 2,
                      contents.width(), height);
    // Painting on a widget works only during its paint event, so call this from paintEvent.
    QPainter painter(&edit);
    painter.setPen(edit.palette().brush(QPalette::Disabled, QPalette::Text).color());
    painter.setOpacity(0.5);
    QFont font;
    font.setItalic(true);
    painter.setFont(font);
    painter.drawText(place, Qt::AlignLeft | Qt::AlignVCenter, hint);
}
