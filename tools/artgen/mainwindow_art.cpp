// Draws the main window's images: the panel, the title and tool buttons, the
// casting controls, the screen illustration of the connected page and the
// application icon. Everything is drawn at twice the design size; the panel and the
// screen illustration also at the design size.
#include "artkit.h"

using namespace artkit;

namespace {

// Also passed as the scale of the two "@2x" entries in main, so those file names hold only while
// this is 2. Canvas sizes are cut with int(), so a fractional value could trim the last row or
// column of an odd-sized image.
const qreal S = 2.0; // drawing scale: design pixels to image pixels
// Disc colours for round buttons: this one under the pointer, and the lighter kDisc for the
// resting state in roundTool. toolIcon and settingsButton draw no disc at rest.
const QColor kHoverDisc(0xE4, 0xE9, 0xF5);
const QColor kDisc(0xF0, 0xF3, 0xFA);
const QColor kMuted(0x9A, 0x9A, 0x9A);

// A square image of `design` px, painted in design coordinates.
QImage square(int design, const std::function<void(QPainter &)> &paint)
{
    QImage img = canvas(int(design * S), int(design * S));
    QPainter p(&img);
    begin(p);
    // Scaling before paint runs lets callbacks work in design pixels, pen widths included: a 2 px
    // line comes out 4 image pixels wide. paint is called before square returns, so callers may
    // capture their locals by reference.
    p.scale(S, S);
    paint(p);
    return img;
}

// Fills the circle that touches the edges of a size x size cell at the origin, so call it before
// any translate. It leaves the painter without a pen and with brush c; an icon drawn afterwards
// has to set its own.
void disc(QPainter &p, qreal size, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(0, 0, size, size));
}

// ---------------------------------------------------------------- panel

QImage panel(qreal scale)
{
    // Window size, title bar height and corner radius in design pixels. With scale 1 the image is
    // 860 x 630, with scale 2 it is 1720 x 1260.
    const int w = 860, h = 630, title = 48, r = 8;
    QImage img = canvas(int(w * scale), int(h * scale));
    QPainter p(&img);
    begin(p);
    p.scale(scale, scale);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, w, h), r, r);
    // The clip has to be in place before the fills below. They are plain rectangles, and it is the
    // clip that keeps the four corners transparent as canvas left them.
    p.setClipPath(outline);
    p.fillRect(QRectF(0, 0, w, h), kBackground);
    QLinearGradient band(0, 0, w, 0);
    band.setColorAt(0, kText);
    band.setColorAt(1, QColor(0x5A, 0x69, 0x9A));
    p.fillRect(QRectF(0, 0, w, title), band);
    // A faint accent line under the title bar ties the panel to the accent colour.
    p.fillRect(QRectF(0, title - 2, w, 2), QColor(0xFA, 0x5F, 0x33, 200));
    return img;
}

// ---------------------------------------------------------------- title bar

QImage titleButton(bool close, bool hover)
{
    // Both glyphs are centred on (14, 14), the middle of the 28 px cell, and are white because
    // they sit on the dark title band. For the minimise button the hover disc is translucent
    // white, so the band shows through; for close it is solid accent.
    return square(28, [&](QPainter &p) {
        if (hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(close ? kAccent : QColor(255, 255, 255, 50));
            p.drawEllipse(QRectF(0, 0, 28, 28));
        }
        p.setPen(linePen(kWhite, 2));
        if (close) {
            p.drawLine(QPointF(9.5, 9.5), QPointF(18.5, 18.5));
            p.drawLine(QPointF(18.5, 9.5), QPointF(9.5, 18.5));
        } else {
            p.drawLine(QPointF(8.5, 14), QPointF(19.5, 14));
        }
    });
}

