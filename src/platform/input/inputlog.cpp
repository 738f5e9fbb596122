/*
 * Defines the input logging category, which filter rules address as "platform.input".
 */
#include "platform/input/inputlog.h"

Q_LOGGING_CATEGORY(lcPlatformInput, "platform.input")
