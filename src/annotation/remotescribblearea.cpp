/*
 * Draws the strokes of several authors, the local mouse among them, and keeps finished lines for
 * undo and redo. The mouse handlers build DrawEvents and call the same handlers that drawEvent()
 * uses for events arriving by signal. A press begins an author's stroke, moves add segments, and a
 * release ends it. Pen segments go to the live image, and the whole line goes to the committed
 * image on release; erasing changes the committed image directly. paintEvent() picks the image to
 * show by allIdle.
 */
#include "annotation/remotescribblearea.h"

#include "annotation/annotationresources.h"
#include "annotation/drawsuspendball.h"
#include "widgets/screenmetrics.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTime>

namespace {
// Author key of the local mouse; it shares the author map with the remote keys.
const char *const kLocal = "localhost";
const char *const kEraserCursor = ":/res/icon_slices/erser.png";
} // namespace

RemoteScribbleArea::RemoteScribbleArea(QWidget *parent)
    : InkCanvas(parent)
{
    AnnotationResources::ensureLoaded();
    addLayer(&liveImage);
    addLayer(&committedImage);
    setRepaintOnResize(true);
    // Keys are QColor::name() strings such as "#ff0000", which leave out the alpha. The colours
    // repeat those of penpalette, so a colour changed there needs its entry changed here too.
    cursorImages.insert(QColor(255, 255, 255).name(), ":/res/icon_slices/cursor/white.png");
    cursorImages.insert(QColor(25, 68, 205).name(), ":/res/icon_slices/cursor/blue.png");
    cursorImages.insert(QColor(250, 95, 51).name(), ":/res/icon_slices/cursor/yellow.png");
    cursorImages.insert(QColor(16, 183, 41).name(), ":/res/icon_slices/cursor/green.png");
    cursorImages.insert(QColor(0, 0, 0).name(), ":/res/icon_slices/cursor/black.png");
    cursorImages.insert(QColor(255, 0, 0).name(), ":/res/icon_slices/cursor/red.png");
    cursorImages.insert(QColor(1, 197, 213).name(), ":/res/icon_slices/cursor/light blue.png");
    cursorImages.insert(QColor(217, 58, 200).name(), ":/res/icon_slices/cursor/purple.png");
    // Runs before anything can be connected, so its signals reach nobody here; it serves to blank
    // both images and set the first cursor.
    clearImage();
}

RemoteScribbleArea::~RemoteScribbleArea() = default;

const AuthorStroke *RemoteScribbleArea::author(const QString &ip) const
{
    const auto it = authors.find(ip);
    return it == authors.end() ? nullptr : it->second.get();
}

void RemoteScribbleArea::setPenColor(const QColor &color)
{
    penColor = color;
    // The slot is invoked by name, so it must remain a slot. It runs at once on the widget's
    // thread and is queued from any other.
    QMetaObject::invokeMethod(this, "updateCursorIcon", Qt::AutoConnection);
}

// Works out both button states from the two lists, so it has to follow a change to them. With two
// lines and one undone, both undo and redo are reported as available.
void RemoteScribbleArea::emitLineState()
{
    if (!undoneLines.empty())
        emit OnNextLine();
    else
        emit CloseNextLine();
    if (!lines.empty())
        emit OnLastLine();
    else
        emit CloseLastLine();
}

void RemoteScribbleArea::emitEraserAndLastAndNextState()
{
    if (allIdle)
        emit signal_eraserAndLastAndNextOpen();
    else
        emit signal_eraserAndLastAndNextClose();
}

// Keeps handling events while it waits, so slots, even those of this canvas, may run before it
// returns.
void RemoteScribbleArea::waitMs(int ms)
{
    const QTime deadline = QTime::currentTime().addMSecs(ms);
    while (QTime::currentTime() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
}

// Moves and releases pass false, so an event from an unknown author is ignored instead of creating
// an entry.
AuthorStroke *RemoteScribbleArea::strokeOf(const QString &ip, bool create)
{
    const auto it = authors.find(ip);
    if (it != authors.end())
        return it->second.get();
    if (!create)
        return nullptr;
    return authors.emplace(ip, std::make_unique<AuthorStroke>()).first->second.get();
}

AuthorStroke *RemoteScribbleArea::startStroke(const QString &ip, const QPoint &at)
{
    // A new stroke discards what could be redone.
    undoneLines.clear();
    // The redo list belongs to all authors together, so a press by one of them also drops what
    // another had undone.
    AuthorStroke *stroke = strokeOf(ip, true);
    stroke->stroke.begin(at);
    return stroke;
}

// --- local mouse -----------------------------------------------------------

void RemoteScribbleArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !drawingEnabled)
        return;
    QString ip = QString::fromLatin1(kLocal);
    // The pen is handed over at each press, so a colour or width chosen between two strokes
    // applies from the next one.
    DrawPrepare(DrawPen{penColor, penWidth}, ip);
    if (eraserMode) {
        DrawEvent e{3, event->pos()};
        OnEraserPress(ip, e);
    } else {
        DrawEvent e{0, event->pos()};
        OnDrawPress(ip, e);
    }
}

