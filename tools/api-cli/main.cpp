// api-cli: sends one JSON line to the client's local control API on 127.0.0.1
// and prints every reply line that arrives within the wait.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QHostAddress>
#include <QTcpSocket>

#include <cstdio>

// Checks the arguments, connects over TCP, writes the JSON as a newline-ended line, then prints
// replies until the time is up, enough have come or the connection drops. It blocks in the
// socket's waitFor calls, so no event loop is started. The exit status is 2 for a wrong port,
// argument count or JSON, 1 for a failed connection, and 0 even when no reply came.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Sends one command to the local control API, e.g.\n"
                       "  api-cli --port 8130 '{\"getDeviceList\":1}'"));
    parser.addHelpOption();
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("The API's port (settings.ini /api/port)."),
                            QStringLiteral("port"));
    QCommandLineOption wait(QStringLiteral("wait"), QStringLiteral("Milliseconds to read replies (default 3000)."),
                            QStringLiteral("ms"), QStringLiteral("3000"));
    QCommandLineOption count(QStringLiteral("count"), QStringLiteral("Stop after this many replies (default: wait)."),
                             QStringLiteral("n"), QStringLiteral("0"));
    parser.addOption(port);
    parser.addOption(wait);
    parser.addOption(count);
    parser.addPositionalArgument(QStringLiteral("json"), QStringLiteral("One JSON object: the command line."));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    bool portOk = false;
    const int portValue = parser.value(port).toInt(&portOk);
    // A missing --port gives an empty string, which toInt reports through portOk. showHelp ends
    // the process, so below here the port fits in quint16.
    if (args.size() != 1 || !portOk || portValue <= 0 || portValue > 65535)
        parser.showHelp(2);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(args.first().toUtf8(), &error);
    if (!doc.isObject()) {
        std::fprintf(stderr, "api-cli: not a JSON object: %s\n", qPrintable(error.errorString()));
        return 2;
    }

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(portValue));
    if (!socket.waitForConnected(3000)) {
        std::fprintf(stderr, "api-cli: cannot connect to 127.0.0.1:%d: %s\n", portValue,
                     qPrintable(socket.errorString()));
        return 1;
    }
    // Compact output has no line breaks, so the added newline is the only one and ends the
    // command.
    socket.write(doc.toJson(QJsonDocument::Compact) + '\n');
    socket.flush();

    const int total = parser.value(wait).toInt();
    const int wanted = parser.value(count).toInt();
    int replies = 0;
    QByteArray pending;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < total && socket.state() == QAbstractSocket::ConnectedState) {
        // The time left can fall to 0 or below after the loop test, and -1 would mean no time
        // limit, so at least 1 ms is passed.
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, total - timer.elapsed()))))
            continue;
        pending += socket.readAll();
        int end;
        // One read may hold several lines or part of one; an unfinished tail stays in pending for
        // the next read.
        while ((end = pending.indexOf('\n')) >= 0) {
            std::printf("%s\n", pending.left(end).constData());
            std::fflush(stdout);
            pending.remove(0, end + 1);
            if (wanted > 0 && ++replies >= wanted)
                return 0;
        }
    }
    return 0;
}