// Draws a cog outline around (cx, cy) with r as the tooth radius, plus a hub ring. Half the stroke
// falls outside r, so leave at least 1 px of room around it.
void gear(QPainter &p, qreal cx, qreal cy, qreal r, const QColor &c)
{
    p.setPen(linePen(c, 2));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    const int teeth = 8;
    // Sixteen steps of 22.5 degrees alternate between tooth (radius r) and gap (0.78 r). The
    // -11.25 degree offset centres the first tooth on the x axis: it runs from -11.25 to 11.25
    // degrees.
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal a0 = qDegreesToRadians(i * 180.0 / teeth - 90.0 / teeth);
        const qreal a1 = qDegreesToRadians((i + 1) * 180.0 / teeth - 90.0 / teeth);
        const qreal rr = (i % 2 == 0) ? r : r * 0.78;
        const QPointF p0(cx + rr * std::cos(a0), cy + rr * std::sin(a0));
        const QPointF p1(cx + rr * std::cos(a1), cy + rr * std::sin(a1));
        if (i == 0)
            path.moveTo(p0);
        else
            path.lineTo(p0);
        // Each step adds a straight chord from p0 to p1. The next p0 has the same angle but the
        // other radius, so the lineTo before this one draws the flank between tooth and gap.
        path.lineTo(p1);
    }
    // Step 15 ends in a gap, so closing the path also draws the last flank, back out to the first
    // tooth.
    path.closeSubpath();
    p.drawPath(path);
    p.drawEllipse(QPointF(cx, cy), r * 0.34, r * 0.34);
}

QImage settingsButton(int design, bool hover)
{
    return square(design, [&](QPainter &p) {
        if (hover)
            disc(p, design, kHoverDisc);
        // The radius follows the cell: 28 px gives 8.4, which with the stroke stays well inside
        // the 14 px radius of the disc.
        gear(p, design / 2.0, design / 2.0, design * 0.3, hover ? kTextDark : kText);
    });
}

// ---------------------------------------------------------------- connected title strip

// A 40 px round button: a soft disc with a line icon; hover deepens the disc and
// turns the icon to the accent colour.
QImage roundTool(bool hover, const std::function<void(QPainter &, const QColor &)> &icon)
{
    // The icon callback works on the full 40 px cell, not on the 24 px grid that toolIcon uses, so
    // icons can't be swapped between the two.
    return square(40, [&](QPainter &p) {
        disc(p, 40, hover ? kHoverDisc : kDisc);
        icon(p, hover ? kAccentPressed : kText);
    });
}

// Draws four corner brackets, pointing outwards for entering full screen or inwards for leaving
// it.
void corners(QPainter &p, const QColor &c, bool inward)
{
    p.setPen(linePen(c, 2));
    p.setBrush(Qt::NoBrush);
    const qreal a = 12, b = 28, l = 5;
    const QPointF pts[4] = {{a, a}, {b, a}, {b, b}, {a, b}};
    // Steps from each corner towards the centre, in the same clockwise order as pts, starting at
    // the top left. The three arrays must keep matching indexes.
    const int dx[4] = {1, -1, -1, 1}, dy[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        QPointF corner = pts[i];
        if (inward)
            corner += QPointF(dx[i] * l, dy[i] * l);
        // Inward brackets move the vertex 5 px towards the centre and reverse the arms. At the top
        // left, outward has its vertex at (12, 12) with arms to (12, 17) and (17, 12); inward has
        // its vertex at (17, 17) and the same two arm ends, so both fill the same square.
        const qreal sx = inward ? -dx[i] : dx[i], sy = inward ? -dy[i] : dy[i];
        QPainterPath path;
        path.moveTo(corner + QPointF(0, sy * l));
        path.lineTo(corner);
        path.lineTo(corner + QPointF(sx * l, 0));
        p.drawPath(path);
    }
}

