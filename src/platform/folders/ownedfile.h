#pragma once
#include <QFile>
#include <QString>

namespace platform {

// A file this user writes in a folder others may write too (a download's
// partial file in a shared folder). A link, a file of another user or
// anything not a plain file at the name is never written through.

// Opens path for appending without following a link at its last component.
// With keep, an existing entry is kept when it is a regular file owned by
// this user with no second name; anything else there is removed and a new
// empty file is made in its place. *kept tells which happened.
// file (not open yet) is opened on it for reading and appending; false when
// nothing could be opened safely.
bool openOwnedFileForAppend(QFile &file, const QString &path, bool keep, bool *kept);

// Renames from to to when from still names the open file (nobody swapped
// the name meanwhile). An existing to is replaced.
bool renameOpenFile(const QFile &file, const QString &from, const QString &to);

} // namespace platform