void RemoteScribbleArea::mouseMoveEvent(QMouseEvent *event)
{
    // Compares the whole button set, so a drag with a second button held down is ignored.
    if (event->buttons() != Qt::LeftButton || !drawingEnabled)
        return;
    QString ip = QString::fromLatin1(kLocal);
    if (eraserMode) {
        DrawEvent e{5, event->pos()};
        OnEraserMove(ip, e);
    } else {
        DrawEvent e{2, event->pos()};
        bool retflag = false;
        OnDrawMove(ip, e, retflag);
    }
}

void RemoteScribbleArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (!drawingEnabled) {
        // A passive overlay closes at the first click anywhere.
        clearImage();
        emit signalHideDrawWindow();
        DrawSuspendBall::instance()->setBallVisible(true);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    QString ip = QString::fromLatin1(kLocal);
    if (eraserMode) {
        DrawEvent e{4, event->pos()};
        OnEraserUp(ip, e);
    } else {
        DrawEvent e{1, event->pos()};
        bool retflag = false;
        OnDrawUp(ip, e, retflag);
    }
}

// --- events of any author --------------------------------------------------

void RemoteScribbleArea::drawEvent(DrawEvent event, QString ip)
{
    // The lock is still held while the handlers emit their signals, and QMutex is not recursive: a
    // directly connected slot must not call drawEvent() again.
    QMutexLocker lock(&drawMutex);
    bool retflag = false;
    switch (event.type) {
    case 0: OnDrawPress(ip, event); break;
    case 1: OnDrawUp(ip, event, retflag); break;
    case 2: OnDrawMove(ip, event, retflag); break;
    case 3: OnEraserPress(ip, event); break;
    case 4: OnEraserUp(ip, event); break;
    case 5: OnEraserMove(ip, event); break;
    default: break;
    }
}

// Has to come before the author's first press. Without it the stroke has an invalid colour and
// width 0.
void RemoteScribbleArea::DrawPrepare(DrawPen pen, QString ip)
{
    AuthorStroke *stroke = strokeOf(ip, true);
    stroke->color = pen.color;
    stroke->width = pen.width;
}

void RemoteScribbleArea::OnDrawPress(QString &ip, DrawEvent &event)
{
    emit drawEraserToolBar_hide();
    emit drawPenStyleToolBar_hide();
    AuthorStroke *stroke = startStroke(ip, event.pos);
    stroke->drawing = true;
    // From here paintEvent() shows the live image, which received a copy of the finished picture
    // at the last idle paint.
    allIdle = false;
}

void RemoteScribbleArea::OnDrawMove(QString &ip, DrawEvent &event, bool &retflag)
{
    // Stays true if the author has no active stroke. It turns false once the move is accepted,
    // even when extend() gives no segment to draw.
    retflag = true;
    AuthorStroke *stroke = strokeOf(ip, false);
    if (!stroke)
        return;
    stroke->drawing = true;
    if (!stroke->stroke.isActive())
        return;
    QPoint start, mid;
    if (!stroke->stroke.extend(event.pos, &start, &mid)) {
        retflag = false;
        return;
    }
    {
        QPainter p(&liveImage);
        p.setRenderHint(QPainter::Antialiasing);
        // Source mode replaces pixels, so a half-transparent pen does not grow darker where
        // neighbouring segments overlap.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setPen(inkPen(stroke->color, stroke->width));
        p.drawPath(stroke->stroke.segment());
    }
    // Margin for the pen's thickness: width 5 gives 6, and a very thin pen still gets 3.
    const int grow = qMax(stroke->width + 1, 3);
    QRect area(start, event.pos);
    // A stroke going up or left yields rectangles of negative size, so each one is normalised
    // before they are joined.
    area = area.normalized().united(QRect(start, mid).normalized()).united(QRect(event.pos, mid).normalized());
    update(area.adjusted(-grow, -grow, grow, grow));
    retflag = false;
}

