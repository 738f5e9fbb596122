#pragma once
#include <QHostAddress>
#include <QMutex>
#include <QString>

#include <memory>

struct MHD_Daemon;
struct MHD_Connection;

// The small HTTP server that lets the connected receiver fetch the one file the
// user pushed. It serves exactly that file, and only to the receiver's address:
// every other path, every other peer and every request before a push is
// answered 403. A request path is compared with the pushed path as a whole, so
// no request can name another file or walk out of a folder. The file is opened
// at each request without following a link at its name and must be a plain
// file then, so an editor's save is served but a link put there is not.
class FilePushServer
{
public:
    FilePushServer();
    ~FilePushServer();
    FilePushServer(const FilePushServer &) = delete;
    FilePushServer &operator=(const FilePushServer &) = delete;

    // Listens on firstPort or, when that is taken, the next free port above it.
    // Returns the port it listens on, or 0 when it could not start at all.
    int start(int firstPort);
    bool isRunning() const { return mDaemon != nullptr; }
    int port() const { return mPort; }

    // The file that may be fetched (an absolute path, replaced as a whole), its
    // content type, and the one address allowed to fetch it.
    void setServedFile(const QString &absolutePath, const QString &mimeType, const QHostAddress &peer);
    QString servedFile() const;
    // Withdraws the pushed file: every request is answered 403 again.
    void clearServedFile();

private:
    struct Served
    {
        QString path;
        QByteArray mimeType;
        QHostAddress peer;
    };
    static int handleRequest(void *cls, MHD_Connection *connection, const char *url, const char *method,
                             const char *version, const char *uploadData, size_t *uploadSize, void **state);
    std::shared_ptr<const Served> served() const;

    MHD_Daemon *mDaemon = nullptr;
    int mPort = 0;
    mutable QMutex mMutex;
    std::shared_ptr<const Served> mServed;
};
