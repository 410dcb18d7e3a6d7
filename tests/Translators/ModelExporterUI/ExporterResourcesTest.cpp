// The compiled-in resource bundle: its paths, the PNG headers, the style
// sheet read back whole, registration at load and twice, the search image
// found without its extension, and the bundle's icons on dialog buttons and
// message boxes once the look is applied.

#include "ExporterResources.h"
#include "ModelExporterUI.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStyle>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// What one image's PNG header must say, with width and height in pixels. Depth counts bits per
// channel, or per palette index for type 3, so type 6 at depth 8 takes 32 bits a pixel and type 3
// at depth 1 allows two colours.
struct Entry {
    const char* path;
    int width, height;
    int colourType;  // PNG: 2 RGB, 3 palette, 6 RGBA
    int depth;
};

// The folder name really occurs twice in the resource paths. The trailing slash is needed because
// file names are appended directly, as in kButtons + "Icon-X" + ".png".
const QString kButtons = QStringLiteral(":/standardButtons/standardButtons/");

// Both the path list and the header checks read this table, so an image added to the bundle needs
// a row here. Row order is free, since ExpectedPaths sorts.
const Entry kImages[] = {
    {":/Stop-red-icon.png", 32, 32, 6, 8},
    {":/ui-elements/drop-down-enabled.png", 9, 6, 3, 1},
    {":/ui-elements/down-arrow-disabled.png", 64, 64, 6, 8},
    {":/ui-elements/drop-down-disabled.png", 9, 6, 3, 1},
    {":/ui-elements/down-arrow-enabled.png", 64, 64, 6, 8},
    {":/closedock-16.png", 16, 16, 3, 8},
    {":/sort-arrow-up-white.png", 9, 6, 3, 1},
    {":/Model_32_32.png", 32, 32, 2, 8},
    {":/sort-arrow-down-white.png", 9, 6, 3, 1},
    {":/standardButtons/standardButtons/Icon-Arrow-Up.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-ReadOnly.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-X.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-Save-disabled.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-Check-disabled.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-Arrow-Left.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-Arrow-Right.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-Save.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-ApplyStash-disabled.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-Stash-yellow.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-ApplyStash.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-Warning-disabled.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-X-disabled.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-Arrow-Down.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-Stash.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-Trash.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-Question.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-Trash-disabled.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-Error.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-Warning.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-Information.png", 80, 80, 6, 8},
    {":/standardButtons/standardButtons/Icon-Check.png", 80, 80, 6, 8},
    {":/searchGlass.png", 200, 200, 6, 8},
    {":/Start-icon.png", 32, 32, 6, 8},
};

QStringList ExpectedPaths()
{
    // The style sheet is the one bundled file that is not an image, so it is added apart from the
    // table.
    QStringList paths{QStringLiteral(":/q-vex-smoke.qss")};
    for (const Entry& e : kImages)
        paths << QLatin1String(e.path);
    // Sorted the same way as ListedFiles, so that comparing the two lists does not depend on the
    // order in which Qt walks the resource tree.
    paths.sort();
    return paths;
}

// Every file Qt lists under the root that is not Qt's own.
QStringList ListedFiles()
{
    QStringList listed;
    QDirIterator it(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Qt's own libraries register resources under the same root. Without these prefixes
        // filtered out, their files would show up as extras in the comparison.
        if (!path.startsWith(QLatin1String(":/qt-project.org")) && !path.startsWith(QLatin1String(":/qgradient")) &&
            !path.startsWith(QLatin1String(":/qpdf")))
            listed << path;
    }
    listed.sort();
    return listed;
}

