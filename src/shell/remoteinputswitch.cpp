/*
 * Holds the single definition of the flag the threads share.
 */
#include "shell/remoteinputswitch.h"

std::atomic<bool> gTouchAble{true};
