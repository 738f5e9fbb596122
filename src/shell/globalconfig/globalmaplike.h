#pragma once
#include "platform/windowhandle.h"

#include <QList>
#include <QMap>

// Tables of the public settings record.
struct GlobalMapLike
{
    // Registered windows by id (1551 to 1560); the annotation window uses 1560.
    QMap<int, platform::WindowHandle> windowHandles;
    QList<int> uiLanguages;
};
