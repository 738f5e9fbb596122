#pragma once

class QWidget;

// Top-level panels with round corners are translucent windows. Without a
// compositing manager the corners would show black, so there they are cut
// away with a window shape instead.
namespace roundedmask {

void apply(QWidget *window, double radius);

} // namespace roundedmask
