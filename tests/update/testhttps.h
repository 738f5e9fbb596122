#pragma once
// A small HTTPS server for the update tests: a test CA and a server certificate for
// 127.0.0.1 are made at run time with the openssl program; routes answer GET, HEAD
// and POST with byte ranges, stalls, cut-offs and silence on demand.

#include "update/updatesettings.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace testhttps {

// Runs openssl with arguments; true on success.
inline bool openssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(args.join(' ')), p.readAll().constData());
        return false;
    }
    return true;
}

// Writes (or, with a null value, removes) one key of the update settings file.
inline void setUpdateSetting(const char *key, const QVariant &value)
{
    QSettings s(updatesettings::filePath(), QSettings::IniFormat);
    if (value.isNull())
        s.remove(QLatin1String(key));
    else
        s.setValue(QLatin1String(key), value);
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The test CA, the server's key and certificate, and an Ed25519 signing pair.
struct Pki
{
    QTemporaryDir dir;
    QSslCertificate ca;
    QSslCertificate cert;
    QSslKey key;
    QString signingPublicKey;  // PEM file
    QString signingPrivateKey; // PEM file
    bool ok = false;

    Pki()
    {
        const QString d = dir.path();
        QFile ext(d + "/san.ext");
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
        ext.close();
        ok = openssl(d, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                         "-days", "2", "-subj", "/CN=Update Test CA"})
             && openssl(d, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
                            "-subj", "/CN=127.0.0.1"})
             && openssl(d, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "san.ext"})
             && openssl(d, {"genpkey", "-algorithm", "ed25519", "-out", "sign.key"})
             && openssl(d, {"pkey", "-in", "sign.key", "-pubout", "-out", "sign.pub"});
        if (!ok)
            return;
        ca = QSslCertificate(readAll(d + "/ca.pem"));
        cert = QSslCertificate(readAll(d + "/server.pem"));
        key = QSslKey(readAll(d + "/server.key"), QSsl::Rsa);
        signingPublicKey = d + "/sign.pub";
        signingPrivateKey = d + "/sign.key";
        ok = !ca.isNull() && !cert.isNull() && !key.isNull();
    }

    // A detached Ed25519 signature of data made with the signing key.
    QByteArray sign(const QByteArray &data, const QString &keyFile = QString()) const
    {
        const QString d = dir.path();
        QFile in(d + "/tosign.bin");
        in.open(QIODevice::WriteOnly);
        in.write(data);
        in.close();
        if (!openssl(d, {"pkeyutl", "-sign", "-rawin", "-inkey", keyFile.isEmpty() ? signingPrivateKey : keyFile,
                         "-in", "tosign.bin", "-out", "sig.bin"}))
            return QByteArray();
        return readAll(d + "/sig.bin");
    }

    // Makes the test CA trusted by every TLS connection of this process.
    void trustCa() const
    {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        QList<QSslCertificate> cas = conf.caCertificates();
        cas << ca;
        conf.setCaCertificates(cas);
        QSslConfiguration::setDefaultConfiguration(conf);
    }
};

struct Request
{
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

struct Route
{
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool ranges = true;          // answers Range with 206
    bool ignoreRange = false;    // Accept-Ranges announced, but answers 200
    bool noLength = false;       // no Content-Length, body ends with the connection
    bool silent = false;         // never answers
    qint64 stallAfter = -1;      // stops sending (keeps the connection) after this many body bytes
    qint64 stallAt = -1;         // the same at this byte of the file, whatever range was asked
    qint64 cutAfter = -1;        // closes the connection after this many body bytes
    QByteArray etag;
    // A GET's body of this many bytes (far more than any limit under test) instead of
    // body, sent only as fast as the client takes it, and with a Content-Length of that
    // size unless noLength; the HEAD announces the same.
    qint64 endlessBytes = -1;
};

class Server : public QTcpServer
{
public:
    explicit Server(const Pki &pki, bool tls = true) : m_pki(pki), m_tls(tls) {}

    bool start() { return listen(QHostAddress::LocalHost, 0); }
    QString base() const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(serverPort());
    }
    QHash<QByteArray, Route> routes;
    QList<Request> requests;
    qint64 endlessSent = 0;  // body bytes of endless answers handed to the connections
    int endlessCutByClient = 0; // endless answers whose client closed before their end

    // Ends every stall so far: the rest of each stalled answer follows.
    void releaseStalls()
    {
        const auto held = m_held;
        m_held.clear();
        for (const auto &h : held)
            if (h.first)
                h.first->write(h.second);
    }

