/*
 * Supplies the pictures of the board, the toolbar and the status panes. PictureCache::Get first
 * looks a name up in its cache, then tries the installation file, and then falls back to
 * DrawPicture, which recognises names regardless of case and paints them with QPainter. Line-state
 * tiles come from the kStatePictures table, where each entry combines a tile colour, a main glyph
 * and a corner badge that DrawState layers together. Toolbar, pane and program pictures are
 * painted by name in DrawTool, and DrawLoadingFrames builds a separate eight-frame spinner.
 */
#include "Pictures.h"

#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "ui/AssetPaths.h"

namespace halvern::gui {

namespace {

// The main shape on a state tile: a telephone with its handset resting or lifted, or a globe.
enum class Glyph { PhoneDown, PhoneUp, Globe };
// The small mark drawn over the glyph, mostly in the upper right corner; Slash instead crosses the
// whole tile.
enum class Badge { None, Slash, Bars, Out, In, Waves, Clock, Both };

// One row of the state table: the file name it stands in for, and how DrawState paints it.
struct StatePicture {
    const char* file;
    QColor tile;
    Glyph glyph;
    Badge badge;
};

// DrawPicture matches these entries on the whole normalised path, so they match only with their
// BMP/ folder. The first nine entries use a phone glyph and the last six use the globe.
const StatePicture kStatePictures[] = {
    {"BMP/ExtDisable.GIF", QColor(150, 150, 150), Glyph::PhoneDown, Badge::Slash},
    {"BMP/ExtFree.GIF", QColor(46, 157, 71), Glyph::PhoneDown, Badge::None},
    {"BMP/ExtBusy.GIF", QColor(211, 47, 47), Glyph::PhoneUp, Badge::Bars},
    {"BMP/ExtDial.GIF", QColor(239, 124, 0), Glyph::PhoneUp, Badge::None},
    {"BMP/ExtDialCo.GIF", QColor(25, 118, 210), Glyph::PhoneUp, Badge::Out},
    {"BMP/ExtRing.GIF", QColor(224, 160, 0), Glyph::PhoneDown, Badge::Waves},
    {"BMP/ExtClock.GIF", QColor(123, 31, 162), Glyph::PhoneDown, Badge::Clock},
    {"BMP/ExtIntra.GIF", QColor(0, 137, 123), Glyph::PhoneUp, Badge::Both},
    {"BMP/ExtAcceptCo.GIF", QColor(48, 63, 159), Glyph::PhoneUp, Badge::In},
    {"BMP/CODisable.GIF", QColor(150, 150, 150), Glyph::Globe, Badge::Slash},
    {"BMP/COFree.GIF", QColor(46, 157, 71), Glyph::Globe, Badge::None},
    {"BMP/COBusy.GIF", QColor(211, 47, 47), Glyph::Globe, Badge::Bars},
    {"BMP/CODial.GIF", QColor(25, 118, 210), Glyph::Globe, Badge::Out},
    {"BMP/CORing.GIF", QColor(224, 160, 0), Glyph::Globe, Badge::Waves},
    {"BMP/COAccepted.GIF", QColor(48, 63, 159), Glyph::Globe, Badge::In},
};

// Side of a state tile in pixels; all coordinates in DrawPhone, DrawGlobe and DrawBadge assume
// this 36 by 36 square.
constexpr int kStateSize = 36;

// The image is premultiplied ARGB filled with transparent, so everything outside the drawn shapes
// stays see-through.
QImage NewImage(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QPen WhitePen(qreal w) { return QPen(Qt::white, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Draws the handset as three rounded rectangles, the bar and its two ends, around the origin after
// moving to centre and rotating by angle degrees. The save and restore keep the caller's
// transform.
void DrawHandset(QPainter& p, QPointF centre, qreal angle, const QColor& fill) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    QPainterPath path;
    path.addRoundedRect(QRectF(-11, -3, 22, 5), 2.5, 2.5);
    path.addRoundedRect(QRectF(-12, -3, 7, 8), 2.5, 2.5);
    path.addRoundedRect(QRectF(5, -3, 7, 8), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // simplified() merges the overlapping rectangles into one outline; filled as separate subpaths
    // under the path's default odd-even rule, the overlaps would come out as holes.
    p.drawPath(path.simplified());
    p.restore();
}

// lifted chooses the handset pose: tilted by -28 degrees and raised to the left at (14, 11), or
// level at (18, 14) resting on the base.
void DrawPhone(QPainter& p, bool lifted) {
    // The base of a desk telephone with its dial.
    QPainterPath base;
    base.moveTo(10, 19);
    base.lineTo(26, 19);
    base.lineTo(29, 29);
    base.lineTo(7, 29);
    base.closeSubpath();
    p.setPen(WhitePen(2));
    p.setBrush(Qt::white);
    p.drawPath(base);
    p.setPen(Qt::NoPen);
    // A translucent black disc marks the dial on the white base.
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawEllipse(QPointF(18, 24.5), 3, 3);
    if (lifted)
        DrawHandset(p, QPointF(14, 11), -28, Qt::white);
    else
        DrawHandset(p, QPointF(18, 14), 0, Qt::white);
}

// An outline globe: the outer circle, a narrower ellipse as a meridian, and lines at y 15 and 21
// as parallels.
void DrawGlobe(QPainter& p) {
    p.setPen(WhitePen(2));
    p.setBrush(Qt::NoBrush);
    QRectF r(7, 7, 22, 22);
    p.drawEllipse(r);
    p.drawEllipse(QRectF(13, 7, 10, 22));
    p.drawLine(QPointF(8, 15), QPointF(28, 15));
    p.drawLine(QPointF(8, 21), QPointF(28, 21));
}

// Draws a shaft with its head at to. The line is taken back from to towards from, and two copies
// shortened to 4.5 are turned 35 degrees to either side. For Out, which runs from (24, 12) to (32,
// 4), the head sits in the upper right corner.
void DrawArrow(QPainter& p, QPointF from, QPointF to) {
    p.setPen(WhitePen(2.2));
    p.drawLine(from, to);
    QLineF l(to, from);
    QLineF a = l;
    a.setLength(4.5);
    a.setAngle(l.angle() + 35);
    QLineF b = l;
    b.setLength(4.5);
    b.setAngle(l.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}

void DrawBadge(QPainter& p, Badge badge, const QColor& tile) {
    switch (badge) {
        case Badge::None:
            break;
        // A wide line in a darker tile colour lies under a narrower white one, so the slash reads
        // as white with a dark edge across the glyph.
        case Badge::Slash:
            p.setPen(QPen(tile.darker(160), 5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(7, 7), QPointF(29, 29));
            p.setPen(WhitePen(2.4));
            p.drawLine(QPointF(7, 7), QPointF(29, 29));
            break;
        case Badge::Bars:
            p.setPen(WhitePen(2));
            // Three short lines at y 5, 9 and 13, each running from x 25 to 32.
            for (int i = 0; i < 3; ++i) p.drawLine(QPointF(25, 5 + i * 4), QPointF(32, 5 + i * 4));
            break;
        case Badge::Out:
            DrawArrow(p, QPointF(24, 12), QPointF(32, 4));
            break;
        case Badge::In:
            DrawArrow(p, QPointF(32, 4), QPointF(24, 12));
            break;
        // Two arrows pointing opposite ways: the upper one points right at y 6 and the lower one
        // points left at y 12.
        case Badge::Both:
            DrawArrow(p, QPointF(23, 6), QPointF(32, 6));
            DrawArrow(p, QPointF(32, 12), QPointF(23, 12));
            break;
        case Badge::Waves:
            p.setPen(WhitePen(1.8));
            p.setBrush(Qt::NoBrush);
            // Arc angles are in sixteenths of a degree. The inner pair spans 45 to 85 and 95 to
            // 135 degrees, either side of the top, and the larger outer pair does the same
            // slightly narrower.
            p.drawArc(QRectF(2, 4, 32, 26), 45 * 16, 40 * 16);
            p.drawArc(QRectF(2, 4, 32, 26), 95 * 16, 40 * 16);
            p.drawArc(QRectF(-2, 0, 40, 34), 50 * 16, 30 * 16);
            p.drawArc(QRectF(-2, 0, 40, 34), 100 * 16, 30 * 16);
            break;
        case Badge::Clock:
            // A white face with its outline and hands in the tile colour, centred at (27, 9).
            p.setPen(QPen(tile, 1.5));
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(27, 9), 6.5, 6.5);
            p.setPen(QPen(tile, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(27, 9), QPointF(27, 5));
            p.drawLine(QPointF(27, 9), QPointF(30, 10));
            break;
    }
}

// Paints one state tile in layers: first the rounded tile with a vertical gradient from a lighter
// to a darker shade of its colour, then the glyph, then the badge, so the badge always lies on
// top.
QImage DrawState(const StatePicture& s) {
    QImage img = NewImage(kStateSize, kStateSize);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, kStateSize);
    g.setColorAt(0, s.tile.lighter(125));
    g.setColorAt(1, s.tile.darker(110));
    p.setPen(QPen(s.tile.darker(140), 1));
    p.setBrush(g);
    // The rectangle is inset by half a pixel so the 1-pixel border falls on whole pixels of the 36
    // by 36 image.
    p.drawRoundedRect(QRectF(0.5, 0.5, kStateSize - 1, kStateSize - 1), 7, 7);
    if (s.glyph == Glyph::Globe)
        DrawGlobe(p);
    else
        DrawPhone(p, s.glyph == Glyph::PhoneUp);
    DrawBadge(p, s.badge, s.tile);
    return img;
}

// ---- toolbar pictures (32 x 32)
void Padlock(QPainter& p, const QColor& c, bool open) {
    // Draws a padlock on the 32 by 32 grid: the shackle as a stroked path first, then the body and
    // keyhole on top. When open, the shackle's right leg stops at y 8 instead of 15, and the whole
    // shackle moves 5 right and 2 up, leaving it free of the body on that side.
    p.setPen(QPen(c.darker(130), 3.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(10, 15);
    shackle.lineTo(10, 10);
    // Starting from the left side of the rectangle, a sweep of -180 degrees runs clockwise over
    // the top to the right side, from x 10 to 22.
    shackle.arcTo(QRectF(10, 3, 12, 13), 180, -180);
    shackle.lineTo(22, open ? 8 : 15);
    if (open) shackle.translate(5, -2);
    p.drawPath(shackle);
    p.setPen(QPen(c.darker(150), 1));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(6, 14, 20, 15), 3, 3);
    p.setBrush(c.darker(170));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(16, 20), 2.2, 2.2);
    p.drawRect(QRectF(15.2, 20, 1.6, 5));
}

// Paints a picture by its bare name: the two pane pictures at 16 by 16, the program picture at 48
// by 48 and the toolbar pictures at 32 by 32. An unknown name gives a null image.
QImage DrawTool(const std::string& name) {
    if (name == "PaneNormal" || name == "PaneFailed") {
        QImage img = NewImage(16, 16);
        QPainter q(&img);
        q.setRenderHint(QPainter::Antialiasing);
        // ok alone decides the colour and the mark, a green tick or a red cross.
        bool ok = name == "PaneNormal";
        QColor c = ok ? QColor(40, 150, 70) : QColor(200, 50, 50);
        q.setPen(QPen(c.darker(140), 1));
        q.setBrush(c);
        q.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        q.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        if (ok) {
            q.drawLine(QPointF(4.5, 8), QPointF(7, 10.5));
            q.drawLine(QPointF(7, 10.5), QPointF(11.5, 5.5));
        } else {
            q.drawLine(QPointF(5, 5), QPointF(11, 11));
            q.drawLine(QPointF(11, 5), QPointF(5, 11));
        }
        return img;
    } else if (name == "Halvern") {
        QImage img = NewImage(48, 48);
        QPainter q(&img);
        q.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, 48);
        g.setColorAt(0, QColor(60, 140, 220));
        g.setColorAt(1, QColor(20, 80, 160));
        q.setPen(Qt::NoPen);
        q.setBrush(g);
        q.drawRoundedRect(QRectF(1, 1, 46, 46), 10, 10);
        // Scaling by 48/36 lets DrawPhone, which is written for a 36-pixel tile, fill the 48-pixel
        // picture.
        q.scale(48.0 / kStateSize, 48.0 / kStateSize);
        DrawPhone(q, false);
        return img;
    }
    QImage img = NewImage(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue(30, 100, 190), green(40, 150, 70), red(200, 50, 50), amber(220, 150, 0);
    // Each picture's outline is a darker shade of its own colour.
    auto outline = [&](const QColor& c) { return QPen(c.darker(140), 1.2); };
    if (name == "Lock") {
        p.setPen(outline(blue));
        p.setBrush(QColor(220, 235, 250));
        p.drawRoundedRect(QRectF(2, 4, 28, 19), 2, 2);
        p.setBrush(blue);
        p.drawRect(QRectF(11, 23, 10, 3));
        p.drawRoundedRect(QRectF(7, 26, 18, 3), 1, 1);
        // The padlock is drawn at 55 percent of its size. The translation is in scaled units, so
        // it places the padlock about 7 pixels right and 2 down, over the screen.
        p.scale(0.55, 0.55);
        p.translate(13, 4);
        Padlock(p, amber, false);
    } else if (name == "Locked") {
        Padlock(p, red, false);
    } else if (name == "Unlocked") {
        Padlock(p, green, true);
    } else if (name == "User") {
        p.setPen(outline(blue));
        p.setBrush(blue.lighter(130));
        p.drawEllipse(QRectF(10, 3, 12, 12));
        QPainterPath body;
        body.moveTo(4, 30);
        body.cubicTo(4, 17, 28, 17, 28, 30);
        body.closeSubpath();
        p.drawPath(body);
    } else if (name == "Setting") {
        p.setPen(outline(QColor(90, 90, 110)));
        p.setBrush(QColor(120, 125, 150));
        QPainterPath gear;
        // Eight teeth, one every 45 degrees around (16, 16), each rotated into place from a
        // rectangle above the origin; the body disc drawn afterwards covers their inner ends.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(16, 16);
            p.rotate(i * 45);
            p.drawRoundedRect(QRectF(-3, -14, 6, 8), 1.5, 1.5);
            p.restore();
        }
        p.drawEllipse(QPointF(16, 16), 10, 10);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 16), 4, 4);
    } else if (name == "Clock") {
        p.setPen(outline(red));
        p.setBrush(red);
        p.drawEllipse(QRectF(2, 2, 9, 9));
        p.drawEllipse(QRectF(21, 2, 9, 9));
        p.setBrush(Qt::white);
        p.setPen(QPen(red.darker(120), 2.5));
        p.drawEllipse(QPointF(16, 18), 11, 11);
        p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 18), QPointF(16, 11));
        p.drawLine(QPointF(16, 18), QPointF(21, 21));
    } else if (name == "Deposit") {
        p.setPen(outline(amber));
        p.setBrush(QColor(250, 200, 40));
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.setPen(QPen(amber.darker(160), 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 7), QPointF(16, 15));
        p.drawLine(QPointF(22, 7), QPointF(16, 15));
        p.drawLine(QPointF(16, 15), QPointF(16, 26));
        p.drawLine(QPointF(11, 17), QPointF(21, 17));
        p.drawLine(QPointF(11, 21), QPointF(21, 21));
    } else if (name == "PBX" || name == "Vir") {
        // PBX and Vir share this drawing: PBX is green with a solid link line, and Vir is grey
        // with a dashed one.
        bool online = name == "PBX";
        QColor c = online ? green : QColor(120, 120, 120);
        p.setPen(outline(c));
        p.setBrush(QColor(230, 232, 236));
        p.drawRoundedRect(QRectF(2, 8, 28, 18), 2, 2);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 5; ++i) {
            p.setBrush(i % 2 ? c : c.lighter(150));
            p.drawRect(QRectF(5 + i * 5, 13, 3, 3));
        }
        p.setBrush(c);
        p.drawRect(QRectF(5, 20, 22, 2));
        QPen link(c.darker(120), 2, online ? Qt::SolidLine : Qt::DashLine, Qt::RoundCap);
        p.setPen(link);
        p.drawLine(QPointF(16, 8), QPointF(16, 2));
        p.drawLine(QPointF(16, 2), QPointF(28, 2));
    } else if (name == "Bill") {
        p.setPen(outline(QColor(100, 100, 100)));
        p.setBrush(Qt::white);
        QPainterPath doc;
        doc.moveTo(6, 2);
        doc.lineTo(21, 2);
        doc.lineTo(27, 8);
        doc.lineTo(27, 30);
        doc.lineTo(6, 30);
        doc.closeSubpath();
        p.drawPath(doc);
        p.setPen(QPen(blue, 1.6));
        for (int i = 0; i < 5; ++i) p.drawLine(QPointF(10, 11 + i * 4), QPointF(i == 4 ? 17 : 23, 11 + i * 4));
    } else if (name == "Stat") {
        // Bars of a chart on an axis.
        p.setPen(QPen(QColor(100, 100, 100), 1.6));
        p.drawLine(QPointF(4, 3), QPointF(4, 29));
        p.drawLine(QPointF(4, 29), QPointF(30, 29));
        p.setPen(outline(blue));
        const double heights[] = {10, 18, 13, 23};
        for (int i = 0; i < 4; ++i) {
            p.setBrush(i == 3 ? green : blue);
            // Each bar stands on y 28 and rises by its height; for example, the second bar, 18
            // high, starts at y 10 and x 13. The last bar is green.
            p.drawRect(QRectF(7 + i * 6, 28 - heights[i], 4.5, heights[i]));
        }
    } else if (name == "Help" || name == "About") {
        QColor c = name == "Help" ? green : blue;
        p.setPen(outline(c));
        p.setBrush(c);
        p.drawEllipse(QRectF(2, 2, 28, 28));
        QFont f;
        f.setBold(true);
        f.setPixelSize(20);
        p.setFont(f);
        p.setPen(Qt::white);
        // The letter, ? for Help or i for About, is centred in the same rectangle as the circle.
        p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, name == "Help" ? "?" : "i");
    } else {
        return {};
    }
    p.end();
    return img;
}

