// Cost of reading one casting-session reply with the incremental parser.
#include "shell/httprequest.h"

#include <QBuffer>

#include <benchmark/benchmark.h>

static void BM_ParseSetupReply(benchmark::State &state)
{
    const QByteArray body(int(state.range(0)), 'p');
    // Content-Length is taken from the body itself, so header and payload agree at each size.
    const QByteArray msg = "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Type: application/x-apple-binary-plist\r\n"
                           "Content-Length: "
                           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    for (auto _ : state) {
        // Reading uses up the buffer, so each pass needs a new one and a new parser; their set-up
        // is timed too.
        QBuffer buf;
        buf.setData(msg);
        buf.open(QIODevice::ReadOnly);
        HttpRequest r;
        // Running out of bytes also ends the loop, even if neither final status was reached.
        while (buf.bytesAvailable() > 0 && r.getStatus() != HttpRequest::complete
               && r.getStatus() != HttpRequest::abort)
            r.readFromSocket(&buf);
        benchmark::DoNotOptimize(r.getBody());
    }
    // Bytes include the headers: a 64-byte body makes a 160-byte message.
    state.SetBytesProcessed(int64_t(state.iterations()) * msg.size());
}
BENCHMARK(BM_ParseSetupReply)->Arg(64)->Arg(1024)->Arg(15000);

BENCHMARK_MAIN();
