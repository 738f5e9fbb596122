#pragma once
#include <QDateTime>
#include <QPixmap>
#include <QString>

class QWidget;

// The snapshot of the annotated screen: grab, propose a name in the public
// board folder, ask for the path and write a JPEG.
class BoardSnapshot
{
public:
    struct Names
    {
        QString saveDir;
        QString saveFileName;
        QString savePath;
    };

    // Folder and file name proposed for a snapshot taken at `when`; built from
    // the public folder and the time only.
    static Names proposedNames(const QDateTime &when);

    // Whole screen of the owner's window (the primary screen when it has none yet).
    static QPixmap grabScreen(QWidget *owner);

    // Grabs, creates the folder when missing, asks for the path and writes the
    // file there. Returns the names it proposed; `written` tells whether a file
    // was written.
    static Names take(QWidget *owner, bool *written = nullptr);

    // Writes through a temporary file in the target folder, renamed at the end,
    // so a failed write never leaves a partial file behind.
    static bool writeJpeg(const QPixmap &picture, const QString &path);
};