// Normalises a name for comparison as upper case with backslashes turned into slashes, so
// bmp\extfree.gif and BMP/ExtFree.GIF give the same key.
QString Key(const std::string& name) { return QString::fromStdString(name).toUpper().replace('\\', '/'); }

}  // namespace

// Returns 31 names: the fifteen state files, the thirteen toolbar files under BMP/Toolbar/, the
// two pane files and the program picture. DrawPicture can paint each of them.
std::vector<std::string> PictureFileNames() {
    std::vector<std::string> v;
    for (const auto& s : kStatePictures) v.push_back(s.file);
    for (const char* t : {"Lock", "Locked", "Unlocked", "User", "Setting", "Clock", "Deposit", "PBX", "Vir", "Bill",
                          "Stat", "Help", "About"})
        v.push_back(std::string("BMP/Toolbar/") + t + ".png");
    v.push_back("BMP/PaneNormal.png");
    v.push_back("BMP/PaneFailed.png");
    v.push_back("BMP/Halvern.png");
    return v;
}

QImage DrawPicture(const std::string& relativeName) {
    QString key = Key(relativeName);
    for (const auto& s : kStatePictures)
        if (key == Key(s.file)) return DrawState(s);
    // Any name that is not a state picture matches on its base name alone, ignoring folder and
    // extension: BMP/Toolbar/Lock.png gives LOCK, and so would x/lock.bmp.
    QString base = key.section('/', -1).section('.', 0, 0);
    for (const char* t : {"Lock", "Locked", "Unlocked", "User", "Setting", "Clock", "Deposit", "PBX", "Vir", "Bill",
                          "Stat", "Help", "About", "PaneNormal", "PaneFailed", "Halvern"})
        if (base == QString(t).toUpper()) return DrawTool(t);
    return {};
}

