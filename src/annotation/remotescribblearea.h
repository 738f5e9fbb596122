/*
 * Holds one stroke state per author key, two images, and a single undo and redo history for all
 * authors together. Events come in through the slots or the mouse handlers; signals tell the bars
 * about cursor mode and available undo or redo.
 */
#pragma once
#include "annotation/drawtypes.h"
#include "widgets/inkcanvas.h"
#include "widgets/inkstroke.h"

#include <QColor>
#include <QImage>
#include <QMap>
#include <QMutex>
#include <QPoint>
#include <QString>

#include <map>
#include <memory>
#include <vector>

// Stroke state of one author.
struct AuthorStroke
{
    InkStroke stroke;
    QColor color;
    qint32 width = 0;
    // Cleared on pen release; OnDrawUp() checks it for every author before it declares the canvas
    // idle.
    bool drawing = false;
};

// One finished line.
struct PathInfo
{
    // Taken over from the stroke; must not be null, since replaying a line dereferences it.
    std::unique_ptr<QPainterPath> path;
    QColor color;
    qint32 width = 0;
};

// The overlay's drawing surface: strokes in progress go to the live layer,
// finished lines to the committed layer, with undo and redo of whole lines.
class RemoteScribbleArea : public InkCanvas
{
    Q_OBJECT
public:
    explicit RemoteScribbleArea(QWidget *parent = nullptr);
    ~RemoteScribbleArea() override;

    void setDrawingEnabled(bool enabled) { drawingEnabled = enabled; }
    bool isDrawingEnabled() const { return drawingEnabled; }
    void setPenColor(const QColor &color);
    QColor pen() const { return penColor; }

    void emitEraserAndLastAndNextState();
    void emitLineState();
    static void waitMs(int ms);

    // Read by tests and the overlay.
    const QImage &committed() const { return committedImage; }
    const QImage &live() const { return liveImage; }
    int lineCount() const { return int(lines.size()); }
    int undoneCount() const { return int(undoneLines.size()); }
    bool isEraserMode() const { return eraserMode; }
    bool isAllIdle() const { return allIdle; }
    // Gives null outside the range. The pointer is borrowed and dies with the line, for example at
    // clearImage().
    const PathInfo *line(int i) const { return i >= 0 && i < lineCount() ? lines[size_t(i)].get() : nullptr; }
    const AuthorStroke *author(const QString &ip) const;

    // Black with alpha 1 of 255. It also marks a stored line as an eraser line, as PathInfo has no
    // flag for that, so a pen must not use exactly this colour.
    static QColor eraserColor() { return QColor(0, 0, 0, 1); }

    // Width of the local pen in pixels, read at the next press.
    qint32 penWidth = 5;

signals:
    void signalCursor(bool erser);
    void drawPenStyleToolBar_hide();
    void drawEraserToolBar_hide();
    void CloseLastLine();
    void OnLastLine();
    void CloseNextLine();
    void OnNextLine();
    void cleanEraserHidden();
    void signalHideDrawWindow();
    void signal_eraserAndLastAndNextOpen();
    void signal_eraserAndLastAndNextClose();

public slots:
    void clearImage() override;
    void deleteLastLine();
    void AddNextLine();
    void drawEvent(DrawEvent event, QString ip);
    void OnDrawUp(QString &ip, DrawEvent &event, bool &retflag);
    void OnDrawPress(QString &ip, DrawEvent &event);
    void OnDrawMove(QString &ip, DrawEvent &event, bool &retflag);
    void DrawPrepare(DrawPen pen, QString ip);
    void initView();
    void updateCursorIcon();
    void uninitCursor();
    void SetCanEraserByMouse(bool can);
    void deletePathInfo(bool isClose);
    void OnEraserUp(QString &ip, DrawEvent &event);
    void OnEraserMove(QString &ip, DrawEvent &event);
    void OnEraserPress(QString &ip, DrawEvent &event);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    AuthorStroke *strokeOf(const QString &ip, bool create);
    AuthorStroke *startStroke(const QString &ip, const QPoint &at);
    void strokeLine(QPainter &painter, const PathInfo *line);

    QColor penColor{255, 0, 0, 255};
    QMap<QString, QString> cursorImages;
    QImage liveImage;
    // The line undone last is at the back, and redo takes it from there.
    std::vector<std::unique_ptr<PathInfo>> undoneLines;
    std::vector<std::unique_ptr<PathInfo>> lines;
    // While false, presses and moves are ignored and a mouse release clears and closes the
    // overlay.
    bool drawingEnabled = false;
    bool eraserMode = false;
    // Entries are added on demand and not removed, so pointers from strokeOf() stay good while the
    // canvas lives.
    std::map<QString, std::unique_ptr<AuthorStroke>> authors;
    QMutex drawMutex;
    QImage committedImage;
    // Chooses the painted image: committed when true, live when false.
    bool allIdle = false;
};
