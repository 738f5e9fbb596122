// The PC's file surfaces on their own, over loopback: which receiver file
// offers are taken, the streaming download of the receiver's log archive, and
// what the pushed-file server hands out.
#include "session/fileofferpolicy.h"
#include "mainwindow/filepushserver.h"
#include "shell/receiverlogdownload.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Serves one reply to every request: a fixed body, or an endless one (no
// length, chunks written as fast as the client takes them, up to a bound so
// the test always ends).
class LogServer : public QObject
{
public:
    // Used only when endless is false; it goes out whole, with its exact size as Content-Length.
    QByteArray body;
    bool endless = false;
    bool announceLength = true;
    // 96 MiB, twice the 48 MiB cap used below, so a download that stops at its cap leaves this
    // server with data unsent.
    qint64 bound = 96ll * 1024 * 1024;
    // Counts bytes queued on the socket, not bytes the client has read, so it runs somewhat ahead
    // of the download.
    qint64 sent = 0;

    // There is no Q_OBJECT because the class adds no signals or slots; the base is needed as the
    // context object for the lambda connections.
    LogServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // The request may arrive in pieces, so it is gathered until the blank line
                    // that ends the HTTP headers.
                    m_request += s->readAll();
                    if (!m_request.contains("\r\n\r\n") || m_answered)
                        return;
                    // Never reset, so one LogServer gives one answer; each test case builds its
                    // own.
                    m_answered = true;
                    answer(s);
                });
            }
        });
        // Port 0 lets the system pick a free port, which url() then reads back. That makes url()
        // meaningful only after this call.
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/remote/logcat").arg(m_server.serverPort())); }

private:
    void answer(QTcpSocket *s)
    {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\n";
        // An endless reply either announces the full bound (Content-Length: 100663296) or gives no
        // length, in which case closing the connection marks its end.
        if (endless)
            head += announceLength ? "Content-Length: " + QByteArray::number(bound) + "\r\n" : QByteArray("Connection: close\r\n");
        else
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        s->write(head + "\r\n");
        if (!endless) {
            s->write(body);
            return;
        }
        const QByteArray chunk(256 * 1024, 'L');
        // Holds the chunk by value because it runs again from bytesWritten long after answer() has
        // returned.
        auto more = [this, s, chunk] {
            // Keeps about 1 MiB queued: from an empty queue it writes four 256 KiB chunks and
            // stops until the client has taken some. The server shares the process whose memory
            // receiverLogCapped() measures, so queueing all 96 MiB at once would spoil that
            // figure.
            while (s->bytesToWrite() < 4 * chunk.size() && sent < bound) {
                s->write(chunk);
                sent += chunk.size();
            }
            if (sent >= bound)
                s->disconnectFromHost();
        };
        // The socket is the context object, so refilling ends when it is destroyed.
        connect(s, &QTcpSocket::bytesWritten, s, more);
        more();
    }

    QTcpServer m_server;
    QByteArray m_request;
    bool m_answered = false;
};

// Resident memory of this process in KiB, or -1 where /proc cannot be read. With -1 on every call,
// the growth computed in receiverLogCapped() is 0 and its memory check passes without measuring.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

struct Fetch
{
    // Stays 0 when the connection fails or no status line arrives.
    int status = 0;
    QByteArray body;
};

// One plain HTTP/1.0 GET over loopback.
Fetch httpGet(quint16 port, const QByteArray &target)
{
    // The waits below do not run the caller's event loop, so this cannot fetch from a server that
    // lives in the same thread, as LogServer does. The target must already be percent-encoded.
    Fetch out;
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return out;
    s.write("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray all;
    // Reads until the server closes the connection, or until five seconds pass with no new data.
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(5000))
        all += s.readAll();
    // Picks up bytes that were already buffered when the connection closed and the loop ended.
    all += s.readAll();
    const int end = all.indexOf("\r\n\r\n");
    // In "HTTP/1.1 200 OK" the code is the three characters from index 9.
    out.status = all.mid(9, 3).toInt();
    out.body = end < 0 ? QByteArray() : all.mid(end + 4);
    return out;
}

// Creates or overwrites the file, and follows a symbolic link at the path; pushedFileServed()
// removes its link first for that reason.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC defines a macro for the sanitizer, while Clang answers through __has_feature. The test is
// nested because a compiler without __has_feature could not parse the call, even behind a
// defined() check on the same line.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

} // namespace

