#pragma once
#include "widgets/inkcanvas.h"

#include <QImage>

// Canvas of the simple whiteboard: smoothed strokes on one ink image.
class ScribbleArea : public InkCanvas
{
    Q_OBJECT
public:
    explicit ScribbleArea(QWidget *parent = nullptr);

    const QImage &image() const { return ink; }

private:
    QImage ink;
};
