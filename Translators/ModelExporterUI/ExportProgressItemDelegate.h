#pragma once

// Draws the last-update column of the export-models panel as a progress bar
// with the file's status text for every file that has a progress entry:
// crimson when the status is "Failed", orangered when it says "with
// Error", green otherwise. Files without an entry draw as plain cells.

#include <QColor>
#include <QHash>
#include <QString>
#include <QStyledItemDelegate>

// What the delegate reads: path -> percent (0 to 100) and path -> status
// text. The export-models panel provides it.
class ExportProgressSource {
public:
    virtual const QHash<QString, int>& FileProgress() const = 0;
    virtual QHash<QString, QString>& StatusTexts() = 0;

protected:
    ~ExportProgressSource() = default;
};

class ExportProgressItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Not owned; the path of a row is column 1's Qt::UserRole value.
    explicit ExportProgressItemDelegate(ExportProgressSource* source) : source(source) {}
    ~ExportProgressItemDelegate() override = default;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The bar colour of a status text (case-sensitive).
    static QColor BarColour(const QString& status);

private:
    ExportProgressSource* source;
};