void shortcutIcon(QPainter &p, const QColor &c)
{
    p.setPen(linePen(c, 2));
    p.setBrush(Qt::NoBrush);
    // a desktop tile with an arrow pointing out of its corner
    QPainterPath box;
    // The path stays open between (22, 12) and (28, 18): that gap at the top right lets the arrow
    // leave the tile without crossing its outline.
    box.moveTo(22, 12);
    box.lineTo(14, 12);
    box.quadTo(12, 12, 12, 14);
    box.lineTo(12, 26);
    box.quadTo(12, 28, 14, 28);
    box.lineTo(26, 28);
    box.quadTo(28, 28, 28, 26);
    box.lineTo(28, 18);
    p.drawPath(box);
    p.drawLine(QPointF(19, 21), QPointF(29, 11));
    QPainterPath head;
    head.moveTo(23, 11);
    head.lineTo(29, 11);
    head.lineTo(29, 17);
    p.drawPath(head);
}

void disconnectIcon(QPainter &p, const QColor &c)
{
    p.setPen(linePen(c, 2));
    p.setBrush(Qt::NoBrush);
    // a power symbol: an open ring with a bar
    p.drawArc(QRectF(12, 12.5, 16, 16), 120 * 16, 300 * 16);
    // drawArc counts sixteenths of a degree anticlockwise from three o'clock. The ring starts at
    // 120 and spans 300 degrees, ending at 60, so the 60 degree gap is centred on the top, where
    // this bar passes through.
    p.drawLine(QPointF(20, 10), QPointF(20, 19));
}

QImage signalBars()
{
    // Not built with square because the image is 24 x 18 design pixels, so the canvas and scale
    // are set up here.
    QImage img = canvas(int(24 * S), int(18 * S));
    QPainter p(&img);
    begin(p);
    p.scale(S, S);
    p.setPen(Qt::NoPen);
    p.setBrush(kSuccess);
    for (int i = 0; i < 4; ++i) {
        // Heights are 5, 9, 13 and 17, all standing on y = 17. The tallest therefore starts at y =
        // 0, and another bar or a larger step would run off the top.
        const qreal h = 5 + i * 4;
        p.drawRoundedRect(QRectF(2 + i * 5.5, 17 - h, 3.5, h), 1.5, 1.5);
    }
    return img;
}

// ---------------------------------------------------------------- connected content

