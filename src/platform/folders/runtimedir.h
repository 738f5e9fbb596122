#pragma once
#include <QString>

namespace platform {

// Per-user folder for named shared segments, local sockets and lock files.
// $XDG_RUNTIME_DIR when set, else a private 0700 folder under the temp folder.
// The folder is created when missing; a fallback folder that is not a real 0700
// folder of this user is made again (or, when another user holds the name, one
// in the user's cache folder is used).
QString runtimeDir();

// Tests point every runtime object at a folder of their own; empty restores the default.
void setRuntimeDirOverride(const QString &folder);

} // namespace platform
