#pragma once
// The camera control channel to a receiver (TCP 8600): checks whether the
// receiver offers its camera, starts and stops its camera and microphone and
// restarts them on request or after a lost connection.

#include "shell/desktop_thread.h"

#include <QAtomicInt>
#include <QString>

class QTcpSocket;

class CamereProMonitor : public desktop_thread {
    Q_OBJECT
public:
    explicit CamereProMonitor(const QString &address);
    ~CamereProMonitor() override;

    void setCameraSwitch(bool pending, bool start);
    void setCameraRestart(bool pending, bool start);
    static quint16 port() { return 8600; }

signals:
    void report_connected_signal();
    void report_disconnect_signal();
    void report_camera_support_signal(bool support);

protected:
    void run() override;

private:
    // Writes the command, waits up to 2000 ms for a reply; empty when none.
    QByteArray sendCommand(const QByteArray &command, const char *sendText, const char *resultText, bool *replied);
    void sendPair(bool start, bool restart);
    void availabilityPoll(bool first);

    QTcpSocket *socket = nullptr;
    QString address;
    QAtomicInt switchRequest{0};  // bit 0 pending, bit 1 start
    QAtomicInt restartRequest{0};
    bool firstCheckPending = true;
    bool available = false;
    bool reconnect = false;
    int connectFailures = 0;
    bool cameraStarted = false;
};
