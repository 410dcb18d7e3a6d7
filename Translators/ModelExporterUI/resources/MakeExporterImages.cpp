// Draws the images of the exporter's resource bundle at build time.
//
//   make-exporter-images <images.txt> <output folder>
//
// Every line of the list names a resource path, its size and its PNG colour
// type; the picture is chosen by the file name (check mark, cross, arrows,
// warning triangle, ...), greyed for the "-disabled" variants. Only shapes
// are drawn (no text), so no font or platform plug-in is needed.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextStream>

#include <cstdio>

namespace {

const QColor kOrange(255, 180, 81);
const QColor kLight(249, 250, 218);

// Halves the colour's grey value and adds 40, so the result lies between 40 and 167, and keeps the
// alpha. kOrange (255, 180, 81) has the grey value 190 and becomes 135 in all three channels.
QColor Greyed(const QColor& colour)
{
    const int grey = qGray(colour.rgb());
    return QColor(grey / 2 + 40, grey / 2 + 40, grey / 2 + 40, colour.alpha());
}

// Everything is drawn on a 100 x 100 canvas scaled to the image.
struct Canvas {
    // A reference to the caller's painter: pens, brushes and transforms set through it stay in
    // force for whatever is drawn next.
    QPainter& p;
    // Read by stroke(), fill() and dot() at the moment they draw, so DrawIcon changes it between
    // shapes; disc() takes its own colour instead.
    QColor ink;

    void disc(const QColor& fill) const
    {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(6, 6, 88, 88));
    }
    void stroke(const QPolygonF& line, double width) const
    {
        p.setPen(QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(line);
    }
    void line(double x1, double y1, double x2, double y2, double width) const
    {
        stroke(QPolygonF(QVector<QPointF>{QPointF(x1, y1), QPointF(x2, y2)}), width);
    }
    void fill(const QPolygonF& shape) const
    {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPolygon(shape);
    }
    void dot(double x, double y, double r) const
    {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(x, y), r, r);
    }
};

// The polygon points up. Moving the canvas centre to the origin before rotating, and back
// afterwards, turns it about (50, 50). Positive angles run clockwise because y grows downwards:
// one quarter turn takes the tip from (50, 12) to (88, 50), which points right. Without the
// restore, shapes drawn later would be turned too.
void DrawArrow(const Canvas& c, int quarterTurns)
{
    c.p.save();
    c.p.translate(50, 50);
    c.p.rotate(90.0 * quarterTurns);
    c.p.translate(-50, -50);
    c.fill(QPolygonF({{50, 12}, {86, 50}, {62, 50}, {62, 88}, {38, 88}, {38, 50}, {14, 50}}));
    c.p.restore();
}

