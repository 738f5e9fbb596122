#pragma once
#include <QAtomicInt>
#include <QString>
#include <QThread>

class QTcpSocket;

// Watches the receiver's mirroring-state port during a casting session. The flag starts
// at 1 and drops to 0 for good once the receiver says "STOP_MIRROR" (its user ended the
// casting). The connection is made once, never retried.
class MirrorStateManager : public QThread
{
    Q_OBJECT
public:
    // What the socket holds between two reads, and what of one piece is logged.
    static constexpr qint64 ReadBufferBytes = 4096;
    static constexpr int LoggedBytes = 256;
    // port 0 takes the mirroring-state port from the port table (read here, before the
    // thread starts).
    explicit MirrorStateManager(const QString &ip, int port = 0);
    ~MirrorStateManager() override;

    // 1 while mirroring, 0 after the stop notice; readable from any thread.
    int mirroring() const { return m_mirroring.loadAcquire(); }
    int port() const { return m_port; }

signals:
    void SignalStateMessag(QString text);

public slots:
    void getMessage();
    void dealStateMessage(QString cmd);

protected:
    void run() override;

private:
    QAtomicInt m_mirroring{1};
    QTcpSocket *m_socket = nullptr; // listener thread only
    const QString m_ip;
    const int m_port;
    QString m_tail; // end of the previous chunk, so that a notice cut in two is still seen
};
