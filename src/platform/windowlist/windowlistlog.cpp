/*
 * Defines the logging category that filter rules address as pc.platform.windowlist.
 */
#include "platform/windowlist/windowlistlog.h"

Q_LOGGING_CATEGORY(lcPlatformWindowList, "pc.platform.windowlist")
