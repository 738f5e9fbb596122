// Draws the annotation's images: pen cursors, the pen ball, the bars' buttons
// and the simple whiteboard's controls. Everything at 2x of its design size.
#include "sidepanelart.h"

#include <QFont>

using namespace artkit;

namespace {

// Builds a list of file names, each paired with a lambda that paints one image, and hands it to
// run(). The glyph functions draw on a 24-unit grid and know nothing of the final size; button()
// and darkButton() supply the canvas, the optional tile and the scale, so one glyph serves several
// looks. The remaining images are painted by functions that set up a canvas of their own, some of
// them calling pencil(). Colours and states are chosen in main through the lambdas' captures, not
// inside the glyphs.
const QColor kPalette[8] = {QColor(255, 255, 255), QColor(25, 68, 205), QColor(250, 95, 51),
                            QColor(16, 183, 41),   QColor(0, 0, 0),     QColor(255, 0, 0),
                            QColor(1, 197, 213),   QColor(217, 58, 200)};
const QColor kDarkGlyph(0xFF, 0xFF, 0xFF);

// A pencil drawn on a 24-unit grid, tip at the bottom left; `ink` fills the tip.
void pencil(QPainter &p, double s, const QColor &line, const QColor &ink, double stroke)
{
    // Callers may draw again after this call, as penCursor does; without save and restore the
    // second scale would multiply the first.
    p.save();
    p.scale(s / 24.0, s / 24.0);
    p.setPen(linePen(line, stroke));
    QPainterPath body;
    body.moveTo(4, 20);
    body.lineTo(5, 15.5);
    body.lineTo(15.5, 5);
    body.lineTo(19, 8.5);
    body.lineTo(8.5, 19);
    body.closeSubpath();
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
    // The tip reuses three corners of the body and is painted after it, so the ink covers the
    // shaft's end without a gap.
    QPainterPath tip;
    tip.moveTo(4, 20);
    tip.lineTo(5, 15.5);
    tip.lineTo(8.5, 19);
    tip.closeSubpath();
    p.setBrush(ink);
    p.drawPath(tip);
    // Both ends lie on the long edges of the shaft, 2 units in from its blunt end and parallel to
    // it. Moving the body's corners means moving this line too.
    p.drawLine(QPointF(13.5, 7), QPointF(17, 10.5));
    p.restore();
}

// Cursor: a pencil with a white halo so it shows on any background.
QImage penCursor(const QColor &ink)
{
    QImage img = canvas(64, 64);
    QPainter p(&img);
    begin(p);
    p.translate(0, 0);
    // The halo must come first, as the dark pencil is painted over its middle. Strokes of 4.0 and
    // 1.6 units leave 1.2 units of white on each side, about 3.2 px at a scale of 64/24.
    pencil(p, 64, QColor(255, 255, 255, 230), ink, 4.0);
    pencil(p, 64, QColor(0x33, 0x33, 0x33), ink, 1.6);
    return img;
}

QImage eraserCursor()
{
    QImage img = canvas(80, 80);
    QPainter p(&img);
    begin(p);
    p.scale(80 / 24.0, 80 / 24.0);
    // Pass 0 lays down a wide, unfilled white outline; pass 1 draws the same shape with a thin
    // dark line and a white fill. The order matters, since the halo would otherwise cover the dark
    // line.
    for (int pass = 0; pass < 2; ++pass) {
        p.setPen(linePen(pass == 0 ? QColor(255, 255, 255, 230) : kText, pass == 0 ? 3.0 : 1.4));
        p.setBrush(pass == 0 ? Qt::NoBrush : QBrush(QColor(255, 255, 255)));
        QPainterPath body;
        body.moveTo(8, 20);
        body.lineTo(3.5, 15.5);
        body.lineTo(14, 5);
        body.lineTo(20.5, 11.5);
        body.lineTo(11.5, 20.5);
        body.closeSubpath();
        p.drawPath(body);
        // The coloured band belongs to the second pass only and is painted over the white fill. It
        // shares the body's three lower-left corners, so a change to those must be made in both
        // paths.
        if (pass == 1) {
            p.setBrush(kAccent);
            QPainterPath band;
            band.moveTo(3.5, 15.5);
            band.lineTo(8.5, 10.5);
            band.lineTo(14.5, 16.5);
            band.lineTo(11.5, 20.5);
            band.lineTo(8, 20);
            band.closeSubpath();
            p.drawPath(band);
        }
    }
    return img;
}

// The pen ball: an accent disc with a white pencil.
QImage ball()
{
    QImage img = canvas(120, 120);
    QPainter p(&img);
    begin(p);
    // No shadow: without a compositing manager the ball's round window shape
    // would show it as a dark rim.
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QRectF(2, 2, 116, 116));
    // A 56 px pencil starting at 32 leaves 32 px on the far side as well, which centres its grid
    // in the 120 px canvas.
    p.translate(32, 32);
    pencil(p, 56, kWhite, kWhite, 2.0);
    return img;
}

