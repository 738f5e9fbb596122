#pragma once
#include <QHash>

class NcFramelessWidgetState;
class QWidget;

// Private part of NcFramelessHelper: the attached widgets and the four switches.
class NcFramelessHelperImpl
{
public:
    QHash<QWidget *, NcFramelessWidgetState *> widgets;
    bool moveEnabled = true;
    bool resizeEnabled = true;
    bool rubberBandForResize = false;
    bool rubberBandForMove = false;

    static int edgeWidth;
};
