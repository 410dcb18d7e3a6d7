// The two line edits, real widgets driven with QTest: the search field's
// signals and clear button, and the hint each paints (italic, in the
// disabled text colour at half opacity) only while empty and unfocused;
// what is painted is recorded by a paint engine of the test.

#include "DialogTestSupport.h"
#include "LineEditWithClear.h"
#include "LineEditWithInactiveText.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace DialogTest;

namespace {

// Records the texts drawn, with the font, pen colour and opacity of each.
class RecordingEngine : public QPaintEngine {
public:
    struct Text {
        QString text;
        QFont font;
        QColor pen;
        qreal opacity;
    };
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override
    {
        texts.push_back({item.text(), item.font(), painter()->pen().color(), painter()->opacity()});
    }
    Type type() const override { return QPaintEngine::User; }
    std::vector<Text> texts;
};

class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size) : size(size) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return size.width();
        case PdmHeight: return size.height();
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }
    QSize size;
    mutable RecordingEngine engine;
};

// The texts the widget paints now.
std::vector<RecordingEngine::Text> Painted(QWidget* widget)
{
    RecordingDevice device(widget->size());
    {
        QPainter painter(&device);
        widget->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    return device.engine.texts;
}

// The painted text equal to `text`; null when none.
const RecordingEngine::Text* Find(const std::vector<RecordingEngine::Text>& texts, const QString& text)
{
    for (const RecordingEngine::Text& t : texts)
        if (t.text == text)
            return &t;
    return nullptr;
}

struct LineEditTest : ::testing::Test {
    void SetUp() override
    {
        window.resize(300, 80);
        other = new QLineEdit(&window);
        other->move(0, 40);
    }
    void focus(QWidget* widget)
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        widget->show();  // children added after the window was shown
        widget->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(widget->hasFocus());
    }
    QWidget window;
    QLineEdit* other = nullptr;
};

}  // namespace

TEST_F(LineEditTest, TheHintIsPaintedItalicAndGreyOnlyWhileEmptyAndUnfocused)
{
    auto* rename = new LineEditWithInactiveText(&window);
    rename->resize(200, 26);
    EXPECT_TRUE(rename->inactiveText.isEmpty());
    const QString hint = QStringLiteral("Tower Model");
    EXPECT_EQ(Find(Painted(rename), hint), nullptr);
    rename->inactiveText = hint;

    const RecordingEngine::Text* shown = nullptr;
    const std::vector<RecordingEngine::Text> texts = Painted(rename);
    shown = Find(texts, hint);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->font.italic());
    EXPECT_EQ(shown->pen, rename->palette().brush(QPalette::Disabled, QPalette::Text).color());
    EXPECT_DOUBLE_EQ(shown->opacity, 0.5);

    focus(rename);
    EXPECT_EQ(Find(Painted(rename), hint), nullptr);
    QTest::keyClicks(rename, QStringLiteral("T"));
    focus(other);
    EXPECT_EQ(Find(Painted(rename), hint), nullptr);  // not empty
    rename->clear();
    EXPECT_NE(Find(Painted(rename), hint), nullptr);

    // The search field paints its "Search" the same way.
    auto* search = new LineEditWithClear(&window);
    search->resize(200, 26);
    EXPECT_EQ(search->InactiveText(), QStringLiteral("Search"));
    const std::vector<RecordingEngine::Text> searchTexts = Painted(search);
    const RecordingEngine::Text* searchHint = Find(searchTexts, QStringLiteral("Search"));
    ASSERT_NE(searchHint, nullptr);
    EXPECT_TRUE(searchHint->font.italic());
    focus(search);
    EXPECT_EQ(Find(Painted(search), QStringLiteral("Search")), nullptr);
}

TEST_F(LineEditTest, QuickKeysGiveOneTimedChangeWithTheWholeText)
{
    auto* search = new LineEditWithClear(&window);
    search->resize(200, 26);
    EXPECT_EQ(search->ChangeTimer()->interval(), 750);
    EXPECT_FALSE(search->ChangeTimer()->isActive());
    QSignalSpy changed(search, &QLineEdit::textChanged);
    QSignalSpy timed(search, &LineEditWithClear::timedTextChanged);
    focus(search);
    QTest::keyClicks(search, QStringLiteral("abc"));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(timed.count(), 0);
    EXPECT_TRUE(search->ChangeTimer()->isActive());

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(timed.wait(3000));
    EXPECT_GE(clock.elapsed(), 700);  // not before the delay has passed
    ASSERT_EQ(timed.count(), 1);
    EXPECT_EQ(timed.first().first().toString(), QStringLiteral("abc"));
    QTest::qWait(900);
    EXPECT_EQ(timed.count(), 1);
    EXPECT_FALSE(search->ChangeTimer()->isActive());
}

TEST_F(LineEditTest, TheClearButtonEmptiesAndHides)
{
    auto* search = new LineEditWithClear(&window);
    search->resize(200, 26);
    window.show();
    QToolButton* clear = search->ClearButton();
    EXPECT_TRUE(clear->isHidden());
    EXPECT_FALSE(clear->icon().isNull());
    EXPECT_FALSE(search->SearchButton()->icon().isNull());
    EXPECT_EQ(clear->styleSheet(), QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    EXPECT_EQ(clear->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(search->SearchButton()->pos(), QPoint(0, 0));
    EXPECT_TRUE(search->styleSheet().startsWith(QStringLiteral("QLineEdit { padding-right: ")));

    QSignalSpy timed(search, &LineEditWithClear::timedTextChanged);
    search->setText(QStringLiteral("walls"));
    EXPECT_TRUE(clear->isVisible());
    // At the right end, centred vertically.
    EXPECT_GT(clear->geometry().left(), search->width() / 2);
    EXPECT_LE(clear->geometry().right(), search->width());
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(clear->isHidden());
    ASSERT_TRUE(timed.wait(3000));
    EXPECT_EQ(timed.count(), 1);
    EXPECT_EQ(timed.first().first().toString(), QString());
}
