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
const char *const kLocal = "localhost";
const char *const kEraserCursor = ":/res/icon_slices/erser.png";
} // namespace

RemoteScribbleArea::RemoteScribbleArea(QWidget *parent)
    : QWidget(parent)
{
    AnnotationResources::ensureLoaded();
    setAttribute(Qt::WA_StaticContents);
    cursorImages.insert(QColor(255, 255, 255).name(), ":/res/icon_slices/cursor/white.png");
    cursorImages.insert(QColor(25, 68, 205).name(), ":/res/icon_slices/cursor/blue.png");
    cursorImages.insert(QColor(250, 95, 51).name(), ":/res/icon_slices/cursor/yellow.png");
    cursorImages.insert(QColor(16, 183, 41).name(), ":/res/icon_slices/cursor/green.png");
    cursorImages.insert(QColor(0, 0, 0).name(), ":/res/icon_slices/cursor/black.png");
    cursorImages.insert(QColor(255, 0, 0).name(), ":/res/icon_slices/cursor/red.png");
    cursorImages.insert(QColor(1, 197, 213).name(), ":/res/icon_slices/cursor/light blue.png");
    cursorImages.insert(QColor(217, 58, 200).name(), ":/res/icon_slices/cursor/purple.png");
    clearImage();
}

RemoteScribbleArea::~RemoteScribbleArea()
{
    deletePathInfo(true);
    for (AuthorStroke *stroke : qAsConst(authors)) {
        delete stroke->path;
        delete stroke->segment;
        delete stroke;
    }
}

void RemoteScribbleArea::setPenColor(const QColor &color)
{
    penColor = color;
    QMetaObject::invokeMethod(this, "updateCursorIcon", Qt::AutoConnection);
}

void RemoteScribbleArea::setBackdrop(const QPixmap &backdrop)
{
    backdropPixmap = backdrop;
    update();
}

