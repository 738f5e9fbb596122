#pragma once
#include "connect/messengercmdcode.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

class SocketOwner;

// Intervals of the control channel; tests shorten them.
struct MessengerTiming
{
    int connectTimeoutMs = 9000;
    int heartbeatMs = 1000;
    int clientInfoResendMs = 3000; // resent after this and after twice this
    int reconnectIntervalMs = 1000;
};

// The line-based JSON control channel with a receiver: introduces the client, keeps the
// channel alive with a heartbeat, sends the client's requests and answers, and turns
// the receiver's reports into codes for the main window (signalCmd, MessengerCmdCode).
//
// Lives in the GUI thread; the receiver's lines are parsed on the socket's worker
// thread, so the codes reach queued receivers from there.
class Messenger : public QObject
{
    Q_OBJECT
public:
    // port 0 takes the control port from the port table.
    explicit Messenger(const QString &ip, int port = 0, const MessengerTiming &timing = MessengerTiming(),
                       QObject *parent = nullptr);
    ~Messenger() override;

    // Serialised form of a message: keys ascending, indented layout with the line feeds
    // removed (the socket adds the one that ends the line).
    static QByteArray serialize(const QJsonObject &message);

    int missLimit() const { return m_missLimit.loadAcquire(); }
    int port() const;

signals:
    void signalCmd(short code, QString text);
    void signalCmd(short code, short value);
    void signalCmd(short code);
    void send(QByteArray data);
    void signalConnect(QString ip);
    void disconnectServer();
    void connectFailed();
    void signalStartHeartbeat();

public slots:
    void dealStateMessage(QString cmd);
    void connectTimeout();
    void sendHeartbeat();
    void sendRequestCast();
    void sendDisconnect();
    void slotConnectFailed();
    void sendStopCast();
    void startHeartbeatTimer();
    void senCancelRequestMsg();
    void sendInviteCastTimeoutMsg();
    void sendInviteCastAllowMsg();
    void sendInviteCastDenyMsg();
    void sendRequestTVMirrorMsg();
    void sendRequestFullScreenMsg();
    void sendCancelFullScreenMsg();
    void dealDisconnect();
    void senClientInfor();
    void sendReplyInfor();
    void sendReplyShareFile(int sate);
    void sendShareFileState(int sate);
    void addTimeOutCount();
    void pause();
    void resume();
    void slotSocketConnect();
    void disableMirrorControlSecends();

private:
    enum LastValue { CastMode, MirrorControl, MirrorMode, HardCodeState, IsProVersion, MultiScreen, CastState,
                     LastValueCount };

    void sendMessage(const QJsonObject &message);
    void sendInviteAnswer(int answer);
    void handleObject(const QJsonObject &object);
    void report(MessengerCmdCode code) { emit signalCmd(short(code)); }
    void report(MessengerCmdCode code, short value) { emit signalCmd(short(code), value); }
    void report(MessengerCmdCode code, const QString &text) { emit signalCmd(short(code), text); }
    void reportOnChange(LastValue slot, MessengerCmdCode code, short value);
    QJsonObject clientInfo(const QString &name) const;

    const MessengerTiming m_timing;
    const QString m_peer; // the receiver, for the rate of its lines in the log
    SocketOwner *m_socketOwner = nullptr;
    QTimer m_heartbeatTimer;
    QTimer m_connectTimer;

    QJsonObject m_clientInfoMsg;
    QJsonObject m_requestCastMsg;
    QJsonObject m_requestFullScreenMsg;
    QJsonObject m_requestTvMirrorMsg;
    QJsonObject m_stopCastMsg;
    QJsonObject m_cancelRequestMsg;
    QJsonObject m_exitFullScreenMsg;
    QJsonObject m_inviteAnswerMsg;
    QJsonObject m_disconnectMsg;
    QJsonObject m_replyInfoMsg;

    // Shared between the GUI thread and the socket's worker thread.
    QAtomicInt m_heartbeatNumber{0};
    QAtomicInt m_missCount{0};
    QAtomicInt m_missLimit{10};
    QAtomicInt m_paused{0};
    QAtomicInt m_firstReplyHandled{0};
    QAtomicInt m_clientInfoAnswered{0};
    QAtomicInt m_mirrorControlSkip{0};
    QAtomicInt m_lastValues[LastValueCount];
    QMutex m_nameMutex;
    QString m_lastDeviceName;
};
