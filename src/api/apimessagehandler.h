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
class ApiMessageHandler : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxLineBytes = 64 * 1024;

    ApiMessageHandler(QTcpSocket *socket, const QString &key);
    ~ApiMessageHandler() override;

    // False when a line grew past MaxLineBytes: the caller closes the connection.
    bool handleMessage(QTcpSocket *socket, const QByteArray &bytes);
    void reset(QTcpSocket *socket);
    void forget(QTcpSocket *socket);
    QString key() const { return m_key; }

    // Splits one line into the commands it carries, in dispatch order.
    static QStringList commandsOf(const QVariantMap &params);

public slots:
    void write(const QByteArray &Data);

private:
    void handleLine(const QByteArray &line);

    ApiController *m_controller = nullptr;
    QPointer<QTcpSocket> m_socket;
    QString m_key;
    QHash<QTcpSocket *, QByteArray> m_partial;
    QMetaObject::Connection m_replyConnection;
};
