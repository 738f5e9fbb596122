#pragma once
// The receiver's side of a file offer: the HTTP server the offered address
// points at. It serves files by path (HEAD and GET of the whole file) and may
// answer a path with a redirect instead; every other path gets 404. Each
// request is recorded, so a test can tell that a server was never asked.
// It listens on the address it is given in the network namespace of the
// thread that makes it, and answers in that thread.

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

namespace receiversim {

class OfferFileServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target; // as sent, with its query
        QByteArray host;   // the Host header
    };

    explicit OfferFileServer(const QHostAddress &address, QObject *parent = nullptr);
    ~OfferFileServer() override;
    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    // "http://<address>:<port><path>".
    QString url(const QString &path) const;

    // path (the request target, e.g. "/docs/report.pdf") answers content.
    void serveFile(const QByteArray &path, const QByteArray &content);
    // path answers status (301, 302, 303, 307 or 308) with "Location: location"
    // (sent as given: absolute, relative, any scheme).
    void serveRedirect(const QByteArray &path, const QByteArray &location, int status = 302);
    // path answers a GET with status and a body without end: sent only as fast as
    // the client reads it, with a Content-Length of bytes or (withLength false) none,
    // and ended with the connection after bytes or kEndlessLimitMs, whichever comes
    // first. A HEAD gets the same headers.
    void serveEndless(const QByteArray &path, int status, bool withLength, qint64 bytes);
    static constexpr int kEndlessLimitMs = 120000;
    // Body bytes of endless answers handed to their connections so far, and how
    // many of those answers the client closed before their end.
    qint64 endlessSent() const { return m_endlessSent; }
    int endlessCutByClient() const { return m_endlessCut; }

    QList<Request> requests() const { return m_requests; }

private:
    struct Answer {
        QByteArray content;
        QByteArray location; // a redirect when not empty
        int status = 200;
        qint64 endlessBytes = -1; // an endless answer when not negative
        bool withLength = true;
    };
    void answerEndless(QTcpSocket *s, const Answer &a, bool head);
    void onRead(QTcpSocket *s);
    void answer(QTcpSocket *s, const QByteArray &head);

    QTcpServer m_server;
    QHash<QByteArray, Answer> m_answers;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
    qint64 m_endlessSent = 0;
    int m_endlessCut = 0;
};

} // namespace receiversim
