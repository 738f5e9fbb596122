#pragma once
#include <functional>

namespace platform {

// Turns the signals that ask a program to end (SIGTERM from a session's logout or a
// service manager, SIGINT from a terminal, SIGHUP when the terminal goes) into a call
// of onQuit(signal) from the calling thread's event loop, so that the program ends
// the way a user's close does. A second such signal while that runs ends the process
// at once, as it would without this. Call once, from the main thread, once the
// application object exists.
void quitOnTerminationSignals(std::function<void(int signal)> onQuit);

} // namespace platform
