#pragma once
#include <QObject>
#include <QString>

#include <functional>

class QuaZip;

// What the user sends in when something went wrong: the receiver's log archive
// fetched into our log folder and our whole log folder zipped into the data
// folder, which the desktop's file browser then shows. The fetch and the zip
// run in a pool thread; what is handed in runs back in the GUI thread.
class LogBundle : public QObject
{
    Q_OBJECT
public:
    // openFolder: shows a folder in the desktop's file browser; false when none could.
    explicit LogBundle(std::function<bool(const QString &)> openFolder, QObject *parent = nullptr);

    // Where the client's log archives are written (the per-user data folder).
    static QString dataFolder();
    // The receiver log archives of earlier runs, in the log folder.
    static void cleanServerLogs();
    // The legacy logs, archives and crash dumps in dir.
    static void cleanLogDir(const QString &dir);

    // One run, from the GUI thread: the receiver's archive (none when receiverIp
    // is empty), then the zip and the folder. downloadOver runs in the GUI
    // thread once the receiver's part is over, before the zip is shown.
    void collect(const QString &receiverIp, quint16 port, int timeoutMs, std::function<void()> downloadOver);

    // The pool thread's part of collect.
    void downloadReceiverLog(const QString &receiverIp, quint16 port, int timeoutMs,
                             const std::function<void()> &downloadOver);
    // Zips the log folder into the data folder and asks for the folder to be shown.
    void zipAndOpenLog();
    static void addDirToZip(QuaZip *zip, const QString &folder, const QString &base);

private:
    // Runs fn in this object's (the GUI) thread.
    void inGuiThread(std::function<void()> fn);

    std::function<bool(const QString &)> mOpenFolder;
};
