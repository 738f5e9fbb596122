#pragma once

class QWidget;

// Gives a widget its page font: the family it has, a pixel size (truncated)
// and a weight.
void setPagePixelFont(QWidget *widget, float pixelSize, int weight = 50);
