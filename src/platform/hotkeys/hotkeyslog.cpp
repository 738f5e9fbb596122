/*
 * Defines the hot-key logging category, which filter rules address as "pc.platform.hotkeys".
 */
#include "platform/hotkeys/hotkeyslog.h"

Q_LOGGING_CATEGORY(lcPlatformHotKeys, "pc.platform.hotkeys")
