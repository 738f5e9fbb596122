// Test helper: holds TCP ports like the family's receiver software and ends when
// its stop message arrives. Arguments: stop-port [--ignore-stop] port...
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <cstdio>

// Listens on the loopback address at each given port and at the stop port, then runs until the
// exact stop message arrives, unless told to ignore it. Exit codes: 2 without arguments, 3 or 4
// when a port or the stop port cannot be opened.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    const quint16 stopPort = quint16(args.takeFirst().toUInt());
    const bool ignoreStop = args.removeAll(QStringLiteral("--ignore-stop")) > 0;
    if (ignoreStop)
        std::signal(SIGTERM, SIG_IGN);
    QList<QTcpServer *> servers;
    for (const QString &a : args) {
        auto *s = new QTcpServer(&app);
        if (!s->listen(QHostAddress::LocalHost, quint16(a.toUInt())))
            return 3;
        servers.append(s);
    }
    QTcpServer stop;
    if (!stop.listen(QHostAddress::LocalHost, stopPort))
        return 4;
    QObject::connect(&stop, &QTcpServer::newConnection, [&] {
        QTcpSocket *c = stop.nextPendingConnection();
        QObject::connect(c, &QTcpSocket::readyRead, [&, c] {
            // Static, so the bytes add up over several reads, since TCP may split the message.
            static QByteArray got;
            got += c->readAll();
            if (got == "{\"stopRunning\":\"N\"}" && !ignoreStop)
                app.quit();
        });
    });
    // Flushed once everything listens, so a waiting parent process sees it at once.
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
