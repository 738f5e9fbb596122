#pragma once
#include <QtGlobal>

namespace platform {

// True while the process exists and has not ended (a zombie counts as ended).
bool processAlive(qint64 pid);

} // namespace platform
