// The panel's item delegates and HTML push button, drawn offscreen: the
// progress bar's colour per status and the plain cell without progress, the
// check box toggled inside its rectangle and by Space or Select only, a
// button without HTML drawn exactly as a push button, and a button label
// that keeps its end when it does not fit.

#include "CheckItemDelegate.h"
#include "ExportProgressItemDelegate.h"
#include "HtmlTextPushButton.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An in-memory progress source. The percentages are read-only to the delegate, but the texts are
// handed out as a changeable reference, so painting can add entries that the tests then see.
struct Progress : ExportProgressSource {
    const QHash<QString, int>& FileProgress() const override { return percent; }
    QHash<QString, QString>& StatusTexts() override { return texts; }
    QHash<QString, int> percent;
    QHash<QString, QString> texts;
};

// A one-row table: column 1 holds the path, column 4 the last update text.
struct Table {
    Table()
    {
        model.setColumnCount(5);
        model.setRowCount(1);
        auto* box = new QStandardItem();
        box->setCheckable(true);
        box->setCheckState(Qt::Checked);
        model.setItem(0, 0, box);
        auto* file = new QStandardItem(QStringLiteral("tower.rvt"));
        // The cell shows the file name while the path sits under the user role. The path is the
        // key of both progress maps.
        file->setData(QStringLiteral("C:/models/tower.rvt"), Qt::UserRole);
        model.setItem(0, 1, file);
        model.setItem(0, 4, new QStandardItem(QStringLiteral("2026-12-15")));
        // A fixed style keeps the painted pixels from depending on the platform's default.
        view.setStyle(style.get());
        view.setModel(&model);
        view.resize(600, 200);
    }
    QStyleOptionViewItem option(const QRect& rect)
    {
        QStyleOptionViewItem o;
        o.initFrom(&view);
        o.widget = &view;
        o.rect = rect;
        o.decorationSize = QSize(16, 16);
        return o;
    }
    // The cell painted by the delegate into an image of its own.
    QImage paint(QStyledItemDelegate& delegate, int column)
    {
        // The image starts white, so pixels the delegate leaves alone are equal in any two
        // paintings and whole images can be compared.
        QImage image(200, 24, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate.paint(&painter, option(QRect(0, 0, 200, 24)), model.index(0, column));
        return image;
    }

    // setStyle does not take ownership, so the style is declared before the view and is destroyed
    // after it. The same order keeps the model alive longer than the view.
    std::unique_ptr<QStyle> style{QStyleFactory::create(QStringLiteral("fusion"))};
    QStandardItemModel model;
    QTableView view;
};

// Compares channel by channel and ignores alpha. With a tolerance of 40, a red of 220 matches
// anything from 180 to 255.
bool Near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

TEST(ExportProgressItemDelegate, ColoursTheBarByStatusAndDrawsPlainCellsWithoutProgress)
{
    // Two texts have a colour of their own; the other texts tried, among them lower-case "failed"
    // and the empty one, fall back to the green of "Complete".
    const std::pair<const char*, QColor> cases[] = {
        {"Failed", QColor(220, 20, 60)},
        {"Complete with Error(s)", QColor(255, 69, 0)},
        {"Complete", QColor(77, 218, 67)},
        {"No changes found", QColor(77, 218, 67)},
        {"failed", QColor(77, 218, 67)},  // case-sensitive
        {"", QColor(77, 218, 67)},
    };
    for (const auto& [status, colour] : cases)
        EXPECT_EQ(ExportProgressItemDelegate::BarColour(QLatin1String(status)), colour) << status;

    Table table;
    Progress progress;
    ExportProgressItemDelegate delegate(&progress);
    QStyledItemDelegate plain;
    // No progress entry: exactly the plain cell.
    EXPECT_EQ(table.paint(delegate, 4), table.paint(plain, 4));
    // Painting without a progress entry must not add a status text either; the entry appears only
    // once a percentage exists.
    EXPECT_FALSE(progress.texts.contains(QStringLiteral("C:/models/tower.rvt")));

    // A full bar takes the status colour inside; the status text is drawn.
    progress.percent.insert(QStringLiteral("C:/models/tower.rvt"), 100);
    // A full bar with an empty status serves as the reference. It is already green, so the
    // "Complete" bar below can differ from it only by the text drawn on it.
    const QImage bare = table.paint(delegate, 4);
    EXPECT_TRUE(progress.texts.contains(QStringLiteral("C:/models/tower.rvt")));  // inserted empty
    for (const auto& [status, colour] : {std::pair{"Failed", QColor(220, 20, 60)},
                                         std::pair{"Complete with Error(s)", QColor(255, 69, 0)},
                                         std::pair{"Complete", QColor(77, 218, 67)}}) {
        progress.texts.insert(QStringLiteral("C:/models/tower.rvt"), QLatin1String(status));
        const QImage bar = table.paint(delegate, 4);
        // The pixel lies near the left end at half height, inside the bar's filling. The tolerance
        // leaves room for the shading a style puts on the bar.
        EXPECT_TRUE(Near(bar.pixelColor(12, 12), colour, 40)) << status << " " << bar.pixelColor(12, 12).name().toStdString();
        EXPECT_NE(bar, bare) << status;
    }
    // A bar at 0 % leaves the cell's end unfilled.
    progress.percent.insert(QStringLiteral("C:/models/tower.rvt"), 0);
    // The status is still "Complete" from the last round, so green at x 190 of 200 would mean that
    // the bar was filled despite the 0.
    EXPECT_FALSE(Near(table.paint(delegate, 4).pixelColor(190, 12), QColor(77, 218, 67), 40));
}

// Sends single events straight to the delegate, without a shown view, and checks both its return
// value and the check state in the model.
TEST(CheckItemDelegate, TogglesByAClickOnTheBoxOrBySpaceAndSelectOnly)
{
    Table table;
    CheckItemDelegate delegate;
    const QModelIndex box = table.model.index(0, 0);
    const QStyleOptionViewItem option = table.option(QRect(0, 0, 60, 30));
    const QPoint centre = CheckItemDelegate::ClickRect(option).center();

    struct Case {
        const char* name;
        std::function<std::unique_ptr<QEvent>()> event;
        bool toggles;
    };
    // A click counts on release and not on press; reacting to both would toggle twice and leave
    // the box as it was. The point (1, 1) is inside the cell but outside the click rectangle.
    const Case cases[] = {
        {"release on the box",
         [&] { return std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier); },
         true},
        {"release at the cell's corner",
         [&] { return std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, QPoint(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier); },
         false},
        {"press on the box",
         [&] { return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier); },
         false},
        {"Space", [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier); }, true},
        {"Select", [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Select, Qt::NoModifier); }, true},
        {"Return", [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier); }, false},
    };
    for (const Case& c : cases) {
        // The state carries over from row to row: the box starts checked and the three toggling
        // events turn it off, on and off again. Each row therefore compares with the state just
        // before it, not with a fixed value.
        const Qt::CheckState before = Qt::CheckState(box.data(Qt::CheckStateRole).toInt());
        auto event = c.event();
        EXPECT_EQ(delegate.editorEvent(event.get(), &table.model, option, box), c.toggles) << c.name;
        const Qt::CheckState after = Qt::CheckState(box.data(Qt::CheckStateRole).toInt());
        EXPECT_EQ(after != before, c.toggles) << c.name;
    }

    // Not checkable, disabled, or without a check state: ignored.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    // The file cell has no check state and is not checkable. After that the check box item is
    // disabled, and the same Space that toggled it above is ignored.
    EXPECT_FALSE(delegate.editorEvent(&space, &table.model, option, table.model.index(0, 1)));
    table.model.item(0, 0)->setEnabled(false);
    EXPECT_FALSE(delegate.editorEvent(&space, &table.model, option, box));

    // The box is drawn centred in the cell.
    EXPECT_EQ(CheckItemDelegate::BoxRect(option).center().y(), option.rect.center().y());
    // Horizontally one pixel of difference is allowed, since integer rectangles of odd and even
    // width cannot share an exact centre.
    EXPECT_LE(std::abs(CheckItemDelegate::BoxRect(option).center().x() - option.rect.center().x()), 1);
}

