/*
 * Runs an HTTP daemon on its own thread that hands one chosen file to one peer. The setters
 * replace an immutable record under a mutex, and each request takes its own reference to that
 * record before checking path, verb and peer against it. A request that passes has its file opened
 * afresh and streamed from the descriptor; the others get a 403 page, or a 404 when the file
 * cannot be opened as a plain one.
 */
#include "mainwindow/filepushserver.h"

#include "shell/logging/qslog.h"

#include <QFile>

#include <fcntl.h>
#include <microhttpd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char kForbiddenPage[] = "<html><head><title>403 Forbidden</title></head>"
                              "<body><h1>Forbidden</h1><p>Access Forbidden</p></body></html>";

MHD_Result queueForbidden(MHD_Connection *connection)
{
    // The size leaves out the closing NUL. The persistent mode fits because the page is a static
    // constant that outlives every response, so the library neither copies nor frees it.
    MHD_Response *response = MHD_create_response_from_buffer(sizeof(kForbiddenPage) - 1,
                                                             const_cast<char *>(kForbiddenPage),
                                                             MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html");
    const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_FORBIDDEN, response);
    // This drops only the reference held here; a queued response keeps its own until it has been
    // sent.
    MHD_destroy_response(response);
    return result;
}

// Gives a null address when the peer is unknown, which the request handler refuses. Mapped IPv4
// peers come back as plain IPv4.
QHostAddress peerOf(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return QHostAddress();
    QHostAddress address(info->client_addr);
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : address;
}
} // namespace

FilePushServer::FilePushServer() = default;

FilePushServer::~FilePushServer()
{
    // Stopping waits for the polling thread to end, so no handler can touch this object once the
    // members are destroyed.
    if (mDaemon)
        MHD_stop_daemon(mDaemon);
}

// Once the daemon runs, later calls return the port in use, whatever firstPort says. A firstPort
// below 1 counts as 1, because port 0 would let the system choose.
int FilePushServer::start(int firstPort)
{
    if (mDaemon)
        return mPort;
    // Counted up like the receiver expects; the range ends only where ports end.
    for (int port = qMax(1, firstPort); port <= 65535; ++port) {
        mDaemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG, quint16(port), nullptr,
                                   nullptr, reinterpret_cast<MHD_AccessHandlerCallback>(&FilePushServer::handleRequest),
                                   this, MHD_OPTION_CONNECTION_TIMEOUT, 60u, MHD_OPTION_CONNECTION_LIMIT, 16u,
                                   MHD_OPTION_END);
        if (mDaemon) {
            mPort = port;
            QLOG_DEBUG() << "FilePushServer::start listening on" << port;
            return port;
        }
        QLOG_DEBUG() << "FilePushServer::start port" << port << "is taken";
    }
    QLOG_ERROR() << "FilePushServer::start no free port from" << firstPort;
    return 0;
}

void FilePushServer::setServedFile(const QString &absolutePath, const QString &mimeType, const QHostAddress &peer)
{
    // The record is filled before the lock is taken and never changed afterwards. A request
    // already under way keeps the old record, so it cannot see a new path paired with an old peer.
    auto next = std::make_shared<Served>();
    next->path = absolutePath;
    next->mimeType = mimeType.toLatin1();
    next->peer = peer;
    QMutexLocker lock(&mMutex);
    mServed = std::move(next);
}

void FilePushServer::clearServedFile()
{
    QMutexLocker lock(&mMutex);
    mServed.reset();
}

QString FilePushServer::servedFile() const
{
    const auto s = served();
    return s ? s->path : QString();
}

std::shared_ptr<const FilePushServer::Served> FilePushServer::served() const
{
    QMutexLocker lock(&mMutex);
    return mServed;
}

int FilePushServer::handleRequest(void *cls, MHD_Connection *connection, const char *url, const char *method,
                                  const char *, const char *, size_t *uploadSize, void **state)
{
    auto *self = static_cast<FilePushServer *>(cls);
    // First call per request: headers only. Answer on the second.
    static int marker;
    if (*state != &marker) {
        *state = &marker;
        return MHD_YES;
    }
    // Setting the size to zero tells the daemon the data was consumed; it then calls again, and
    // the call with no data left gives the answer.
    if (*uploadSize != 0) {
        *uploadSize = 0; // a body is never wanted; the answer below refuses it
        return MHD_YES;
    }
    const QByteArray verb(method);
    const QHostAddress peer = peerOf(connection);
    const auto served = self->served();
    // The daemon has already percent-decoded the path.
    QString path = QString::fromUtf8(url);
    // Only one slash goes, and the stored path is absolute, so the request for /home/a.txt has to
    // arrive as //home/a.txt to match.
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (!served || served->path.isEmpty() || path != served->path || (verb != "GET" && verb != "HEAD")
        || peer.isNull() || !peer.isEqual(served->peer, QHostAddress::ConvertV4MappedToIPv4)) {
        QLOG_WARN() << "FilePushServer refused" << verb << "from" << peer.toString();
        return queueForbidden(connection);
    }
    // O_NONBLOCK: a FIFO at the name fails the plain-file check instead of hanging the open.
    const int fd = ::open(QFile::encodeName(served->path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st;
    // The check and the size come from the open descriptor, not the name, so they describe the
    // very file that is sent even if the name is replaced meanwhile.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        QLOG_WARN() << "FilePushServer the pushed file cannot be read" << served->path;
        MHD_Response *response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_NOT_FOUND, response);
        MHD_destroy_response(response);
        return result;
    }
    // The response owns the descriptor and closes it.
    MHD_Response *response = MHD_create_response_from_fd64(uint64_t(st.st_size), fd);
    if (!served->mimeType.isEmpty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, served->mimeType.constData());
    const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    QLOG_DEBUG() << "FilePushServer serving" << served->path << "to" << peer.toString();
    return result;
}