// Square image buttons of the bars: a rounded tile (only when `tile`), then a glyph.
template <typename Glyph>
QImage button(Glyph glyph, const QColor &line, const QColor &tileColour = QColor())
{
    QImage img = canvas(108, 108);
    QPainter p(&img);
    begin(p);
    // A default-constructed QColor is invalid, so leaving out the argument gives a button without
    // a tile.
    if (tileColour.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(tileColour);
        p.drawRoundedRect(QRectF(2, 2, 104, 104), 16, 16);
    }
    // The 24-unit grid becomes 72 px, with 18 px on each side of the 108 px canvas. Nothing is
    // drawn after the glyph, so a glyph may leave the painter transformed, as arrowGlyph does.
    p.translate(18, 18);
    p.scale(72 / 24.0, 72 / 24.0);
    glyph(p, line);
    return img;
}

const QColor kTile(0xE7, 0xEB, 0xF6);     // hover / checked tile on the light bars
const QColor kTileOn(0xFF, 0xE3, 0xD9);   // checked, accent-tinted

// Draws the same outline as pencil() but with no filled tip; the chosen ink appears as a dot at
// the lower right instead. An invalid `ink` leaves the dot out.
void penGlyph(QPainter &p, const QColor &c, const QColor &ink)
{
    p.scale(24.0 / 24.0, 1);
    p.setPen(linePen(c, 2.0 * 24 / 72.0 * 3));
    QPainterPath body;
    body.moveTo(4, 20);
    body.lineTo(5, 15.5);
    body.lineTo(15.5, 5);
    body.lineTo(19, 8.5);
    body.lineTo(8.5, 19);
    body.closeSubpath();
    p.setPen(linePen(c, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
    p.drawLine(QPointF(13.5, 7), QPointF(17, 10.5));
    if (ink.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(18.5, 19.5), 3.2, 3.2);
        // The dot gets a rim in its own colour, except for white, which takes kSecondary so that
        // it still stands out on a light bar.
        p.setPen(linePen(ink == kWhite ? kSecondary : ink, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(18.5, 19.5), 3.2, 3.2);
    }
}

void eraserGlyph(QPainter &p, const QColor &c)
{
    p.setPen(linePen(c, 2.0));
    // The frame function may have left its tile colour in the brush. Without this reset the closed
    // shape would be filled with it.
    p.setBrush(Qt::NoBrush);
    QPainterPath body;
    body.moveTo(8, 20);
    body.lineTo(3.5, 15.5);
    body.lineTo(14, 5);
    body.lineTo(20.5, 11.5);
    body.lineTo(11.5, 20.5);
    body.closeSubpath();
    p.drawPath(body);
    p.drawLine(QPointF(8.5, 10.5), QPointF(14.5, 16.5));
    p.drawLine(QPointF(8, 20.5), QPointF(20, 20.5));
}

void arrowGlyph(QPainter &p, const QColor &c, bool redo)
{
    p.setPen(linePen(c, 2.0));
    p.setBrush(Qt::NoBrush);
    // Redo is undo mirrored inside the grid: x becomes 24 - x, so the arrow's point moves from 4
    // to 20. The translate has to come before the scale, or the glyph would land at negative x.
    if (redo) {
        p.translate(24, 0);
        p.scale(-1, 1);
    }
    QPainterPath path;
    path.moveTo(8, 6);
    path.lineTo(4, 10);
    path.lineTo(8, 14);
    p.drawPath(path);
    QPainterPath arc;
    // The shaft starts at the arrow's point, runs right, and turns back below itself to end at x =
    // 10.
    arc.moveTo(4, 10);
    arc.lineTo(14, 10);
    arc.cubicTo(18, 10, 20, 13, 20, 15);
    arc.cubicTo(20, 17.5, 18, 20, 14, 20);
    arc.lineTo(10, 20);
    p.drawPath(arc);
}

void saveGlyph(QPainter &p, const QColor &c)
{
    p.setPen(linePen(c, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(4, 4, 16, 16), 2.5, 2.5);
    // The shaft stops at (12, 14.5), exactly where the two strokes of the head meet.
    p.drawLine(QPointF(12, 7.5), QPointF(12, 14.5));
    QPainterPath head;
    head.moveTo(9, 11.5);
    head.lineTo(12, 14.5);
    head.lineTo(15, 11.5);
    p.drawPath(head);
    p.drawLine(QPointF(8, 17), QPointF(16, 17));
}

// Needs no brush reset, because drawLine uses the pen alone.
void closeGlyph(QPainter &p, const QColor &c)
{
    p.setPen(linePen(c, 2.0));
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
}

// A colour swatch; `on` adds the accent ring of the chosen colour.
QImage swatch(const QColor &c, bool on)
{
    QImage img = canvas(76, 76);
    QPainter p(&img);
    begin(p);
    // The ring's inner edge is at radius 33 and the disc's edge at 26, which leaves a 7 px gap.
    // The disc is the same in both states, so it does not shift when a colour is chosen.
    if (on) {
        p.setPen(linePen(kAccent, 4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(3, 3, 70, 70));
    }
    // A white disc would be lost on a light bar, so it alone gets a hairline edge.
    p.setPen(c == kWhite ? linePen(kHairline, 2) : Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(12, 12, 52, 52));
    return img;
}

// Width choice: a rounded bar of the given thickness.
QImage widthBar(double thickness, bool on)
{
    QImage img = canvas(120, 44);
    QPainter p(&img);
    begin(p);
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(kTileOn);
        p.drawRoundedRect(QRectF(1, 1, 118, 42), 10, 10);
    }
    // The tile and the line colour mark the choice, while the thickness stays the same so that
    // both images show the same width.
    p.setPen(linePen(on ? kAccent : kText, thickness));
    p.drawLine(QPointF(22, 22), QPointF(98, 22));
    return img;
}

QImage sliderPoint()
{
    QImage img = canvas(80, 80);
    QPainter p(&img);
    begin(p);
    p.setPen(Qt::NoPen);
    // The shadow is a disc of the same size, 2 px lower. It is painted first, so only its lower
    // edge shows below the white knob.
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(QRectF(14, 16, 52, 52));
    p.setBrush(kWhite);
    p.drawEllipse(QRectF(14, 14, 52, 52));
    p.setBrush(kAccent);
    p.drawEllipse(QRectF(27, 27, 26, 26));
    return img;
}

// Dark-panel glyphs of the simple whiteboard (white lines, 2x of 50 px cells).
template <typename Glyph>
QImage darkButton(Glyph glyph, bool pressed)
{
    QImage img = canvas(100, 100);
    QPainter p(&img);
    begin(p);
    if (pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 50));
        p.drawRoundedRect(QRectF(8, 8, 84, 84), 14, 14);
    }
    // Here the grid becomes 48 px with 26 px on each side of the 100 px canvas, so the glyphs used
    // by button() fit unchanged.
    p.translate(26, 26);
    p.scale(48 / 24.0, 48 / 24.0);
    glyph(p, pressed ? kAccent : kWhite);
    return img;
}

// Six dots in two columns, x = 9 and 15, and three rows, y = 6, 12 and 18, which centres the group
// on (12, 12). The colour goes into the brush because the dots have no outline.
void moveGlyph(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 2; ++col)
            p.drawEllipse(QPointF(9 + col * 6, 6 + r * 6), 1.6, 1.6);
}

