#pragma once
// TCP 8121: the receiver's text command protocol. Requests are a command
// line and a known number of argument lines, each ended by CR LF; empty lines
// between requests are skipped, so the forms with and without a closing empty
// line both parse.

#include "receiver_sim/tcpchannelserver.h"

namespace receiversim {

class CommandServer : public TcpChannelServer {
    Q_OBJECT
public:
    explicit CommandServer(ReceiverSim *sim, QObject *parent = nullptr);

    // Number of argument lines of a known command, -1 for an unknown one.
    static int argumentLines(const QByteArray &command);

protected:
    bool consume(Conn &c, QString &error) override;

private:
    void handle(Conn &c, const QString &name, const QStringList &args, const QByteArray &raw);
    void replyLater(Conn &c, const QString &name, const QByteArray &out, int delayMs);
    QByteArray defaultReply(const QString &name, const QStringList &args) const;
};

} // namespace receiversim
