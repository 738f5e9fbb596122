/*
 * Defines the log category that the X11 window list warns through.
 */
#include "platform/window/windowlog.h"

Q_LOGGING_CATEGORY(lcPlatformWindowList, "pc.platform.windowlist")