// Ends a pen stroke: draws the last piece, turns the path into a line for undo, and copies that
// line to the committed image. Without an active stroke nothing happens and retflag stays true.
void RemoteScribbleArea::OnDrawUp(QString &ip, DrawEvent &event, bool &retflag)
{
    retflag = true;
    AuthorStroke *stroke = strokeOf(ip, false);
    if (!stroke || !stroke->stroke.isActive())
        return;
    const QPoint from = stroke->stroke.finish(event.pos);
    const int grow = stroke->width / 2 + 1;
    {
        QPainter p(&liveImage);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setPen(inkPen(stroke->color, stroke->width));
        p.drawLine(from, event.pos);
    }
    update(QRect(from, event.pos).normalized().adjusted(-grow, -grow, grow, grow));

    // The line owns the path now.
    lines.push_back(std::make_unique<PathInfo>(PathInfo{stroke->stroke.takePath(), stroke->color, stroke->width}));
    // Points into the line just stored and is used again after emitLineState(), so slots connected
    // to its signals must not remove lines.
    const PathInfo *info = lines.back().get();
    update(info->path->boundingRect().toAlignedRect().adjusted(-grow, -grow, grow, grow));

    retflag = false;
    stroke->drawing = false;
    emitLineState();

    {
        // The full path is drawn in one go with normal blending, so a transparent pen mixes once
        // with the ink below it.
        QPainter p(&committedImage);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(inkPen(info->color, info->width));
        p.drawPath(*info->path);
    }
    // With two authors drawing, the first release leaves allIdle false and the live image on show;
    // the second one sets it, and painting moves to the committed image.
    bool idle = true;
    for (const auto &author : authors)
        if (author.second->drawing)
            idle = false;
    if (idle)
        allIdle = true;
    // The shown image may have just changed, so the whole canvas is repainted and not only the
    // line's area.
    update();
}

// Leaves allIdle and the drawing flag alone, since an erase stroke does not count as drawing.
void RemoteScribbleArea::OnEraserPress(QString &ip, DrawEvent &event)
{
    startStroke(ip, event.pos);
}

void RemoteScribbleArea::OnEraserMove(QString &ip, DrawEvent &event)
{
    AuthorStroke *stroke = strokeOf(ip, false);
    if (!stroke || !stroke->stroke.isActive())
        return;
    if (!stroke->stroke.extend(event.pos))
        return;
    {
        QPainter p(&committedImage);
        p.setRenderHint(QPainter::Antialiasing);
        // Blending a colour of alpha 1 would leave the ink almost unchanged; Source mode
        // overwrites it.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setPen(inkPen(eraserColor(), 30));
        p.drawPath(stroke->stroke.segment());
    }
    update();
}

void RemoteScribbleArea::OnEraserUp(QString &ip, DrawEvent &event)
{
    AuthorStroke *stroke = strokeOf(ip, false);
    if (!stroke || !stroke->stroke.isActive())
        return;
    const QPoint from = stroke->stroke.finish(event.pos);
    // The bounds are read now because takePath() below may give the path away.
    const QRect bounds = stroke->stroke.path()->boundingRect().toAlignedRect();
    {
        QPainter p(&committedImage);
        if (eraserMode) {
            p.setPen(inkPen(eraserColor(), 20));
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.setRenderHint(QPainter::Antialiasing);
            // The line owns the path now.
            lines.push_back(std::make_unique<PathInfo>(PathInfo{stroke->stroke.takePath(), eraserColor(), 30}));
        }
        emitLineState();
        p.drawLine(from, event.pos);
    }
    const int grow = stroke->width / 2 + 1;
    update(QRect(from, event.pos).normalized().adjusted(-grow, -grow, grow, grow));
    update(bounds.adjusted(-grow, -grow, grow, grow));
    // Not kept as a line: the stroke ends here.
    stroke->stroke.clear();
}

// --- lines -----------------------------------------------------------------

