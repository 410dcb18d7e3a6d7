/*
 * Builds a search field out of a line edit and two child buttons, and delays its change signal.
 * Each text change takes two paths: one shows or hides the clear button, the other stores the text
 * and restarts the timer, whose timeout emits the stored text. Clearing through the button is an
 * ordinary text change and so follows both paths.
 */
#include "LineEditWithClear.h"

#include "LineEditWithInactiveText.h"

#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

LineEditWithClear::LineEditWithClear(QWidget* parent)
    : QLineEdit(parent), clearButton(new QToolButton(this)), searchButton(new QToolButton(this))
{
    const QPixmap clearImage(QStringLiteral(":/closedock-16.png"));
    clearButton->setObjectName(QStringLiteral("clearButton"));
    clearButton->setIcon(QIcon(clearImage));
    clearButton->setIconSize(clearImage.size());
    clearButton->setCursor(Qt::ArrowCursor);
    clearButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    clearButton->hide();

    searchButton->setObjectName(QStringLiteral("searchButton"));
    searchButton->setIcon(QIcon(QStringLiteral(":/searchGlass")));
    searchButton->setStyleSheet(
        QStringLiteral("QToolButton { border: none; width: 14px; height: 14px; padding-top: 4px;  padding-left: 3px}"));

    inactiveText = tr("Search");

    connect(clearButton, &QToolButton::clicked, this, &QLineEdit::clear);
    connect(this, &QLineEdit::textChanged, this, &LineEditWithClear::updateCloseButton);
    connect(this, &QLineEdit::textChanged, this, &LineEditWithClear::resetChangeTimer);

    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize clearHint = clearButton->sizeHint();
    // The same padding on both sides keeps the text clear of either button.
    setStyleSheet(QStringLiteral("QLineEdit { padding-right: %1px; padding-left: %1px; } ")
                      .arg(frame + clearHint.width() + 1));
    // Read after the style sheet is set, so that the padding can count in the hint.
    const QSize least = minimumSizeHint();
    setMinimumSize(qMax(least.width(), clearHint.height() + frame * 2),
                   qMax(least.height(), clearHint.height() + frame * 2));

    changeTimer = new QTimer(this);
    changeTimer->setObjectName(QStringLiteral("changeTimer"));
    changeTimer->setInterval(kChangeDelayMs);
    connect(changeTimer, &QTimer::timeout, this, &LineEditWithClear::slot_timeout);
}

LineEditWithClear::~LineEditWithClear() = default;

void LineEditWithClear::updateCloseButton(const QString& text)
{
    clearButton->setVisible(!text.isEmpty());
}

void LineEditWithClear::resetChangeTimer(const QString& text)
{
    // Starting a running timer restarts it: changes at 0 and 500 ms give one signal, at 1250 ms.
    changeTimer->start();
    pendingText = text;
}

void LineEditWithClear::slot_timeout()
{
    // The timer repeats by default; without the stop it would emit the same text every 750 ms.
    changeTimer->stop();
    emit timedTextChanged(pendingText);
}

void LineEditWithClear::paintEvent(QPaintEvent* event)
{
    const bool show = ShowsInactiveText(*this, inactiveText);
    QLineEdit::paintEvent(event);
    PaintInactiveText(*this, inactiveText, show);
}

void LineEditWithClear::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize hint = clearButton->sizeHint();
    // QRect::bottom() is one less than the height here, hence the + 1 before centring.
    clearButton->move(rect().right() - frame - hint.width(), (rect().bottom() + 1 - hint.height()) / 2);
}
