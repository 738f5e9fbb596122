#pragma once
#include "sender/sessioncomponentfactory.h"

// The parts of a casting session that this build has: every desktop_rtsp starts with
// these; a test that must not start real audio, cursor or input hands it an empty
// SessionComponentFactory() instead.
SessionComponentFactory defaultSessionComponents();
