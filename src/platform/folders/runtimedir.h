#pragma once
#include <QString>

namespace platform {

// Per-user folder for named shared segments, local sockets and lock files.
// $XDG_RUNTIME_DIR when set, else a private 0700 folder under the temp folder.
// The folder is created when missing; a fallback folder that is not a real 0700
// folder of this user is made again (or, when it cannot be, one in the user's
// cache folder is used). Decided once (again only when XDG_RUNTIME_DIR or the temp
// folder changes), and what was used is logged once.
QString runtimeDir();

// Tests point every runtime object at a folder of their own; empty restores the
// default, decided anew.
void setRuntimeDirOverride(const QString &folder);

} // namespace platform