// The canvas is 60 px whatever the diameter, so the images can replace one another without moving
// the dot's centre.
QImage point(double diameter)
{
    QImage img = canvas(60, 60);
    QPainter p(&img);
    begin(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawEllipse(QPointF(30, 30), diameter / 2, diameter / 2);
    return img;
}

QImage openButton()
{
    QImage img = canvas(104, 104);
    QPainter p(&img);
    begin(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(45, 45, 45, 230));
    p.drawEllipse(QRectF(4, 4, 96, 96));
    // The 56 px pencil is centred across the 104 px canvas, with 24 px on each side, but sits 2 px
    // above the middle.
    p.translate(24, 22);
    pencil(p, 56, kWhite, kAccent, 2.0);
    return img;
}

} // namespace

// Nothing is painted while the list is built; each lambda holds what it needs and draws when it is
// called. The exit status is whatever run() returns.
int main(int argc, char **argv)
{
    std::vector<Art> arts;
    // Matched to kPalette by index, so the two lists must keep the same order and length.
    const char *cursorNames[8] = {"cursor_white.png", "cursor_blue.png",      "cursor_orange.png", "cursor_green.png",
                                  "cursor_black.png", "cursor_red.png",       "cursor_lightblue.png",
                                  "cursor_purple.png"};
    for (int i = 0; i < 8; ++i) {
        const QColor c = kPalette[i];
        arts.push_back({cursorNames[i], [c] { return penCursor(c); }});
    }
    arts.push_back({"cursor_eraser.png", [] { return eraserCursor(); }});
    arts.push_back({"ball.png", [] { return ball(); }});

    // Owns the bytes of the names made at run time, since the list receives bare pointers to them.
    // The array is static and never grows, so those pointers stay valid through run(). The loops
    // below use 8 * 4 + 3 * 2 = 38 of the 64 places; name() does not check the limit.
    static QByteArray names[64];
    int n = 0;
    auto name = [&](const QString &s) {
        names[n] = s.toUtf8();
        return names[n++].constData();
    };
    for (int i = 0; i < 8; ++i) {
        const QColor c = kPalette[i];
        // File numbers start at 1, so kPalette[0] becomes color_1.png.
        arts.push_back({name(QString("color_%1.png").arg(i + 1)), [c] { return swatch(c, false); }});
        arts.push_back({name(QString("color_%1_on.png").arg(i + 1)), [c] { return swatch(c, true); }});
        // The inner lambda binds the ink, turning the three-argument penGlyph into the
        // painter-and-line form that button() calls.
        arts.push_back({name(QString("pen_color%1.png").arg(i + 1)),
                        [c] { return button([c](QPainter &p, const QColor &l) { penGlyph(p, l, c); }, kText); }});
        arts.push_back({name(QString("pen_color%1_on.png").arg(i + 1)), [c] {
                            return button([c](QPainter &p, const QColor &l) { penGlyph(p, l, c); }, kAccent, kTileOn);
                        }});
    }
    const double widths[3] = {5 * 2, 8 * 2, 11 * 2};
    for (int i = 0; i < 3; ++i) {
        // The bars come out 7.5, 12 and 16.5 px thick, which fits the 44 px height of widthBar's
        // canvas.
        const double w = widths[i] * 0.75;
        arts.push_back({name(QString("width_%1.png").arg(i + 1)), [w] { return widthBar(w, false); }});
        arts.push_back({name(QString("width_%1_on.png").arg(i + 1)), [w] { return widthBar(w, true); }});
    }
    arts.push_back({"slider_point.png", [] { return sliderPoint(); }});

    // The invalid colour leaves out the ink dot, giving a plain pencil for buttons not tied to a
    // colour.
    auto pen = [](QPainter &p, const QColor &l) { penGlyph(p, l, QColor()); };
    auto undo = [](QPainter &p, const QColor &l) { arrowGlyph(p, l, false); };
    auto redo = [](QPainter &p, const QColor &l) { arrowGlyph(p, l, true); };
    arts.push_back({"pen.png", [pen] { return button(pen, kText); }});
    arts.push_back({"pen_on.png", [pen] { return button(pen, kAccent, kTileOn); }});
    arts.push_back({"eraser_center.png", [] { return button(eraserGlyph, kText); }});
    arts.push_back({"eraser_center_on.png", [] { return button(eraserGlyph, kAccent, kTileOn); }});
    arts.push_back({"last.png", [undo] { return button(undo, kText); }});
    arts.push_back({"last_on.png", [undo] { return button(undo, kText, kTile); }});
    // The disabled state is the same arrow in the hairline colour, with no tile.
    arts.push_back({"last_disable.png", [undo] { return button(undo, kHairline); }});
    arts.push_back({"next.png", [redo] { return button(redo, kText); }});
    arts.push_back({"next_on.png", [redo] { return button(redo, kText, kTile); }});
    arts.push_back({"next_disable.png", [redo] { return button(redo, kHairline); }});
    arts.push_back({"save.png", [] { return button(saveGlyph, kText); }});
    arts.push_back({"save_on.png", [] { return button(saveGlyph, kAccent, kTile); }});
    arts.push_back({"close.png", [] { return button(closeGlyph, kText); }});
    arts.push_back({"close_on.png", [] { return button(closeGlyph, kAccentPressed, kTile); }});
    arts.push_back({"eraser.png", [] { return button(eraserGlyph, kText); }});
    arts.push_back({"eraser_on.png", [] { return button(eraserGlyph, kAccent, kTileOn); }});
    arts.push_back({"clear.png", [] { return button(trashGlyph, kText); }});
    arts.push_back({"clear_on.png", [] { return button(trashGlyph, kAccentPressed, kTile); }});
    arts.push_back({"draw.png", [pen] { return button(pen, kText); }});

    // Simple whiteboard.
    arts.push_back({"wb_pencil.png", [] {
                        QImage img = canvas(36, 36);
                        QPainter p(&img);
                        begin(p);
                        // The 40 px grid is larger than the 36 px canvas, and the shift cuts 2 px
                        // of its empty margin on each side. The tip at (4, 20) lands near (4.7,
                        // 31.3), still inside.
                        p.translate(-2, -2);
                        pencil(p, 40, QColor(0x33, 0x33, 0x33), kAccent, 1.5);
                        return img;
                    }});
    arts.push_back({"wb_open.png", [] { return openButton(); }});
    arts.push_back({"wb_move.png", [] { return darkButton(moveGlyph, false); }});
    arts.push_back({"wb_move_pressed.png", [] { return darkButton(moveGlyph, true); }});
    arts.push_back({"wb_pen_off.png", [pen] { return darkButton(pen, false); }});
    arts.push_back({"wb_pen_on.png", [pen] { return darkButton(pen, true); }});
    arts.push_back({"wb_clear.png", [] { return darkButton(trashGlyph, false); }});
    arts.push_back({"wb_clear_pressed.png", [] { return darkButton(trashGlyph, true); }});
    arts.push_back({"wb_save.png", [] { return darkButton(saveGlyph, false); }});
    arts.push_back({"wb_save_pressed.png", [] { return darkButton(saveGlyph, true); }});
    arts.push_back({"wb_close.png", [] { return darkButton(closeGlyph, false); }});
    arts.push_back({"wb_close_pressed.png", [] { return darkButton(closeGlyph, true); }});
    // The number in the name is not the drawn diameter: 10 is drawn 6 px wide and 60 is drawn 40
    // px wide, on point()'s fixed canvas.
    arts.push_back({"wb_point_10.png", [] { return point(6); }});
    arts.push_back({"wb_point_20.png", [] { return point(14); }});
    arts.push_back({"wb_point_40.png", [] { return point(26); }});
    arts.push_back({"wb_point_50.png", [] { return point(32); }});
    arts.push_back({"wb_point_60.png", [] { return point(40); }});

    // Side panel.
    arts.push_back({"side_arrow_left.png", [] { return sideArrow(true, false); }});
    arts.push_back({"side_arrow_right.png", [] { return sideArrow(false, false); }});
    arts.push_back({"side_arrow_right_pressed.png", [] { return sideArrow(false, true); }});
    arts.push_back({"side_pen.png", [pen] { return sideButton(pen, false); }});
    arts.push_back({"side_delete.png", [] { return sideButton(trashGlyph, false); }});
    arts.push_back({"side_delete_pressed.png", [] { return sideButton(trashGlyph, true); }});
    return run(argc, argv, arts);
}