    QList<Request> requestsFor(const QByteArray &method) const
    {
        QList<Request> out;
        for (const Request &r : requests)
            if (r.method == method)
                out << r;
        return out;
    }

protected:
    void incomingConnection(qintptr fd) override
    {
        auto *s = new QSslSocket(this);
        if (!s->setSocketDescriptor(fd)) {
            delete s;
            return;
        }
        auto *buffer = new QByteArray;
        connect(s, &QObject::destroyed, [buffer] { delete buffer; });
        connect(s, &QSslSocket::readyRead, s, [this, s, buffer] {
            buffer->append(s->readAll());
            for (;;) {
                const int end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                Request req;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                req.method = first.value(0);
                req.path = first.value(1);
                for (int i = 1; i < lines.size(); ++i) {
                    const int c = lines[i].indexOf(':');
                    if (c > 0)
                        req.headers.insert(lines[i].left(c).trimmed().toLower(), lines[i].mid(c + 1).trimmed());
                }
                const int length = req.headers.value("content-length").toInt();
                if (buffer->size() < end + 4 + length)
                    return;
                req.body = buffer->mid(end + 4, length);
                buffer->remove(0, end + 4 + length);
                requests << req;
                answer(s, req);
            }
        });
        connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
        if (m_tls) {
            s->setLocalCertificate(m_pki.cert);
            s->setPrivateKey(m_pki.key);
            s->setProtocol(QSsl::TlsV1_2OrLater);
            s->startServerEncryption();
        }
    }

private:
    void answer(QSslSocket *s, const Request &req)
    {
        const QByteArray path = req.path.split('?').value(0);
        if (!routes.contains(path)) {
            write(s, 404, {}, "not found", req.method == "HEAD");
            return;
        }
        const Route &r = routes[path];
        if (r.silent)
            return;
        if (r.endlessBytes >= 0) {
            answerEndless(s, r, req.method == "HEAD");
            return;
        }
        QList<QPair<QByteArray, QByteArray>> headers = r.headers;
        if (r.ranges || r.ignoreRange)
            headers << qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes"));
        if (!r.etag.isEmpty())
            headers << qMakePair(QByteArray("ETag"), r.etag);
        QByteArray body = r.body;
        int status = r.status;
        const QByteArray range = req.headers.value("range");
        const QByteArray ifRange = req.headers.value("if-range");
        if (req.method == "GET" && status == 200 && r.ranges && !r.ignoreRange && range.startsWith("bytes=")
            && (ifRange.isEmpty() || ifRange == r.etag)) {
            const qint64 from = range.mid(6, range.indexOf('-') - 6).toLongLong();
            if (from < body.size()) {
                headers << qMakePair(QByteArray("Content-Range"),
                                     QByteArray("bytes ") + QByteArray::number(from) + "-"
                                         + QByteArray::number(body.size() - 1) + "/" + QByteArray::number(body.size()));
                body = body.mid(from);
                status = 206;
            }
        }
        qint64 limit = -1;
        bool cut = false;
        if (req.method != "HEAD") {
            const qint64 from = r.body.size() - body.size();
            if (r.stallAt >= 0)
                limit = qMax<qint64>(0, r.stallAt - from);
            if (r.stallAfter >= 0)
                limit = limit >= 0 ? qMin(limit, r.stallAfter) : r.stallAfter;
            if (r.cutAfter >= 0) {
                limit = r.cutAfter;
                cut = true;
            }
        }
        write(s, status, headers, body, req.method == "HEAD", r.noLength, limit, cut);
        if (!cut && limit >= 0 && limit < body.size())
            m_held << qMakePair(QPointer<QSslSocket>(s), body.mid(int(limit)));
    }

    void answerEndless(QSslSocket *s, const Route &r, bool head)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + (r.status < 300 ? " OK" : " Error") + "\r\n";
        for (const auto &h : r.headers)
            out += h.first + ": " + h.second + "\r\n";
        out += r.noLength ? QByteArray("Connection: close\r\n")
                          : "Content-Length: " + QByteArray::number(r.endlessBytes) + "\r\n";
        s->write(out + "\r\n");
        if (head)
            return;
        const qint64 total = r.endlessBytes;
        auto sent = std::make_shared<qint64>(0);
        const QByteArray chunk = QByteArray(256 * 1024, 'x');
        auto topUp = [this, s, sent, total, chunk, noLength = r.noLength] {
            // No more in flight than a little: the client's reading sets the pace.
            while (*sent < total && s->bytesToWrite() + s->encryptedBytesToWrite() < 1024 * 1024) {
                const qint64 n = qMin<qint64>(chunk.size(), total - *sent);
                s->write(chunk.constData(), n);
                *sent += n;
                endlessSent += n;
            }
            if (*sent >= total && noLength)
                s->disconnectFromHost();
        };
        connect(s, &QSslSocket::bytesWritten, s, topUp);
        connect(s, &QSslSocket::encryptedBytesWritten, s, topUp);
        connect(s, &QSslSocket::disconnected, s, [this, sent, total] {
            if (*sent < total)
                ++endlessCutByClient;
        });
        topUp();
    }

    void write(QSslSocket *s, int status, QList<QPair<QByteArray, QByteArray>> headers, const QByteArray &body,
               bool head, bool noLength = false, qint64 limit = -1, bool cut = false)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + (status < 300 ? " OK" : " Error") + "\r\n";
        if (!noLength)
            headers << qMakePair(QByteArray("Content-Length"), QByteArray::number(body.size()));
        else
            headers << qMakePair(QByteArray("Connection"), QByteArray("close"));
        for (const auto &h : headers)
            out += h.first + ": " + h.second + "\r\n";
        out += "\r\n";
        if (!head)
            out += limit >= 0 ? body.left(limit) : body;
        s->write(out);
        if (noLength || cut) {
            s->flush();
            QTimer::singleShot(50, s, [s] { s->disconnectFromHost(); });
        }
    }

    const Pki &m_pki;
    bool m_tls;
    QList<QPair<QPointer<QSslSocket>, QByteArray>> m_held; // stalled answers' rests
};

} // namespace testhttps
