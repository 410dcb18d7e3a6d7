/*
 * Paints a cell either as a progress bar or as the base class would, depending on whether the
 * source has progress for the row's path. The status text is both the bar's caption and what
 * selects its colour.
 */
#include "ExportProgressItemDelegate.h"

#include <QApplication>
#include <QStyle>
#include <QStyleOptionProgressBar>

QColor ExportProgressItemDelegate::BarColour(const QString& status)
{
    // This test needs the whole text to be equal, while the next accepts its words anywhere in the
    // status.
    if (status == QLatin1String("Failed"))
        return QColor(QStringLiteral("crimson"));
    if (status.contains(QLatin1String("with Error")))
        return QColor(QStringLiteral("orangered"));
    return QColor(77, 218, 67);
}

void ExportProgressItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    const QString path = index.sibling(index.row(), 1).data(Qt::UserRole).toString();
    const QHash<QString, int>& progress = source->FileProgress();
    const auto found = progress.constFind(path);
    if (found == progress.constEnd()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QHash<QString, QString>& texts = source->StatusTexts();
    // A path with progress but no status gets an empty entry in the source's own table, and its
    // bar is green without text.
    if (!texts.contains(path))
        texts.insert(path, QString());
    const QString status = texts.value(path);

    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();

    QStyleOptionProgressBar bar;
    bar.initFrom(item.widget);
    bar.rect = item.rect;
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = found.value();
    bar.text = status;
    bar.textAlignment = Qt::AlignCenter;
    bar.textVisible = true;
    const QBrush highlight(BarColour(status), Qt::SolidPattern);
    // Setting every colour group keeps the bar's colour when the window is inactive or disabled.
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        bar.palette.setBrush(QPalette::ColorGroup(group), QPalette::Highlight, highlight);
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, item.widget);
}
