#pragma once
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QTcpSocket;
class ApiController;

// Turns the bytes of one peer's connection into controller commands and
// writes the controller's replies to that connection. Lines are buffered
// across reads; a NUL ends the current line and drops the rest of its chunk.
// A connection that reads as an HTTP request (a web page's fetch reaches
// 127.0.0.1 too) is closed before any of it runs.
class ApiMessageHandler : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxLineBytes = 64 * 1024;

    ApiMessageHandler(QTcpSocket *socket, const QString &key);
    ~ApiMessageHandler() override;

    // False when the connection is to be closed: a line grew past
    // MaxLineBytes, or the bytes are an HTTP request. Nothing more of such a
    // connection is taken.
    bool handleMessage(QTcpSocket *socket, const QByteArray &bytes);
    void reset(QTcpSocket *socket);
    QString key() const { return m_key; }

    // Splits one line into the commands it carries, in dispatch order.
    static QStringList commandsOf(const QVariantMap &params);

    // What of a line that is no command goes to the log: its first LoggedLineBytes,
    // escaped, with every password and code value ("password", "pincode", ...)
    // replaced by "***", also in a line that does not parse.
    static constexpr int LoggedLineBytes = 256;
    static QString lineForLog(const QByteArray &line);

public slots:
    void write(const QByteArray &Data);

private:
    struct Stream
    {
        QByteArray pending;
        bool sawLine = false;   // a non-empty line has been seen
        bool sawObject = false; // a JSON object line has been run
        bool closed = false;
    };
    // Runs one line; true when it was a JSON object.
    bool handleLine(const QByteArray &line);
    // Why a line ends the connection, or null.
    const char *refusal(const Stream &stream, const QByteArray &line) const;

    ApiController *m_controller = nullptr;
    QPointer<QTcpSocket> m_socket;
    QString m_key;
    QHash<QTcpSocket *, Stream> m_streams;
    QMetaObject::Connection m_replyConnection;
};
