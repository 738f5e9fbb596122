/*
 * Defines the logging category that the screen-cast code writes to.
 */
#include "platform/screencast/screencastlog.h"

Q_LOGGING_CATEGORY(lcPlatformScreenCast, "pc.platform.screencast")