// Builds eight 24 by 24 frames, each with eight dots on a circle of radius 8 that start at the top
// and run clockwise. In frame f, dot f is opaque and each dot loses 28 alpha per step of age; in
// frame 0, dot 1 has age 7 and alpha 59.
std::vector<QImage> DrawLoadingFrames() {
    std::vector<QImage> frames;
    for (int f = 0; f < 8; ++f) {
        QImage img = NewImage(24, 24);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(12, 12);
        for (int i = 0; i < 8; ++i) {
            int age = (f - i + 8) % 8;
            QColor c(30, 100, 190);
            c.setAlpha(255 - age * 28);
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            double a = i * M_PI / 4;
            p.drawEllipse(QPointF(8 * std::sin(a), -8 * std::cos(a)), 2.4, 2.4);
        }
        frames.push_back(img);
    }
    return frames;
}

// Only picture numbers 5, 6 and 17 have a file; any other number gives an empty name.
std::string ToolbarPictureFile(int number) {
    switch (number) {
        case 5: return "BMP/Toolbar/Lock.png";
        case 6: return "BMP/Toolbar/Locked.png";
        case 17: return "BMP/Toolbar/Unlocked.png";
        default: return {};
    }
}

// Number 4 gives the failed picture; every other number, 3 included, gives the normal one.
std::string PanePictureFile(int number) { return number == 4 ? "BMP/PaneFailed.png" : "BMP/PaneNormal.png"; }

// Keys the cache by the normalised name, so spellings that differ only in case or slashes share
// one entry. A file found by FindAsset is read with its format taken from its content, so a wrong
// extension does not stop it loading. Otherwise the drawing is used, and filesRead_ or drawn_
// counts which source filled the new entry.
const QPixmap& PictureCache::Get(const std::string& relativeName) {
    QString key = Key(relativeName);
    auto it = cache_.find(key);
    if (it != cache_.end()) return *it;
    QPixmap pm;
    std::string path = FindAsset(folder_, relativeName);
    if (!path.empty()) {
        QImageReader reader(QString::fromStdString(path));
        reader.setDecideFormatFromContent(true);
        QImage img = reader.read();
        if (!img.isNull()) {
            pm = QPixmap::fromImage(img);
            ++filesRead_;
        }
    }
    if (pm.isNull()) {
        QImage img = DrawPicture(relativeName);
        if (!img.isNull()) {
            pm = QPixmap::fromImage(img);
            ++drawn_;
        }
    }
    // The entry is stored even when both sources fail, so a name with neither file nor drawing is
    // cached as a null pixmap and is not tried again.
    return *cache_.insert(key, pm);
}

}  // namespace halvern::gui