TEST(HtmlTextPushButton, WithoutHtmlPaintsAsAPushButtonAndWithHtmlDrawsItCentred)
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("fusion")));
    HtmlTextPushButton html;
    QPushButton plain;
    // Both buttons get the same style and size, so their grabbed images may be compared pixel for
    // pixel.
    for (QPushButton* button : {static_cast<QPushButton*>(&html), &plain}) {
        button->setStyle(fusion.get());
        button->resize(180, 30);
    }
    EXPECT_TRUE(html.text().isEmpty());
    EXPECT_EQ(html.grab().toImage(), plain.grab().toImage());

    html.SetHtml(QStringLiteral("<p><span style=\" color:#ffffff;\">Choose Location...</span></p>"));
    EXPECT_EQ(html.Document().toPlainText(), QStringLiteral("Choose Location..."));
    // The HTML lives in a document of its own and the button's text stays empty, so the label is
    // not drawn a second time as plain text.
    EXPECT_TRUE(html.text().isEmpty());
    EXPECT_NE(html.grab().toImage(), plain.grab().toImage());
    // A null string takes the HTML away again and brings back the plain drawing, which shows that
    // nothing of the earlier label is kept.
    html.SetHtml(QString());
    EXPECT_EQ(html.grab().toImage(), plain.grab().toImage());
}

