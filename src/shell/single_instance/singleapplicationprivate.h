#pragma once
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class SingleApplication;
namespace platform {
class SharedSegment;
}

class SingleApplicationPrivate : public QObject
{
    Q_OBJECT
public:
    explicit SingleApplicationPrivate(SingleApplication *q);
    ~SingleApplicationPrivate() override;

    static QString genBlockServerName();

    // The local socket lives beside the block in the per-user runtime folder.
    QString serverPath() const;
    void startPrimary(bool reset);
    void connectToPrimary(int msecs, char type);
    // True while some copy runs the server; a flag left behind by a primary that
    // died is not believed.
    bool primaryAlive() const;

    platform::SharedSegment *memory = nullptr;
    SingleApplication *q_ptr;
    QLocalSocket *socket = nullptr;
    QLocalServer *server = nullptr;
    quint32 instanceNumber = 0;
    QString blockServerName;
    int options = 0;

public slots:
    void slotConnectionEstablished();
    void slotDataAvailable(QLocalSocket *socket, uint instanceId);
    void slotClientConnectionClosed(QLocalSocket *socket, uint instanceId);
};
