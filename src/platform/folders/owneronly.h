#pragma once
#include <QString>

namespace platform {

// Makes the file at path readable and writable by its owner only (0600),
// through the opened file itself: a symbolic link at the name is refused, not
// followed, and only a regular file of this user is changed. False when
// nothing was changed for one of those reasons or the file cannot be opened.
bool restrictFileToOwner(const QString &path);

} // namespace platform