TEST(HtmlTextPushButton, ItsHintCoversTheHtmlAndALongerLabelKeepsItsEnd)
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("fusion")));
    const QString text = QStringLiteral("Previous version is in a read-only location, new location is required...");
    HtmlTextPushButton html(QStringLiteral("<p><span style=\" color:#ffffff;\">%1</span><span style= \" "
                                           "font-size:12pt; font-weight:600; color:#ff5500;\">*</span></p>")
                                .arg(text));
    html.setStyle(fusion.get());
    QPushButton empty;
    empty.setStyle(fusion.get());
    // The hint widens to fit the document but keeps the height of an empty button, even though the
    // star is set in a larger font.
    EXPECT_GE(html.sizeHint().width(), int(html.Document().documentLayout()->documentSize().width()));
    EXPECT_GT(html.sizeHint().width(), empty.sizeHint().width());
    EXPECT_EQ(html.sizeHint().height(), empty.sizeHint().height());

    // At its hint the whole label shows; narrower, its start gives way.
    html.resize(html.sizeHint());
    EXPECT_EQ(html.ShownText(), text + QStringLiteral("*"));
    // At half the hinted width the start is replaced by an ellipsis and the end stays, including
    // the star, which comes from the second span of the HTML.
    html.resize(html.sizeHint().width() / 2, html.sizeHint().height());
    const QString shortened = html.ShownText();
    EXPECT_TRUE(shortened.startsWith(QStringLiteral("\u2026"))) << shortened.toStdString();
    EXPECT_TRUE(shortened.endsWith(QStringLiteral("required...*"))) << shortened.toStdString();
    EXPECT_LT(shortened.size(), text.size());

    // A plain label (a location) does the same; '&' shows as itself.
    HtmlTextPushButton plain;
    plain.setStyle(fusion.get());
    plain.setStyleSheet(QStringLiteral("text-align: right"));
    // In a button's text "&&" stands for one visible ampersand, as a single one marks a shortcut.
    // ShownText gives the visible form, so the expected string has one.
    const QString location = QStringLiteral("Campus/Level 1/Core && Shell/Tower - Structure (or export new ...)");
    plain.setText(location);
    plain.resize(plain.sizeHint());
    EXPECT_EQ(plain.ShownText(), QStringLiteral("Campus/Level 1/Core & Shell/Tower - Structure (or export new ...)"));
    // Halving the width cuts the start of the location, so the suffix after the file name remains
    // readable.
    plain.resize(plain.sizeHint().width() / 2, plain.sizeHint().height());
    EXPECT_TRUE(plain.ShownText().startsWith(QStringLiteral("\u2026"))) << plain.ShownText().toStdString();
    EXPECT_TRUE(plain.ShownText().endsWith(QStringLiteral(" (or export new ...)"))) << plain.ShownText().toStdString();
}