// Qt Test runs each private slot as a test; a slot named with _data fills the table for its
// namesake, which then runs once per row.
class TstFileSurfaces : public QObject
{
    Q_OBJECT

private slots:
    void fileOffers_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("receiver");
        QTest::addColumn<bool>("allowed");
        const QString rx = QStringLiteral("192.168.7.20");
        QTest::newRow("the receiver's own address") << rx << rx << true;
        QTest::newRow("a receiver on a cable, its link-local address") << "169.254.3.4" << "169.254.3.4" << true;
        // This address is also in the own list of fileOffers(), so the row shows that a match with
        // the receiver outweighs the refusal of this PC's addresses.
        QTest::newRow("the receiver software on this PC, this PC's address") << "192.168.7.5" << "192.168.7.5" << true;
        QTest::newRow("receiver on loopback offering loopback") << "127.0.0.1" << "127.0.0.1" << true;
        QTest::newRow("another host of the LAN") << "192.168.7.30" << rx << true;
        // Names ending in .invalid never resolve, so this is allowed on the text alone; resolved
        // addresses are judged separately in fileOfferNames().
        QTest::newRow("a host name") << "files.example.invalid" << rx << true;
        QTest::newRow("loopback") << "127.0.0.1" << rx << false;
        QTest::newRow("another loopback address") << "127.8.9.10" << rx << false;
        QTest::newRow("loopback as one number") << "2130706433" << rx << false;
        QTest::newRow("IPv6 loopback") << "::1" << rx << false;
        QTest::newRow("IPv4-mapped loopback") << "::ffff:127.0.0.1" << rx << false;
        QTest::newRow("localhost") << "localhost" << rx << false;
        QTest::newRow("a name below localhost") << "api.localhost." << rx << false;
        QTest::newRow("link-local") << "169.254.10.20" << rx << false;
        QTest::newRow("IPv6 link-local") << "fe80::1" << rx << false;
        QTest::newRow("unspecified") << "0.0.0.0" << rx << false;
        QTest::newRow("IPv6 unspecified") << "::" << rx << false;
        QTest::newRow("this PC's address") << "192.168.7.5" << rx << false;
        QTest::newRow("this PC's IPv6 address") << "fd00::5" << rx << false;
    }
    void fileOffers()
    {
        QFETCH(QString, host);
        QFETCH(QString, receiver);
        QFETCH(bool, allowed);
        const QList<QHostAddress> own{QHostAddress(QStringLiteral("192.168.7.5")), QHostAddress(QStringLiteral("fd00::5")),
                                      QHostAddress::LocalHost};
        QCOMPARE(fileOfferAllowed(host, QHostAddress(receiver), own), allowed);
    }

    // A name is held to the same rules by what it resolves to: one refused
    // address refuses it, and that address is the one named.
    void fileOfferNames_data()
    {
        QTest::addColumn<QStringList>("resolved");
        QTest::addColumn<QString>("receiver");
        QTest::addColumn<QString>("refused"); // empty: allowed
        const QString rx = QStringLiteral("192.168.7.20");
        QTest::newRow("another host of the LAN") << QStringList{"192.168.7.30"} << rx << "";
        QTest::newRow("the receiver's own address") << QStringList{rx} << rx << "";
        QTest::newRow("the receiver's link-local address")
            << QStringList{"169.254.3.4"} << "169.254.3.4" << "";
        QTest::newRow("two allowed addresses") << QStringList{"192.168.7.30", "fd00::30"} << rx << "";
        QTest::newRow("loopback, as this PC's own name resolves") << QStringList{"127.0.1.1"} << rx << "127.0.1.1";
        QTest::newRow("IPv6 loopback") << QStringList{"::1"} << rx << "::1";
        // The address comes back in the form it was given, not turned into plain IPv4.
        QTest::newRow("IPv4-mapped loopback") << QStringList{"::ffff:127.0.0.1"} << rx << "::ffff:127.0.0.1";
        // An allowed first address must not end the search.
        QTest::newRow("an allowed address, then loopback")
            << QStringList{"192.168.7.30", "127.0.0.1"} << rx << "127.0.0.1";
        QTest::newRow("this PC's address") << QStringList{"192.168.7.5"} << rx << "192.168.7.5";
        QTest::newRow("this PC's IPv6 address") << QStringList{"fd00::30", "fd00::5"} << rx << "fd00::5";
        QTest::newRow("link-local") << QStringList{"169.254.10.20"} << rx << "169.254.10.20";
        QTest::newRow("unspecified") << QStringList{"0.0.0.0"} << rx << "0.0.0.0";
    }
    void fileOfferNames()
    {
        QFETCH(QStringList, resolved);
        QFETCH(QString, receiver);
        QFETCH(QString, refused);
        const QList<QHostAddress> own{QHostAddress(QStringLiteral("192.168.7.5")), QHostAddress(QStringLiteral("fd00::5")),
                                      QHostAddress::LocalHost};
        QList<QHostAddress> addresses;
        for (const QString &a : resolved)
            addresses << QHostAddress(a);
        const QHostAddress got = fileOfferRefusedAddress(addresses, QHostAddress(receiver), own);
        // A null address means nothing was refused, which the table writes as an empty string.
        QCOMPARE(got.isNull() ? QString() : got.toString(), refused);
    }

    void receiverLogSaved()
    {
        QTemporaryDir dir;
        LogServer server;
        // The extra 7 bytes make the size odd, so the body cannot end on a power-of-two buffer
        // boundary and a lost last piece would show.
        server.body = QByteArray(3 * 1024 * 1024 + 7, 'z');
        const QString path = dir.filePath(QStringLiteral("server-log.zip"));
        ReceiverLogDownload download(server.url(), path, 5000);
        QCOMPARE(download.run(), ReceiverLogDownload::Saved);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), server.body);
    }

    // A reply past the cap ends with an error at the cap; what was written is
    // removed and the reply was never held in memory.
    void receiverLogCapped_data()
    {
        QTest::addColumn<bool>("announceLength");
        QTest::newRow("endless, no length") << false;
        QTest::newRow("length past the cap") << true;
    }
    void receiverLogCapped()
    {
        QFETCH(bool, announceLength);
        QTemporaryDir dir;
        LogServer server;
        server.endless = true;
        server.announceLength = announceLength;
        const qint64 cap = 48ll * 1024 * 1024;
        const QString path = dir.filePath(QStringLiteral("server-log.zip"));
        qint64 peak = residentKiB();
        const qint64 before = peak;
        QTimer sampler;
        // The timer and LogServer both live in this thread, so they work only because run() lets
        // its events through while it waits.
        connect(&sampler, &QTimer::timeout, [&] { peak = qMax(peak, residentKiB()); });
        sampler.start(5);
        ReceiverLogDownload download(server.url(), path, 5000, cap);
        QCOMPARE(download.run(), ReceiverLogDownload::TooLarge);
        sampler.stop();
        QVERIFY(!QFile::exists(path));
        // It stopped at the cap: the server had twice as much to send.
        QVERIFY(server.sent < server.bound);
        if (!kAddressSanitizer) // its quarantine keeps freed buffers resident
            QVERIFY2(peak - before < 24 * 1024, qPrintable(QStringLiteral("%1 KiB more").arg(peak - before)));
    }

    // The pushed file is served as a plain file at its path, never through a
    // link put there later; an editor's save (a new file renamed over it) is
    // still served, and a withdrawn push serves nothing.
    void pushedFileServed()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("talk.mp4"));
        const QString secret = dir.filePath(QStringLiteral("secret.txt"));
        QVERIFY(writeFile(path, "first version"));
        QVERIFY(writeFile(secret, "not for the receiver"));
        FilePushServer server;
        const int port = server.start(28989);
        QVERIFY(port > 0);
        server.setServedFile(path, QStringLiteral("video/mp4"), QHostAddress::LocalHost);
        // The path is absolute and its slashes are kept, so /tmp/x/talk.mp4 is requested as
        // //tmp/x/talk.mp4.
        const QByteArray target = "/" + QUrl::toPercentEncoding(path, "/");
        Fetch f = httpGet(quint16(port), target);
        QCOMPARE(f.status, 200);
        QCOMPARE(f.body, QByteArray("first version"));

        // Saved again by an editor: a new file renamed over the old name.
        QVERIFY(writeFile(path + ".new", "second version"));
        // The system call replaces an existing file in one step; QFile::rename() refuses when the
        // target exists.
        QVERIFY(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()) == 0);
        f = httpGet(quint16(port), target);
        QCOMPARE(f.status, 200);
        QCOMPARE(f.body, QByteArray("second version"));

        // The path turned into a link to another file.
        QVERIFY(QFile::link(secret, path + ".lnk"));
        // Renaming moves the link itself, so the served path now leads to secret.txt.
        QVERIFY(::rename(QFile::encodeName(path + ".lnk").constData(), QFile::encodeName(path).constData()) == 0);
        f = httpGet(quint16(port), target);
        QVERIFY2(f.status != 200, f.body.constData());
        QVERIFY(!f.body.contains("not for the receiver"));

        // Withdrawn.
        QVERIFY(QFile::remove(path));
        QVERIFY(writeFile(path, "third version"));
        // Refusing the link did not end the push: a plain file back at the path is served again.
        QCOMPARE(httpGet(quint16(port), target).status, 200);
        server.clearServedFile();
        // The file is still on disk, so the 403 comes from the withdrawal and not from a missing
        // file.
        QCOMPARE(httpGet(quint16(port), target).status, 403);
        QVERIFY(server.servedFile().isEmpty());
    }
};

QTEST_MAIN(TstFileSurfaces)
#include "tst_mainwindow_filesurfaces.moc"