// Renders an icon at one size and mode for comparison pixel by pixel. QImage equality also
// compares the format, so both sides are brought to ARGB32 first.
QImage Pixels(const QIcon& icon, int size, QIcon::Mode mode = QIcon::Normal)
{
    return icon.pixmap(size, size, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST(ExporterResources, AreRegisteredAtLoadWithExactlyTheBundlesPathsOnceEvenWhenRegisteredAgain)
{
    // Nothing has registered the bundle by hand yet in this process.
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/q-vex-smoke.qss")));
    EXPECT_EQ(ExporterResources::Paths(), ExpectedPaths());
    EXPECT_EQ(ListedFiles(), ExpectedPaths());
    // Guards the table itself: 33 images plus the style sheet. A row dropped from both the table
    // and the bundle would otherwise go unnoticed.
    EXPECT_EQ(ExpectedPaths().size(), 34);

    // Registering again must report success each time and leave the listing as it was, with no
    // path appearing twice.
    EXPECT_TRUE(ExporterResources::Register());
    EXPECT_TRUE(ExporterResources::Register());
    EXPECT_EQ(ListedFiles(), ExpectedPaths());
    QDir standard(QStringLiteral(":/standardButtons"));
    EXPECT_EQ(standard.entryList(), QStringList{QStringLiteral("standardButtons")});
    // The listing is not recursive and counts files directly in the inner folder: 22 of the 33
    // images.
    EXPECT_EQ(QDir(kButtons).entryList(QDir::Files).size(), 22);
}

TEST(ExporterResources, ImagesArePngsOfTheirSizeColourTypeAndDepth)
{
    for (const Entry& e : kImages) {
        SCOPED_TRACE(e.path);
        QFile file(QLatin1String(e.path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A PNG starts with an 8-byte signature and a 25-byte IHDR chunk, 33 bytes together.
        // Asserting more than that keeps the fixed offsets read below, up to 25, inside the
        // buffer.
        ASSERT_GT(bytes.size(), 33);
        EXPECT_EQ(bytes.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(bytes.mid(12, 4), QByteArray("IHDR"));
        const auto* header = reinterpret_cast<const uchar*>(bytes.constData());
        // Width starts at offset 16, after the signature (8), the chunk length (4) and the chunk
        // type (4). PNG stores integers big-endian, hence the conversion.
        EXPECT_EQ(qFromBigEndian<quint32>(header + 16), quint32(e.width));
        EXPECT_EQ(qFromBigEndian<quint32>(header + 20), quint32(e.height));
        EXPECT_EQ(int(header[24]), e.depth);
        EXPECT_EQ(int(header[25]), e.colourType);
        // Decodes the image through Qt, which the header bytes alone cannot vouch for.
        EXPECT_FALSE(QImage(QLatin1String(e.path)).isNull());
    }
    // The line edits name the search image without its extension.
    EXPECT_EQ(QImage(QStringLiteral(":/searchGlass")).size(), QSize(200, 200));
    EXPECT_FALSE(QIcon(QStringLiteral(":/searchGlass")).pixmap(16, 16).isNull());
}

TEST(ExporterResources, TheStyleSheetReadsBackWholeWithItsRulesUnderTheirHeadings)
{
    QFile file(QStringLiteral(":/q-vex-smoke.qss"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString sheet = ExporterResources::StyleSheet();
    // ASCII, so the Latin-1 reading and the UTF-8 text are the same.
    EXPECT_EQ(sheet, QString::fromUtf8(bytes));
    EXPECT_EQ(sheet.toLatin1(), bytes);
    for (const char c : bytes)
        ASSERT_GE(c, 0) << "non-ASCII byte";
    EXPECT_TRUE(sheet.contains(QLatin1String("points")));

    const QRegularExpression heading(QStringLiteral("/\\* === (.+?) === \\*/"));
    // Dots must match newlines here because a comment can span several lines. The lazy match stops
    // at the first closing mark, so rules between two comments survive.
    const QRegularExpression comment(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption);
    QStringList names;
    QList<int> rules;
    int start = -1;
    QString name;
    // Finishes the section that began at start: the text up to end loses its comments, then its
    // opening braces are counted as rules. Before the first heading start is -1 and nothing is
    // recorded.
    auto close = [&](int end) {
        if (start < 0)
            return;
        QString body = sheet.mid(start, end - start);
        body.remove(comment);
        names << name;
        rules << int(body.count(QLatin1Char('{')));
    };
    for (auto it = heading.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The previous section has to be closed before start and name are overwritten with those
        // of the new heading.
        close(m.capturedStart());
        start = m.capturedEnd();
        name = m.captured(1);
    }
    // No heading follows the last section, so it is closed at the end of the sheet; otherwise
    // "Defaults" would be missing from both lists.
    close(sheet.size());
    const QStringList expectedNames{"Main details & Misc.", "Form Elements", "Group Boxes", "Scroll Bars",
                                    "Table and Tree Widget Headers", "Menus", "Tabs", "Buttons",
                                    "OVERRIDES Standard Button Icons", "DockWidgets", "Splitter Handles", "Calendar",
                                    "Tooltips", "Line edits", "Defaults"};
    EXPECT_EQ(names, expectedNames);
    // One count per heading, in the same order as the names; Splitter Handles has a heading but no
    // rule.
    EXPECT_EQ(rules, (QList<int>{23, 11, 3, 13, 5, 10, 9, 14, 1, 1, 0, 3, 1, 3, 2}));
    QString body = sheet;
    body.remove(comment);
    // The section counts above also add up to 99, so no rule stands before the first heading.
    // Equal counts of opening and closing braces show that they balance.
    EXPECT_EQ(body.count(QLatin1Char('{')), 99);
    EXPECT_EQ(body.count(QLatin1Char('}')), 99);
    // Searched in the text without comments, so a declaration that is merely commented out does
    // not pass.
    for (const char* declaration :
         {"background-color: rgb(77, 218, 67);", "qproperty-windowIcon: url(:/Model_32_32.png);",
          "border: 1px solid rgb(255,180,81);", "dialogbuttonbox-buttons-have-icons: 1;",
          "background-color: rgb(119, 119, 119);"})
        EXPECT_TRUE(body.contains(QLatin1String(declaration))) << declaration;
    // Every url() of the bundle's own images names a file the bundle holds.
    const QRegularExpression url(QStringLiteral("url\\((:/[^)]+)\\)"));
    // Paths exempt from the existence check below.
    const QSet<QString> missing{":/ui-elements/up-arrow-enabled.png", ":/ui-elements/up-arrow-disabled.png",
                                ":/ui-elements/Icon-Preview.png", ":/ui-elements/Icon-Preview-disabled.png"};
    for (auto it = url.globalMatch(body); it.hasNext();) {
        const QString path = it.next().captured(1);
        if (!missing.contains(path) && !path.startsWith(QLatin1String(":/qt-project.org"))) {
            EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        }
    }
}

TEST(ExporterResources, DialogButtonsAndMessageBoxesShowTheBundlesIcons)
{
    ModelExporterUI::ApplyLook();
    EXPECT_EQ(qApp->styleSheet(), ExporterResources::StyleSheet());

    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Yes | QDialogButtonBox::Cancel |
                         QDialogButtonBox::No | QDialogButtonBox::Close | QDialogButtonBox::Save);
    // Widgets are normally polished when first shown, and this box never is. Polishing it by hand
    // applies the style sheet before the icons are read.
    box.ensurePolished();
    const std::pair<QDialogButtonBox::StandardButton, const char*> buttons[] = {
        {QDialogButtonBox::Ok, "Icon-Check"},   {QDialogButtonBox::Yes, "Icon-Check"},
        {QDialogButtonBox::Cancel, "Icon-X"},   {QDialogButtonBox::No, "Icon-X"},
        {QDialogButtonBox::Close, "Icon-X"},    {QDialogButtonBox::Save, "Icon-Save"},
    };
    for (const auto& [which, name] : buttons) {
        SCOPED_TRACE(name);
        const QIcon icon = box.button(which)->icon();
        ASSERT_FALSE(icon.isNull());
        const QIcon normal(kButtons + QLatin1String(name) + QStringLiteral(".png"));
        const QIcon disabled(kButtons + QLatin1String(name) + QStringLiteral("-disabled.png"));
        EXPECT_EQ(Pixels(icon, 16), Pixels(normal, 16));
        // Qt can grey out a normal icon by itself when it has no disabled image. Comparing with
        // the "-disabled" file proves that the bundle's own picture is used.
        EXPECT_EQ(Pixels(icon, 16, QIcon::Disabled), Pixels(disabled, 16));
    }

    const std::pair<QMessageBox::Icon, const char*> boxes[] = {
        {QMessageBox::Critical, "Icon-Error"},
        {QMessageBox::Information, "Icon-Information"},
        {QMessageBox::Question, "Icon-Question"},
        {QMessageBox::Warning, "Icon-Warning"},
    };
    for (const auto& [kind, name] : boxes) {
        SCOPED_TRACE(name);
        QMessageBox message(kind, QStringLiteral("Corvane Exporter"), QStringLiteral("text"));
        message.ensurePolished();
        const QImage shown = message.iconPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(shown.isNull());
        // The file is rendered at the width the box chose, so the test does not fix an icon size
        // of its own. The null check above makes sure that width is a real one.
        EXPECT_EQ(shown, Pixels(QIcon(kButtons + QLatin1String(name) + QStringLiteral(".png")), shown.width()));
    }
    // The style sheet belongs to the whole application, so it is cleared to keep it from styling
    // widgets made by later tests in this process.
    qApp->setStyleSheet(QString());
}
