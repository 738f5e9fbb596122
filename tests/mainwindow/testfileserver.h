#pragma once
// A small HTTP file server for the download tests: HEAD and GET of one file,
// byte ranges (or not), a transfer cut off after some bytes, a pause and a stall.
// It listens on the address it is given in the network namespace of the
// thread that makes it.
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class TestFileServer : public QObject
{
    Q_OBJECT
public:
    enum Mode { Ranged, IgnoresRange, Always206 };
    struct Request
    {
        QByteArray method;
        QByteArray range;
    };

    TestFileServer(const QByteArray &content, Mode mode, const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const { return mServer.serverPort(); }
    // The next GET sends only this many body bytes, then the connection drops.
    void cutNextGetAfter(int bytes) { mCutAfter = bytes; }
    // Every GET sends the file up to its middle and then nothing more (a range
    // from the middle gets no byte).
    void setStall(bool stall) { mStall = stall; }
    // The next GET stops at this byte of the file for ms milliseconds, then goes on.
    void pauseNextGetAt(int byte, int ms)
    {
        mPauseAt = byte;
        mPauseMs = ms;
    }
    QList<Request> requests() const { return mRequests; }

private:
    void onConnection();
    void onRead(QTcpSocket *s);
    void answer(QTcpSocket *s, const QByteArray &head);

    QTcpServer mServer;
    QByteArray mContent;
    Mode mMode;
    int mCutAfter = 0;
    bool mStall = false;
    int mPauseAt = -1;
    int mPauseMs = 0;
    QList<Request> mRequests;
    QHash<QTcpSocket *, QByteArray> mBuffers;
};
