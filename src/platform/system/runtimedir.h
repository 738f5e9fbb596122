#pragma once
#include <QString>

namespace platform {

// Per-user folder for named shared segments, local sockets and lock files.
// $XDG_RUNTIME_DIR when set, else a private 0700 folder under the temp folder.
// The folder is created when missing.
QString runtimeDir();

// Tests point every runtime object at a folder of their own; empty restores the default.
void setRuntimeDirOverride(const QString &folder);

} // namespace platform
