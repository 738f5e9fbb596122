#pragma once
#include "connect/port8121request.h"
#include "shell/desktop_thread.h"

#include <QByteArray>
#include <QString>

// Keep-alive on port 8121 for receivers without the JSON control channel: once a second
// the client names itself, and any bytes back count as a sign of life. Reports
// 0 connecting, 1 connected, 2 lost, 3 not connected.
class desktop_connect_manager_old : public desktop_thread
{
    Q_OBJECT
public:
    static constexpr int DefaultPort = Port8121Request::Port;
    static constexpr int ConnectWaitMs = 4000;
    static constexpr int ReadWaitMs = 1000;
    static constexpr int KeepAliveSpacingMs = 1000;
    static constexpr int MissLimit = 10;
    // What Qt holds of the receiver's replies between two reads (all are dropped).
    static constexpr qint64 ReadBufferBytes = 4096;

    explicit desktop_connect_manager_old(const QString &ip, int port = DefaultPort);
    ~desktop_connect_manager_old() override;

signals:
    void report_status_signal(int code);

protected:
    void run() override;

private:
    const QString ip;
    const QString m_unused;
    const int port;
};
