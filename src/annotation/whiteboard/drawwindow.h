/*
 * Declares the board, which owns canvas and bar as child widgets and reports its closing through
 * signalClose.
 */
#pragma once
#include <QColor>
#include <QMainWindow>

class DrawControlSimpleDialog;
class ScribbleArea;

// The simple whiteboard: a screen-sized see-through board with its pen bar.
class DrawWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit DrawWindow(QWidget *parent = nullptr);

    ScribbleArea *scribble() const { return canvas; }
    DrawControlSimpleDialog *panel() const { return control; }

signals:
    void signalClose();

public slots:
    // Can be called while open: it then brings back a hidden bar without taking a new backdrop.
    void open_click();
    void Close_All();
    void penColor(QColor colour);
    void penWidth(int width);
    // Answers the bar's close button.
    void close_click();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    ScribbleArea *canvas;
    DrawControlSimpleDialog *control;
};