void RemoteScribbleArea::strokeLine(QPainter &painter, const PathInfo *line)
{
    // Eraser lines reset pixels to blank; pen lines blend as they did when drawn.
    painter.setCompositionMode(line->color == eraserColor() ? QPainter::CompositionMode_Source
                                                            : QPainter::CompositionMode_SourceOver);
    painter.setPen(inkPen(line->color, line->width));
    painter.drawPath(*line->path);
}

// Moves the newest line, whoever drew it, to the redo list. Ink cannot be taken out of an image,
// so the committed image is blanked and the rest replayed in order: from A, B, C only A and B are
// drawn again. With no lines it just stays blank.
void RemoteScribbleArea::deleteLastLine()
{
    blank(committedImage);
    {
        QPainter p(&committedImage);
        p.setRenderHint(QPainter::Antialiasing);
        if (!lines.empty()) {
            undoneLines.push_back(std::move(lines.back()));
            lines.pop_back();
        }
        for (const auto &line : lines)
            strokeLine(p, line.get());
    }
    emitLineState();
    repaint();
}

// Puts back the line undone last. It goes on top of the present picture, so no replay is needed;
// with an empty redo list only the signals and the repaint happen.
void RemoteScribbleArea::AddNextLine()
{
    {
        QPainter p(&committedImage);
        p.setRenderHint(QPainter::Antialiasing);
        if (!undoneLines.empty()) {
            strokeLine(p, undoneLines.back().get());
            lines.push_back(std::move(undoneLines.back()));
            undoneLines.pop_back();
        }
    }
    emitLineState();
    repaint();
}

// Resets ink, history and eraser mode. The lists are emptied before emitLineState(), so undo and
// redo are both reported as closed, and the mode is cleared before initView(), so the pen cursor
// returns.
void RemoteScribbleArea::clearImage()
{
    emit cleanEraserHidden();
    blank(liveImage);
    blank(committedImage);
    deletePathInfo(false);
    emitLineState();
    eraserMode = false;
    QMetaObject::invokeMethod(this, "initView", Qt::AutoConnection);
    repaint();
}

// Forgets the history only: ink already in the images stays, and no line state is emitted.
void RemoteScribbleArea::deletePathInfo(bool)
{
    lines.clear();
    undoneLines.clear();
}

// --- cursors ---------------------------------------------------------------

void RemoteScribbleArea::initView()
{
    const int W = primaryScreenSize().width();
    if (eraserMode) {
        // Cursor sizes follow the screen width in whole numbers: 1920 gives a side of 40 with the
        // hot spot at (20, 30), and 3840 gives 80 with (40, 60).
        const int side = W * 40 / 1920;
        const QPixmap picture = QPixmap(kEraserCursor).scaled(side, side, Qt::KeepAspectRatio,
                                                              Qt::FastTransformation);
        setCursor(QCursor(picture, W * 20 / 1920, W * 30 / 1920));
        emit signalCursor(true);
    } else {
        updateCursorIcon();
        emit signalCursor(false);
    }
}

void RemoteScribbleArea::updateCursorIcon()
{
    const QString file = cursorImages.value(penColor.name());
    if (file.isEmpty())
        return; // a colour outside the palette keeps the cursor it has
    const int W = primaryScreenSize().width();
    // A width of 2560 gives a side of 42 and the hot spot (6, 33), as the divisions round down.
    const int side = W * 32 / 1920;
    const QPixmap picture = QPixmap(file).scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation);
    setCursor(QCursor(picture, W * 5 / 1920, W * 25 / 1920));
}

void RemoteScribbleArea::uninitCursor()
{
    unsetCursor();
}

// Refreshes the cursor as well, so mode and cursor change together.
void RemoteScribbleArea::SetCanEraserByMouse(bool can)
{
    eraserMode = can;
    initView();
}

// --- painting --------------------------------------------------------------

void RemoteScribbleArea::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect r = event->rect();
    const QPixmap under = backdrop();
    // The backdrop goes first, as the ink images are laid over it.
    if (!under.isNull())
        painter.drawPixmap(r, under, r);
    if (allIdle) {
        painter.drawImage(r, committedImage, r);
        // Lets the next stroke start from the finished picture. QImage shares its data, so the
        // pixels are copied only when one of the two images is next drawn on.
        liveImage = committedImage;
    } else {
        painter.drawImage(r, liveImage, r);
    }
}
