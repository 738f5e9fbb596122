/*
 * Hands the base canvas one ink image and selects the Pieces pen.
 */
#include "annotation/whiteboard/scribblearea.h"

ScribbleArea::ScribbleArea(QWidget *parent)
    : InkCanvas(parent)
{
    addLayer(&ink);
    setLocalPen(LocalPen::Pieces);
}
