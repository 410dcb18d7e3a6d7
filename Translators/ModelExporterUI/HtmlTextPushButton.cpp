#include "HtmlTextPushButton.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintEvent>
#include <QPainter>

HtmlTextPushButton::HtmlTextPushButton(const QString& html) : QPushButton(nullptr)
{
    SetHtml(html);
}

void HtmlTextPushButton::SetHtml(const QString& html)
{
    htmlText = html;
    document.setHtml(html);
    update();
}

void HtmlTextPushButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if (htmlText.isEmpty())
        return;
    QPainter painter(this);
    const QSizeF size = document.documentLayout()->documentSize();
    painter.translate(int((event->rect().width() - size.width()) / 2),
                      int((event->rect().height() - size.height()) / 2));
    QAbstractTextDocumentLayout::PaintContext context;
    context.cursorPosition = -1;
    document.documentLayout()->draw(&painter, context);
}