QPen RemoteScribbleArea::strokePen(const QColor &color, int width)
{
    return QPen(QBrush(color, Qt::SolidPattern), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void RemoteScribbleArea::blank(QImage &image)
{
    if (image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    image.fill(BlankPixel);
}

void RemoteScribbleArea::grow(QImage &image, const QSize &size)
{
    if (image.width() >= size.width() && image.height() >= size.height())
        return;
    QImage bigger(qMax(image.width(), size.width() + 128), qMax(image.height(), size.height() + 128),
                  QImage::Format_ARGB32);
    bigger.fill(BlankPixel);
    if (!image.isNull()) {
        QPainter p(&bigger);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(0, 0), image);
    }
    image = bigger;
}

void RemoteScribbleArea::emitLineState()
{
    if (!undoneLines.isEmpty())
        emit OnNextLine();
    else
        emit CloseNextLine();
    if (!lines.isEmpty())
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

void RemoteScribbleArea::waitMs(int ms)
{
    const QTime deadline = QTime::currentTime().addMSecs(ms);
    while (QTime::currentTime() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
}

AuthorStroke *RemoteScribbleArea::strokeOf(const QString &ip, bool create)
{
    AuthorStroke *stroke = authors.value(ip);
    if (!stroke && create) {
        stroke = new AuthorStroke;
        authors.insert(ip, stroke);
    }
    return stroke;
}

AuthorStroke *RemoteScribbleArea::startStroke(const QString &ip, const QPoint &at)
{
    // A new stroke discards what could be redone.
    for (PathInfo *info : qAsConst(undoneLines)) {
        delete info->path;
        delete info;
    }
    undoneLines.clear();
    AuthorStroke *stroke = strokeOf(ip, true);
    delete stroke->path;
    delete stroke->segment;
    stroke->path = new QPainterPath(at);
    stroke->lastPoint = at;
    stroke->segment = nullptr;
    return stroke;
}

// --- local mouse -----------------------------------------------------------

void RemoteScribbleArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !drawingEnabled)
        return;
    QString ip = QString::fromLatin1(kLocal);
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
    allIdle = false;
}

bool RemoteScribbleArea::extendSegment(AuthorStroke *stroke, const QPoint &to, QPoint *start, QPoint *mid)
{
    *start = stroke->path->currentPosition().toPoint();
    delete stroke->segment;
    stroke->segment = new QPainterPath(*start);
    const QPoint last = stroke->lastPoint;
    *mid = QPoint(qRound((to.x() + last.x()) / 2.0), qRound((to.y() + last.y()) / 2.0));
    if (qAbs(mid->x() - last.x()) <= 2 && qAbs(mid->y() - last.y()) <= 2)
        return false;
    stroke->path->quadTo(last, *mid);
    stroke->segment->quadTo(last, *mid);
    stroke->lastPoint = to;
    return true;
}

void RemoteScribbleArea::OnDrawMove(QString &ip, DrawEvent &event, bool &retflag)
{
    retflag = true;
    AuthorStroke *stroke = strokeOf(ip, false);
    if (!stroke)
        return;
    stroke->drawing = true;
    if (!stroke->path)
        return;
    QPoint start, mid;
    if (!extendSegment(stroke, event.pos, &start, &mid)) {
        retflag = false;
        return;
    }
    {
        QPainter p(&liveImage);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setPen(strokePen(stroke->color, stroke->width));
        p.drawPath(*stroke->segment);
    }
    const int grow = qMax(stroke->width + 1, 3);
    QRect area(start, event.pos);
    area = area.normalized().united(QRect(start, mid).normalized()).united(QRect(event.pos, mid).normalized());
    update(area.adjusted(-grow, -grow, grow, grow));
    retflag = false;
}

void RemoteScribbleArea::OnDrawUp(QString &ip, DrawEvent &event, bool &retflag)
{
    retflag = true;
    AuthorStroke *stroke = strokeOf(ip, false);
    if (!stroke || !stroke->path)
        return;
    const QPoint from = stroke->path->currentPosition().toPoint();
    stroke->path->lineTo(event.pos);
    const int grow = stroke->width / 2 + 1;
    {
        QPainter p(&liveImage);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setPen(strokePen(stroke->color, stroke->width));
        p.drawLine(from, event.pos);
    }
    update(QRect(from, event.pos).normalized().adjusted(-grow, -grow, grow, grow));

    PathInfo *info = new PathInfo{stroke->path, stroke->color, stroke->width};
    stroke->path = nullptr; // the line owns the path now
    lines.append(info);
    update(info->path->boundingRect().toAlignedRect().adjusted(-grow, -grow, grow, grow));

    retflag = false;
    stroke->drawing = false;
    emitLineState();

    {
        QPainter p(&committedImage);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(strokePen(info->color, info->width));
        p.drawPath(*info->path);
    }
    bool idle = true;
    for (const AuthorStroke *s : qAsConst(authors))
        if (s->drawing)
            idle = false;
    if (idle)
        allIdle = true;
    update();
}

void RemoteScribbleArea::OnEraserPress(QString &ip, DrawEvent &event)
{
    startStroke(ip, event.pos);
}

void RemoteScribbleArea::OnEraserMove(QString &ip, DrawEvent &event)
{
    AuthorStroke *stroke = strokeOf(ip, false);
    if (!stroke || !stroke->path)
        return;
    QPoint start, mid;
    if (!extendSegment(stroke, event.pos, &start, &mid))
        return;
    {
        QPainter p(&committedImage);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setPen(strokePen(eraserColor(), 30));
        p.drawPath(*stroke->segment);
    }
    update();
}

void RemoteScribbleArea::OnEraserUp(QString &ip, DrawEvent &event)
{
    AuthorStroke *stroke = strokeOf(ip, false);
    if (!stroke || !stroke->path)
        return;
    const QPoint from = stroke->path->currentPosition().toPoint();
    stroke->path->lineTo(event.pos);
    QPainterPath *path = stroke->path;
    {
        QPainter p(&committedImage);
        if (eraserMode) {
            p.setPen(strokePen(eraserColor(), 20));
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.setRenderHint(QPainter::Antialiasing);
            lines.append(new PathInfo{path, eraserColor(), 30});
            stroke->path = nullptr; // the line owns the path now
        }
        emitLineState();
        p.drawLine(from, event.pos);
    }
    const int grow = stroke->width / 2 + 1;
    update(QRect(from, event.pos).normalized().adjusted(-grow, -grow, grow, grow));
    update(path->boundingRect().toAlignedRect().adjusted(-grow, -grow, grow, grow));
    if (stroke->path == path) {
        // Not kept as a line: the stroke ends here.
        delete stroke->path;
        stroke->path = nullptr;
    }
}

// --- lines -----------------------------------------------------------------

void RemoteScribbleArea::strokeLine(QPainter &painter, const PathInfo *line)
{
    // Eraser lines reset pixels to blank; pen lines blend as they did when drawn.
    painter.setCompositionMode(line->color == eraserColor() ? QPainter::CompositionMode_Source
                                                            : QPainter::CompositionMode_SourceOver);
    painter.setPen(strokePen(line->color, line->width));
    painter.drawPath(*line->path);
}

void RemoteScribbleArea::deleteLastLine()
{
    blank(committedImage);
    {
        QPainter p(&committedImage);
        p.setRenderHint(QPainter::Antialiasing);
        if (!lines.isEmpty())
            undoneLines.append(lines.takeLast());
        for (const PathInfo *line : qAsConst(lines))
            strokeLine(p, line);
    }
    emitLineState();
    repaint();
}

void RemoteScribbleArea::AddNextLine()
{
    {
        QPainter p(&committedImage);
        p.setRenderHint(QPainter::Antialiasing);
        if (!undoneLines.isEmpty()) {
            PathInfo *line = undoneLines.takeLast();
            strokeLine(p, line);
            lines.append(line);
        }
    }
    emitLineState();
    repaint();
}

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

void RemoteScribbleArea::deletePathInfo(bool)
{
    for (PathInfo *info : qAsConst(lines)) {
        delete info->path;
        delete info;
    }
    for (PathInfo *info : qAsConst(undoneLines)) {
        delete info->path;
        delete info;
    }
    lines.clear();
    undoneLines.clear();
}

// --- cursors ---------------------------------------------------------------

void RemoteScribbleArea::initView()
{
    const int W = primaryScreenSize().width();
    if (eraserMode) {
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
    const int side = W * 32 / 1920;
    const QPixmap picture = QPixmap(file).scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation);
    setCursor(QCursor(picture, W * 5 / 1920, W * 25 / 1920));
}

void RemoteScribbleArea::uninitCursor()
{
    unsetCursor();
}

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
    if (!backdropPixmap.isNull())
        painter.drawPixmap(r, backdropPixmap, r);
    if (allIdle) {
        painter.drawImage(r, committedImage, r);
        liveImage = committedImage;
    } else {
        painter.drawImage(r, liveImage, r);
    }
}

void RemoteScribbleArea::resizeEvent(QResizeEvent *event)
{
    grow(liveImage, size());
    grow(committedImage, size());
    update();
    QWidget::resizeEvent(event);
}