QImage screenIllustration(qreal scale)
{
    const int w = 400, h = 240;
    QImage img = canvas(int(w * scale), int(h * scale));
    QPainter p(&img);
    begin(p);
    p.scale(scale, scale);
    // stand
    p.setPen(Qt::NoPen);
    // Painted back to front: the stand comes first so that the bezel, which reaches down to y =
    // 210, covers the top 4 px of the neck. The foot overlaps the neck by 2 px in the same colour,
    // which hides the joint.
    p.setBrush(QColor(0xC9, 0xD0, 0xE3));
    QPainterPath neck;
    neck.moveTo(186, 206);
    neck.lineTo(214, 206);
    neck.lineTo(220, 228);
    neck.lineTo(180, 228);
    neck.closeSubpath();
    p.drawPath(neck);
    p.drawRoundedRect(QRectF(140, 226, 120, 8), 4, 4);
    // bezel and screen
    p.setBrush(QColor(0x2C, 0x35, 0x57));
    p.drawRoundedRect(QRectF(20, 4, 360, 206), 12, 12);
    QLinearGradient glass(0, 12, 0, 200);
    glass.setColorAt(0, QColor(0x51, 0x62, 0x9C));
    glass.setColorAt(1, QColor(0x39, 0x46, 0x74));
    p.setBrush(glass);
    p.drawRoundedRect(QRectF(30, 14, 340, 184), 6, 6);
    // a soft highlight across the glass
    QPainterPath shine;
    shine.moveTo(30, 14);
    shine.lineTo(210, 14);
    shine.lineTo(120, 198);
    shine.lineTo(30, 198);
    shine.closeSubpath();
    // At alpha 14 of 255 the white barely lifts the gradient. The pen is still off from the stand,
    // so the slanted edge gets no outline.
    p.setBrush(QColor(255, 255, 255, 14));
    p.drawPath(shine);
    // the cast glyph: a small screen with waves from its lower left corner
    p.translate(200, 84);
    p.setPen(linePen(QColor(255, 255, 255, 235), 3));
    p.setBrush(Qt::NoBrush);
    QPainterPath frame;
    // Runs clockwise from the left edge to the bottom edge and stops at (2, 22), leaving the lower
    // left corner open for the waves.
    frame.moveTo(-30, 8);
    frame.lineTo(-30, -22);
    frame.quadTo(-30, -26, -26, -26);
    frame.lineTo(26, -26);
    frame.quadTo(30, -26, 30, -22);
    frame.lineTo(30, 18);
    frame.quadTo(30, 22, 26, 22);
    frame.lineTo(2, 22);
    p.drawPath(frame);
    for (int i = 0; i < 3; ++i) {
        // Radii 8, 17 and 26 around the missing corner (-30, 22). Each arc is the quarter from
        // three o'clock up to twelve o'clock, so the waves spread into the screen.
        const qreal r = 8 + i * 9;
        p.drawArc(QRectF(-30 - r, 22 - r, 2 * r, 2 * r), 0, 90 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(-29, 21), 3.5, 3.5);
    return img;
}

// Draws a round button of the casting controls. The glyph is called with no pen and a white brush
// already set, and should centre on (24, 23.5), the middle of the coloured disc rather than of the
// 48 px cell.
QImage castControl(const QColor &fill, const std::function<void(QPainter &)> &glyph)
{
    return square(48, [&](QPainter &p) {
        p.setPen(Qt::NoPen);
        // A faint black disc 1.5 px lower than the coloured one: just its lower rim stays visible,
        // as a shadow. It ends exactly at y = 48, the edge of the cell.
        p.setBrush(QColor(0, 0, 0, 18));
        p.drawEllipse(QRectF(1, 2, 46, 46));
        p.setBrush(fill);
        p.drawEllipse(QRectF(1, 0.5, 46, 46));
        p.setBrush(kWhite);
        glyph(p);
    });
}

// The bars span x 17 to 31 and y 15 to 32, which centres the pair on the disc. Pen and brush come
// from castControl.
void pauseGlyph(QPainter &p)
{
    p.drawRoundedRect(QRectF(17, 15, 5, 17), 2, 2);
    p.drawRoundedRect(QRectF(26, 15, 5, 17), 2, 2);
}

void playGlyph(QPainter &p)
{
    QPainterPath t;
    // The box of the triangle is centred on x = 26, but its centre of mass is near 23.7, so it
    // looks centred on the disc.
    t.moveTo(19, 14);
    t.lineTo(33, 23.5);
    t.lineTo(19, 33);
    t.closeSubpath();
    // A polygon has no corner radius, so a white outline with round joins softens the corners. It
    // also makes the glyph 1 px larger on each side.
    p.setPen(linePen(kWhite, 2));
    p.drawPath(t);
}

void stopGlyph(QPainter &p) { p.drawRoundedRect(QRectF(16.5, 16, 15, 15), 3, 3); }

QImage chevron(const QColor &c)
{
    // With an odd cell size the centre is 11.5, hence the half pixels; at scale 2 they land on
    // whole image pixels.
    return square(23, [&](QPainter &p) {
        p.setPen(linePen(c, 2));
        QPainterPath path;
        path.moveTo(7, 9.5);
        path.lineTo(11.5, 14);
        path.lineTo(16, 9.5);
        p.drawPath(path);
    });
}

// ---------------------------------------------------------------- tool row

QImage toolIcon(bool hover, const std::function<void(QPainter &, const QColor &)> &icon)
{
    // The disc is drawn before the translate so that it fills the 32 px cell, while the 4 px shift
    // centres the 24 px icon grid in it. An icon may ignore the colour it is given, as two of the
    // camera entries in main do.
    return square(32, [&](QPainter &p) {
        if (hover)
            disc(p, 32, kHoverDisc);
        p.translate(4, 4); // icons are drawn on a 24 px grid
        icon(p, hover ? kTextDark : kText);
    });
}

void docIcon(QPainter &p, const QColor &c)
{
    p.setPen(linePen(c, 2));
    p.setBrush(Qt::NoBrush);
    QPainterPath page;
    page.moveTo(14, 3);
    page.lineTo(7, 3);
    page.quadTo(5, 3, 5, 5);
    page.lineTo(5, 19);
    page.quadTo(5, 21, 7, 21);
    page.lineTo(17, 21);
    page.quadTo(19, 21, 19, 19);
    page.lineTo(19, 8);
    // Closing the path draws the cut corner from (19, 8) back to (14, 3); the fold below adds the
    // two sides of the turned-down flap.
    page.closeSubpath();
    p.drawPath(page);
    QPainterPath fold;
    fold.moveTo(14, 3);
    fold.lineTo(14, 8);
    fold.lineTo(19, 8);
    p.drawPath(fold);
    p.drawLine(QPointF(9, 13), QPointF(15, 13));
    p.drawLine(QPointF(9, 17), QPointF(13, 17));
}

void penIcon(QPainter &p, const QColor &c)
{
    p.setPen(linePen(c, 2));
    p.setBrush(Qt::NoBrush);
    QPainterPath pen;
    pen.moveTo(4, 20);
    pen.lineTo(5, 15.5);
    pen.lineTo(16, 4.5);
    pen.lineTo(19.5, 8);
    pen.lineTo(8.5, 19);
    pen.closeSubpath();
    p.drawPath(pen);
    // Both ends lie on the long edges of the pen, parallel to its blunt end, marking off the cap.
    // If the body moves, these points have to move with it.
    p.drawLine(QPointF(13.5, 7), QPointF(17, 10.5));
}

void cameraIcon(QPainter &p, const QColor &c, bool slashed)
{
    p.setPen(linePen(c, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 7, 13, 10), 2, 2);
    QPainterPath lens;
    // The lens is left open at x = 16, where the right edge of the camera body closes it.
    lens.moveTo(16, 10.5);
    lens.lineTo(21, 7.5);
    lens.lineTo(21, 16.5);
    lens.lineTo(16, 13.5);
    p.drawPath(lens);
    if (slashed)
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
}

void groupIcon(QPainter &p, const QColor &c)
{
    p.setPen(linePen(c, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
    // The box reaches y = 26, below the 24 px grid, but only its upper half is drawn, so the
    // shoulders end at y = 20.
    p.drawArc(QRectF(3, 14, 12, 12), 0, 180 * 16);
    p.drawEllipse(QPointF(16.5, 9), 2.8, 2.8);
    // Stops at 120 degrees instead of 180, near x = 15, so the shoulders of the rear figure don't
    // run into those of the front one.
    p.drawArc(QRectF(13, 15, 9, 9), 0, 120 * 16);
}

// The shared body of the volume and mute icons. Both callers go on drawing with the pen set here,
// so it has to run first.
void speaker(QPainter &p, const QColor &c)
{
    p.setPen(linePen(c, 2));
    p.setBrush(Qt::NoBrush);
    QPainterPath body;
    body.moveTo(3, 9.5);
    body.lineTo(7, 9.5);
    body.lineTo(12, 5);
    body.lineTo(12, 19);
    body.lineTo(7, 14.5);
    body.lineTo(3, 14.5);
    body.closeSubpath();
    p.drawPath(body);
}

void volumeIcon(QPainter &p, const QColor &c)
{
    speaker(p, c);
    // A negative start angle lies clockwise of three o'clock: from -50 over 100 degrees gives an
    // arc even about the horizontal axis, opening to the right.
    p.drawArc(QRectF(11, 8, 7, 8), -50 * 16, 100 * 16);
    p.drawArc(QRectF(11, 4.5, 11, 15), -50 * 16, 100 * 16);
}

void muteIcon(QPainter &p, const QColor &c)
{
    speaker(p, c);
    p.drawLine(QPointF(15.5, 9.5), QPointF(20.5, 14.5));
    p.drawLine(QPointF(20.5, 9.5), QPointF(15.5, 14.5));
}

// ---------------------------------------------------------------- application icon

QImage appIcon(int size)
{
    QImage img = canvas(size, size);
    QPainter p(&img);
    begin(p);
    // The drawing is laid out on a 64 unit grid and scaled to size, so pen widths shrink with it:
    // 4 units are 16 pixels at 256 but a single pixel at 16.
    const qreal k = size / 64.0;
    p.scale(k, k);
    QLinearGradient bg(0, 0, 64, 64);
    bg.setColorAt(0, QColor(0xFA, 0x6F, 0x43));
    bg.setColorAt(1, QColor(0xDC, 0x4B, 0x29));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    // Small icons get a heavier line to stay readable: at 24 pixels, 5 units give about 1.9 pixels
    // where 4 would give 1.5.
    const qreal stroke = size <= 24 ? 5.0 : 4.0;
    p.setPen(linePen(kWhite, stroke));
    p.setBrush(Qt::NoBrush);
    QPainterPath frame;
    frame.moveTo(14, 30);
    frame.lineTo(14, 20);
    frame.quadTo(14, 16, 18, 16);
    frame.lineTo(46, 16);
    frame.quadTo(50, 16, 50, 20);
    frame.lineTo(50, 42);
    frame.quadTo(50, 46, 46, 46);
    frame.lineTo(32, 46);
    p.drawPath(frame);
    p.drawArc(QRectF(14 - 8, 46 - 8, 16, 16), 0, 90 * 16);
    // The arcs lie 8 units apart, which is 2 pixels at size 16, too close for two separate lines;
    // the outer one is left out up to 24.
    if (size > 24)
        p.drawArc(QRectF(14 - 16, 46 - 16, 32, 32), 0, 90 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawEllipse(QPointF(15, 45), 3, 3);
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    // Each entry pairs a path below OUTDIR with a function. Nothing is drawn while the table is
    // built: run calls the functions one after another, once its QGuiApplication exists, and stops
    // at the first image it can't write.
    std::vector<Art> arts = {
        // The two large pictures come at the design size too: on a screen of device
        // pixel ratio 1 the window then decodes and draws a quarter of the pixels
        // (the style sheets pick the @2x file on higher ratios).
        {"bg_main.png", [] { return panel(1); }},
        {"bg_main@2x.png", [] { return panel(S); }},
        {"main_min_btn_normal.png", [] { return titleButton(false, false); }},
        {"main_min_btn_pressed.png", [] { return titleButton(false, true); }},
        {"main_close_btn_normal.png", [] { return titleButton(true, false); }},
        {"main_close_btn_pressed.png", [] { return titleButton(true, true); }},
        {"main_setting_btn_normal.png", [] { return settingsButton(28, false); }},
        {"main_setting_btn_pressed.png", [] { return settingsButton(28, true); }},
        {"connected_signal_high.png", signalBars},
        {"connected_control_screen_full_btn_normal.png",
         [] { return roundTool(false, [](QPainter &p, const QColor &c) { corners(p, c, false); }); }},
        {"connected_control_screen_full_btn_pressed.png",
         [] { return roundTool(true, [](QPainter &p, const QColor &c) { corners(p, c, false); }); }},
        {"connected_control_cancel_full_btn_normal.png",
         [] { return roundTool(false, [](QPainter &p, const QColor &c) { corners(p, c, true); }); }},
        {"connected_control_cancel_full_btn_pressed.png",
         [] { return roundTool(true, [](QPainter &p, const QColor &c) { corners(p, c, true); }); }},
        {"connected_shortcut_normal.png", [] { return roundTool(false, shortcutIcon); }},
        {"connected_shortcut_pressed.png", [] { return roundTool(true, shortcutIcon); }},
        {"connected_cut_normal.png", [] { return roundTool(false, disconnectIcon); }},
        {"connected_cut_pressed.png", [] { return roundTool(true, disconnectIcon); }},
        {"connected_share_tv_screen_bg.png", [] { return screenIllustration(1); }},
        {"connected_share_tv_screen_bg@2x.png", [] { return screenIllustration(S); }},
        {"connected_share_pause_normal.png", [] { return castControl(kAccent, pauseGlyph); }},
        {"connected_share_pause_pressed.png", [] { return castControl(kAccentPressed, pauseGlyph); }},
        {"connected_share_play_normal.png", [] { return castControl(kSuccess, playGlyph); }},
        {"connected_share_play_pressed.png", [] { return castControl(QColor(0x00, 0x85, 0x88), playGlyph); }},
        {"connected_share_stop_normal.png", [] { return castControl(kText, stopGlyph); }},
        {"connected_share_stop_pressed.png", [] { return castControl(QColor(0x33, 0x3E, 0x66), stopGlyph); }},
        {"connected_select_mirror_normal.png", [] { return chevron(kMuted); }},
        {"connected_select_mirror_hover.png", [] { return chevron(kText); }},
        {"connected_doc_btn_normal.png", [] { return toolIcon(false, docIcon); }},
        {"connected_doc_btn_pressed.png", [] { return toolIcon(true, docIcon); }},
        {"win_pen_normal.png", [] { return toolIcon(false, penIcon); }},
        {"win_pen_pressed.png", [] { return toolIcon(true, penIcon); }},
        {"ic_camera_disable.png",
         [] { return toolIcon(false, [](QPainter &p, const QColor &) { cameraIcon(p, kSecondary, true); }); }},
        // The BYOM camera running (accent, as the casting state) and off (line colour, slashed).
        {"ic_camera_open.png",
         [] { return toolIcon(false, [](QPainter &p, const QColor &) { cameraIcon(p, kAccent, false); }); }},
        {"ic_camera_close.png",
         [] { return toolIcon(false, [](QPainter &p, const QColor &c) { cameraIcon(p, c, true); }); }},
        {"connected_group_btn_normal.png", [] { return toolIcon(false, groupIcon); }},
        {"connected_group_btn_pressed.png", [] { return toolIcon(true, groupIcon); }},
        {"connected_volume_btn_normal.png", [] { return toolIcon(false, volumeIcon); }},
        {"connected_volume_btn_pressed.png", [] { return toolIcon(true, volumeIcon); }},
        {"mute_volume_btn_normal.png", [] { return toolIcon(false, muteIcon); }},
        {"mute_volume_btn_pressed.png", [] { return toolIcon(true, muteIcon); }},
        {"app_icon.png", [] { return appIcon(256); }},
    };
    // The application icon of the desktop menu, at the hicolor theme's sizes.
    static const char *const iconFiles[] = {"icons/16.png",  "icons/24.png",  "icons/32.png",  "icons/48.png",
                                            "icons/64.png",  "icons/128.png", "icons/256.png", "icons/512.png"};
    // Matched to iconFiles by index, so a new size needs an entry at the same place in both arrays
    // and a higher loop bound.
    static const int iconSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};
    for (int i = 0; i < 8; ++i) {
        const int size = iconSizes[i];
        // size is captured by value because the lambda is called later, inside run, when the loop
        // variable is gone. The path is a string literal, so the pointer kept in Art stays valid.
        arts.push_back({iconFiles[i], [size] { return appIcon(size); }});
    }
    return run(argc, argv, arts);
}
