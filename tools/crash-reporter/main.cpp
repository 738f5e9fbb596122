// Started by a crashed client: posts its crash report and starts it again.
#include "shell/crash/crashreporter.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return CrashReporter::run(app.arguments().mid(1));
}
