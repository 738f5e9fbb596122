#pragma once
#include <QSize>

// Screen measures the windows scale by. Every reading goes to the primary
// screen's geometry unless a test has put a size in its place.

// Tests (and the kit gallery) pretend a screen of this size; an invalid size restores the real one.
void setScreenSizeOverride(const QSize &size);
QSize primaryScreenSize();

// The long side of the primary screen: width when the height is smaller, else the height.
int screenLongSide();

// Kit widgets: screen width divided by the horizontal design base.
int screenFactorBase();           // 1920, or 1080 when the screen is taller than wide
float screenFactor();
// Kit widgets' vertical lengths: screen height divided by 1080 (1920 when taller than wide).
float screenVerticalFactor();