// The branches are tested from the top and the first match wins. Matching is case-sensitive, so
// "down-arrow" and "Arrow-Down" are different pictures.
void DrawIcon(QPainter& p, const QString& name, int width, int height)
{
    const bool disabled = name.contains(QLatin1String("-disabled"));
    auto shade = [disabled](const QColor& colour) { return disabled ? Greyed(colour) : colour; };
    p.setRenderHint(QPainter::Antialiasing);
    // Width and height scale separately, so an image that is not square stretches the shapes and
    // their line widths with it.
    p.scale(width / 100.0, height / 100.0);
    Canvas c{p, shade(kLight)};

    if (name.startsWith(QLatin1String("drop-down")) || name.startsWith(QLatin1String("sort-arrow-down"))) {
        // This looks for "disabled" without the hyphen and uses a fixed grey, so shade() plays no
        // part in these arrows.
        c.ink = name.contains(QLatin1String("disabled")) ? QColor(120, 120, 120) : QColor(Qt::white);
        c.fill(QPolygonF({{0, 0}, {100, 0}, {50, 100}}));
    } else if (name.startsWith(QLatin1String("sort-arrow-up"))) {
        c.ink = Qt::white;
        c.fill(QPolygonF({{0, 100}, {100, 100}, {50, 0}}));
    } else if (name.startsWith(QLatin1String("down-arrow"))) {
        c.ink = shade(kLight);
        c.fill(QPolygonF({{15, 30}, {85, 30}, {50, 75}}));
    } else if (name.startsWith(QLatin1String("closedock"))) {
        c.ink = QColor(230, 90, 60);
        c.line(20, 20, 80, 80, 18);
        c.line(80, 20, 20, 80, 18);
    } else if (name.startsWith(QLatin1String("Model_"))) {
        p.fillRect(QRectF(0, 0, 100, 100), QColor(50, 50, 50));
        p.setPen(QPen(kOrange, 6));
        p.setBrush(QColor(90, 90, 90));
        p.drawPolygon(QPolygonF({{50, 10}, {88, 30}, {88, 72}, {50, 92}, {12, 72}, {12, 30}}));
        p.drawPolyline(QPolygonF({{12, 30}, {50, 50}, {88, 30}}));
        p.drawLine(QPointF(50, 50), QPointF(50, 92));
    } else if (name.startsWith(QLatin1String("Start-icon"))) {
        c.disc(QColor(60, 170, 60));
        c.ink = Qt::white;
        c.fill(QPolygonF({{38, 26}, {76, 50}, {38, 74}}));
    } else if (name.startsWith(QLatin1String("Stop-red"))) {
        c.disc(QColor(200, 30, 30));
        c.ink = Qt::white;
        c.fill(QPolygonF({{32, 32}, {68, 32}, {68, 68}, {32, 68}}));
    } else if (name.startsWith(QLatin1String("searchGlass"))) {
        p.setPen(QPen(QColor(90, 90, 90), 9));
        p.setBrush(QColor(200, 225, 245, 160));
        p.drawEllipse(QRectF(12, 12, 52, 52));
        // The handle starts just outside the rim: the lens has its centre at (38, 38) and a radius
        // of 26, so its edge crosses the diagonal near (56, 56).
        p.setPen(QPen(QColor(90, 90, 90), 14, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(58, 58), QPointF(88, 88));
    } else if (name.contains(QLatin1String("Arrow-Up"))) {
        DrawArrow(c, 0);
    } else if (name.contains(QLatin1String("Arrow-Right"))) {
        DrawArrow(c, 1);
    } else if (name.contains(QLatin1String("Arrow-Down"))) {
        DrawArrow(c, 2);
    } else if (name.contains(QLatin1String("Arrow-Left"))) {
        DrawArrow(c, 3);
    } else if (name.contains(QLatin1String("Icon-X"))) {
        c.ink = shade(QColor(230, 80, 70));
        c.line(22, 22, 78, 78, 14);
        c.line(78, 22, 22, 78, 14);
    } else if (name.contains(QLatin1String("Icon-Check"))) {
        c.ink = shade(QColor(90, 200, 80));
        c.stroke(QPolygonF({{16, 52}, {40, 76}, {86, 24}}), 14);
    } else if (name.contains(QLatin1String("Icon-Save"))) {
        c.ink = shade(QColor(110, 160, 230));
        c.fill(QPolygonF({{14, 14}, {76, 14}, {86, 24}, {86, 86}, {14, 86}}));
        p.fillRect(QRectF(28, 14, 40, 24), shade(QColor(230, 230, 230)));
        p.fillRect(QRectF(26, 54, 48, 32), shade(QColor(240, 240, 240)));
    } else if (name.contains(QLatin1String("Icon-Trash"))) {
        c.ink = shade(QColor(200, 200, 200));
        p.fillRect(QRectF(18, 18, 64, 10), c.ink);
        p.fillRect(QRectF(40, 10, 20, 10), c.ink);
        c.fill(QPolygonF({{24, 32}, {76, 32}, {70, 90}, {30, 90}}));
    } else if (name.contains(QLatin1String("Icon-Warning"))) {
        c.ink = shade(QColor(250, 200, 40));
        c.fill(QPolygonF({{50, 8}, {94, 88}, {6, 88}}));
        c.ink = QColor(40, 40, 40);
        c.fill(QPolygonF({{45, 34}, {55, 34}, {53, 64}, {47, 64}}));
        c.dot(50, 76, 5);
    } else if (name.contains(QLatin1String("Icon-Error"))) {
        c.disc(shade(QColor(210, 40, 40)));
        c.ink = Qt::white;
        c.line(32, 32, 68, 68, 11);
        c.line(68, 32, 32, 68, 11);
    } else if (name.contains(QLatin1String("Icon-Question"))) {
        c.disc(shade(QColor(70, 130, 210)));
        c.ink = Qt::white;
        QPainterPath hook;
        hook.moveTo(36, 38);
        // Starts at the left of the circle and sweeps 270 degrees clockwise, over the top and the
        // right side to the bottom at (50, 50), where the stem down to (50, 60) takes over.
        hook.arcTo(QRectF(36, 22, 28, 28), 180, -270);
        hook.lineTo(50, 60);
        p.setPen(QPen(Qt::white, 9, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(hook);
        c.dot(50, 74, 5.5);
    } else if (name.contains(QLatin1String("Icon-Information"))) {
        c.disc(shade(QColor(70, 130, 210)));
        c.ink = Qt::white;
        c.dot(50, 28, 6.5);
        p.fillRect(QRectF(44, 40, 12, 36), Qt::white);
    } else if (name.contains(QLatin1String("Icon-ReadOnly"))) {
        c.ink = shade(QColor(220, 180, 60));
        p.fillRect(QRectF(24, 44, 52, 42), c.ink);
        p.setPen(QPen(c.ink, 9));
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, so this is the upper half of the ellipse.
        p.drawArc(QRectF(32, 16, 36, 44), 0, 180 * 16);
    } else if (name.contains(QLatin1String("Icon-ApplyStash"))) {
        c.ink = shade(QColor(160, 160, 220));
        p.fillRect(QRectF(14, 54, 72, 32), c.ink);
        // The bar is already painted, so the new ink colours only the arrow laid over it.
        c.ink = shade(QColor(90, 200, 80));
        DrawArrow(c, 0);
    } else if (name.contains(QLatin1String("Icon-Stash"))) {
        c.ink = shade(name.contains(QLatin1String("yellow")) ? QColor(250, 210, 60) : QColor(160, 160, 220));
        p.fillRect(QRectF(14, 54, 72, 32), c.ink);
        p.fillRect(QRectF(20, 34, 60, 14), c.ink);
        p.fillRect(QRectF(26, 16, 48, 12), c.ink);
    } else {
        // A name that matches nothing still gets a picture, so a new line in the list does not
        // stop the run.
        c.disc(shade(kOrange));
    }
}

QImage Render(const QString& name, int width, int height, const QString& kind)
{
    QImage canvas(width, height, kind == QLatin1String("rgb") ? QImage::Format_RGB32
                                                              : QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is filled before any drawing.
    canvas.fill(kind == QLatin1String("rgb") ? QColor(50, 50, 50) : QColor(Qt::transparent));
    {
        // The inner block ends the painter before the canvas is converted or returned.
        QPainter painter(&canvas);
        DrawIcon(painter, name, width, height);
    }
    if (kind == QLatin1String("palette1")) {
        // Two entries, neither grey, so the writer keeps a palette.
        const QVector<QRgb> table{qRgba(0, 0, 0, 0), qRgba(250, 250, 240, 255)};
        // With only these two entries an antialiased edge pixel ends up either fully clear or
        // fully opaque.
        return canvas.convertToFormat(QImage::Format_Mono, table, Qt::ThresholdDither);
    }
    if (kind == QLatin1String("palette8")) {
        // Sixteen entries from clear to opaque: i = 5 gives (76, 35, 20) with alpha 85, i = 15
        // gives (230, 95, 60) with alpha 255. The multiplication comes before the integer
        // division; i / 15 on its own would be 0 up to the last step.
        QVector<QRgb> table{qRgba(0, 0, 0, 0)};
        for (int i = 1; i < 16; ++i)
            table << qRgba(230 * i / 15, 90 * i / 15 + 5, 60 * i / 15, 255 * i / 15);
        return canvas.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
    }
    // An unrecognised kind also ends here, as a 32-bit image with transparency.
    return canvas;
}

}  // namespace

// Returns 2 for wrong arguments and 1 at the first line that fails; images written before that
// line stay on disk.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-exporter-images <images.txt> <output folder>\n");
        return 2;
    }
    QFile list(QString::fromLocal8Bit(argv[1]));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    QTextStream in(&list);
    int written = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Path, width, height and kind, split at spaces, so a path cannot contain one. A size that
        // is no number reads as 0, which makes a null image that fails to save below.
        if (fields.size() != 4) {
            std::fprintf(stderr, "bad line: %s\n", qPrintable(line));
            return 1;
        }
        const QString path = out.filePath(fields[0]);
        // QImage::save creates no folders.
        QDir().mkpath(QFileInfo(path).path());
        // Only the file name picks the picture; equal names in different folders get the same one.
        const QImage image =
            Render(QFileInfo(fields[0]).fileName(), fields[1].toInt(), fields[2].toInt(), fields[3]);
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        ++written;
    }
    std::printf("%d images written\n", written);
    return 0;
}
