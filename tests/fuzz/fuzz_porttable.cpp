/*
 * libFuzzer target: raw bytes go to the shared port tool's pausePortJson, then resetPorts runs
 * before the next input.
 */
#include "shell/logging/qslog.h"
#include "shell/socketporttool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QsLogging::Logger::instance().setLoggingLevel(QsLogging::OffLevel);
    socketPortTool::getInstance()->pausePortJson(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    socketPortTool::getInstance()->resetPorts();
    return 0;
}
