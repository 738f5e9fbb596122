#pragma once
#include "sender/sessioncomponentfactory.h"

// The parts of a casting session that this build has: the owner of a session (the main
// window, the developer tools) hands these to desktop_rtsp::setComponentFactory.
SessionComponentFactory defaultSessionComponents();
