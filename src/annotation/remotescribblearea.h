#pragma once
#include "annotation/drawtypes.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QMutex>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QVector>
#include <QWidget>

class QPainterPath;

// Stroke state of one author.
struct AuthorStroke
{
    QPainterPath *path = nullptr;
    QPoint lastPoint;
    QColor color;
    qint32 width = 0;
    QPainterPath *segment = nullptr;
    bool drawing = false;
};

// One finished line; the canvas owns the path.
struct PathInfo
{
    QPainterPath *path = nullptr;
    QColor color;
    qint32 width = 0;
};

// The overlay's drawing surface: strokes in progress go to the live layer,
// finished lines to the committed layer, with undo and redo of whole lines.
class RemoteScribbleArea : public QWidget
{
    Q_OBJECT
public:
    explicit RemoteScribbleArea(QWidget *parent = nullptr);
    ~RemoteScribbleArea() override;

    void setDrawingEnabled(bool enabled) { drawingEnabled = enabled; }
    bool isDrawingEnabled() const { return drawingEnabled; }
    void setPenColor(const QColor &color);
    QColor pen() const { return penColor; }

    // Without a compositing manager the window cannot be see-through; the
    // desktop picture taken at opening is painted under the ink instead.
    void setBackdrop(const QPixmap &backdrop);
    QPixmap backdrop() const { return backdropPixmap; }

    void emitEraserAndLastAndNextState();
    void emitLineState();
    static void waitMs(int ms);

    // Read by tests and the overlay.
    const QImage &committed() const { return committedImage; }
    const QImage &live() const { return liveImage; }
    int lineCount() const { return lines.size(); }
    int undoneCount() const { return undoneLines.size(); }
    bool isEraserMode() const { return eraserMode; }
    bool isAllIdle() const { return allIdle; }
    const PathInfo *line(int i) const { return lines.value(i); }
    const AuthorStroke *author(const QString &ip) const { return authors.value(ip); }

    static QColor eraserColor() { return QColor(0, 0, 0, 1); }
    static const QRgb BlankPixel = 0x01000000;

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
    void clearImage();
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
    void resizeEvent(QResizeEvent *event) override;

private:
    AuthorStroke *strokeOf(const QString &ip, bool create);
    AuthorStroke *startStroke(const QString &ip, const QPoint &at);
    // Adds the smoothed piece towards `to`; false when the move is filtered out.
    bool extendSegment(AuthorStroke *stroke, const QPoint &to, QPoint *start, QPoint *mid);
    static QPen strokePen(const QColor &color, int width);
    static void blank(QImage &image);
    static void grow(QImage &image, const QSize &size);
    void strokeLine(QPainter &painter, const PathInfo *line);

    QColor penColor{255, 0, 0, 255};
    QMap<QString, QString> cursorImages;
    QImage liveImage;
    QVector<PathInfo *> undoneLines;
    QVector<PathInfo *> lines;
    bool drawingEnabled = false;
    bool eraserMode = false;
    QHash<QString, AuthorStroke *> authors;
    QMutex drawMutex;
    QImage committedImage;
    bool allIdle = false;
    QPixmap backdropPixmap;
};
