/*
 * Passes window handles on to the platform's stacking call and returns its result unchanged; the
 * two setters differ only in the flag.
 */
#include "shell/globalconfig/globalconfigutil.h"

#include "platform/window/windowstacking.h"

GlobalConfigUtil *GlobalConfigUtil::instance()
{
    static GlobalConfigUtil *util = new GlobalConfigUtil; // lives until exit
    return util;
}

bool GlobalConfigUtil::setWindowTopMost(platform::WindowHandle window)
{
    return platform::setWindowAbove(window, true);
}

bool GlobalConfigUtil::setWindowNotTopMost(platform::WindowHandle window)
{
    return platform::setWindowAbove(window, false);
}
