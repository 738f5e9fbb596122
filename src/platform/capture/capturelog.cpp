/*
 * Defines the log category that the screen capture code warns under.
 */
#include "platform/capture/capturelog.h"

Q_LOGGING_CATEGORY(lcPlatformCapture, "pc.platform.capture")
