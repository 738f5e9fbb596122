#pragma once
// The client's own folders and the files that hold receiver names, receiver
// addresses or this PC's hardware address (logs, settings, connection history)
// are the user's alone: folders 0700, files 0600. The process umask is left as
// it is, so what the user saves (downloads, snapshots) stays an ordinary file.

#include <QString>
#include <QStringList>

// Creates the folder with any missing parents; every folder created here and
// the folder itself end up readable, writable and searchable by the owner only.
bool makePrivateDir(const QString &path);

// Makes the file readable and writable by its owner only. A missing file is
// created empty with those rights from the start (its missing folders as by
// makePrivateDir), so a writer that follows keeps them; an existing one is
// restricted in place. A symbolic link at the name is refused (false), never
// followed, and so is anything that is not a plain file of this user.
bool makePrivateFile(const QString &path);

// Brings the plain files in folder whose names match nameFilters (wildcards;
// empty: every file), and with withSubfolders those of its subfolders, to
// owner-only rights: what an older version left readable by others. Links are
// skipped, never followed. Returns how many files it changed.
int makeExistingFilesPrivate(const QString &folder, const QStringList &nameFilters, bool withSubfolders);
