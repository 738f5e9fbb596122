#pragma once
// The client's own folders and the files that hold receiver names, receiver
// addresses or this PC's hardware address (logs, settings, connection history)
// are the user's alone: folders 0700, files 0600. The process umask is left as
// it is, so what the user saves (downloads, snapshots) stays an ordinary file.

#include <QString>

// Creates the folder with any missing parents; every folder created here and
// the folder itself end up readable, writable and searchable by the owner only.
bool makePrivateDir(const QString &path);

// Makes the file readable and writable by its owner only. A missing file is
// created empty with those rights from the start (its missing folders as by
// makePrivateDir), so a writer that follows keeps them; an existing one is
// restricted in place.
bool makePrivateFile(const QString &path);
