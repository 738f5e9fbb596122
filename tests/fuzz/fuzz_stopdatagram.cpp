// libFuzzer target: arbitrary datagrams to the stop-request listener.
#include "shell/localcommunication/localconmunicationreceiver.h"
#include "shell/logging/qslog.h"

#include <QHostAddress>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The static runs its lambda once, on the first input, so later inputs skip the logging setup.
    static bool quiet = [] {
        QsLogging::Logger::instance().setLoggingLevel(QsLogging::OffLevel);
        qputenv("QT_LOGGING_RULES", "*.debug=false");
        return true;
    }();
    Q_UNUSED(quiet);
    LocalConmunicationReceiver receiver;
    // QByteArray takes its own copy of the fuzzer's bytes, and its length is an int.
    receiver.processDatagram(QByteArray(reinterpret_cast<const char *>(data), int(size)),
                             QHostAddress::LocalHost);
    return 0;
}
