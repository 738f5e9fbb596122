/*
 * libFuzzer target: one HttpRequest reads the input from a memory buffer in two pieces, until
 * complete or aborted.
 */
#include "shell/httprequest.h"
#include "shell/logging/qslog.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QsLogging::Logger::instance().setLoggingLevel(QsLogging::OffLevel);
    // The first byte picks a split point, so segment boundaries are fuzzed too.
    if (size < 1)
        return 0;
    const QByteArray all(reinterpret_cast<const char *>(data + 1), int(size - 1));
    // The + 1 lets the cut reach the end: 4 bytes and a first byte of 9 give 4.
    const int cut = all.isEmpty() ? 0 : data[0] % (all.size() + 1);
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    HttpRequest r;
    for (const QByteArray &piece : {all.left(cut), all.mid(cut)}) {
        // Reads and writes share one position, so appending must restore where the parser stopped.
        const qint64 pos = buf.pos();
        buf.seek(buf.size());
        buf.write(piece);
        buf.seek(pos);
        while (buf.bytesAvailable() > 0 && r.getStatus() != HttpRequest::complete
               && r.getStatus() != HttpRequest::abort)
            r.readFromSocket(&buf);
    }
    (void)r.getBody();
    return 0;
}
