// Small program built like the client's start-up: the first copy serves the
// instance channel and prints what it receives; a later copy passes its command
// line on and exits with -1. With SI_STAY set a later copy stays running instead.
#include "shell/common.h"
#include "shell/single_instance/instancelock.h"
#include "shell/single_instance/singleapplication.h"

#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    SingleApplication app(argc, argv, true, SingleApplication::UserOnly, 100);

    QByteArray message = "startArg";
    bool anyAddress = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromUtf8(argv[i]);
        message += "&&" + arg.toUtf8();
        anyAddress = anyAddress || isIpAddress(arg);
    }

    if (createInstanceLock("com.vornix.pc") == -1) {
        std::printf("SECONDARY %u primary=%d\n", app.instanceId(), app.isPrimary() ? 1 : 0);
        std::fflush(stdout);
        if (qEnvironmentVariableIsSet("SI_STAY"))
            return app.exec();
        app.sendMessage(anyAddress ? message : QByteArray("restore"), 100);
        return -1;
    }

    QObject::connect(&app, &SingleApplication::receivedMessage, [](uint id, const QByteArray &m) {
        std::printf("MSG %u %s\n", id, m.constData());
        std::fflush(stdout);
    });
    std::printf("PRIMARY %u primary=%d\n", app.instanceId(), app.isPrimary() ? 1 : 0);
    std::fflush(stdout);
    return app.exec();
}
