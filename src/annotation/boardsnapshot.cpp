/*
 * Captures a screen and stores it as a JPEG at a path picked by the user. take() drives the
 * sequence: grab, propose names, create the folder, ask, write. The grab comes first, so whatever
 * the path chooser shows cannot end up in the picture. No state is kept between calls, and a
 * failed write is logged and reported as false.
 */
#include "annotation/boardsnapshot.h"

#include "annotation/savepathchooser.h"
#include "shell/logging/qslog.h"

#include <QDir>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

BoardSnapshot::Names BoardSnapshot::proposedNames(const QDateTime &when)
{
    Names names;
    // The user's own pictures folder: one an ordinary account can write.
    names.saveDir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
                    + QStringLiteral("/") + QStringLiteral("Palvento") + QStringLiteral("Board/");
    // The time has one-second steps, so two snapshots within the same second get the same proposed
    // name.
    names.saveFileName = QStringLiteral("Palvento") + QStringLiteral("Board_")
                         + when.toString(QStringLiteral("yyyyMMdd_hhmmss")) + QStringLiteral(".jpg");
    names.savePath = names.saveDir + names.saveFileName;
    return names;
}

QPixmap BoardSnapshot::grabScreen(QWidget *owner)
{
    QScreen *screen = nullptr;
    // A widget has no window handle before its native window is created; the primary screen then
    // stands in.
    if (owner && owner->windowHandle())
        screen = owner->windowHandle()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Window id 0 means the whole screen and -1 extends the grab to its edges. Without a screen
    // the pixmap is null, which writeJpeg refuses.
    return screen ? screen->grabWindow(0, 0, 0, -1, -1) : QPixmap();
}

BoardSnapshot::Names BoardSnapshot::take(QWidget *owner, bool *written)
{
    if (written)
        *written = false;
    const QPixmap picture = grabScreen(owner);
    Names names = proposedNames(QDateTime::currentDateTime());
    if (!QDir(names.saveDir).exists())
        QDir().mkpath(names.saveDir);
    const QString chosen = SavePathChooser::current().chooseSavePath(
        owner, QStringLiteral("Palvento") + QStringLiteral("Board"), names.savePath,
        QStringLiteral("jpg File (*.jpg)"));
    // An empty path means nothing was chosen: the names still go back, and `written` stays false.
    if (chosen.isEmpty())
        return names;
    const bool ok = writeJpeg(picture, chosen);
    if (written)
        *written = ok;
    return names;
}

bool BoardSnapshot::writeJpeg(const QPixmap &picture, const QString &path)
{
    if (picture.isNull()) {
        QLOG_ERROR() << "board snapshot: nothing was captured, " << path << " not written";
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        QLOG_ERROR() << "board snapshot: cannot open " << path << ": " << file.errorString();
        return false;
    }
    if (!picture.save(&file, "JPG", -1)) {
        // Drops the temporary file, so a file already at the path keeps its old content.
        file.cancelWriting();
        QLOG_ERROR() << "board snapshot: cannot encode " << path;
        return false;
    }
    // The rename happens here, and earlier write errors also surface here, so success is known
    // only after commit.
    if (!file.commit()) {
        QLOG_ERROR() << "board snapshot: cannot write " << path << ": " << file.errorString();
        return false;
    }
    return true;
}
