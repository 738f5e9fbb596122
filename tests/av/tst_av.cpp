// The media layer: packet copies, the bounded queue's put/take rules, H.264
// decoding of an x264 clip, conversions, and the frame widget's paint.

#include "av/blockingqueue.h"
#include "av/framewidget.h"
#include "av/packet.h"
#include "av/videodecoder.h"
#include "av/videoframe.h"

#include "receiver_sim/pushingsender.h"

#include "channels/logcapture.h"
#include "shell/logging/qtmessages.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <QApplication>
#include <QAtomicInt>
#include <QtTest>
#include <QTemporaryFile>
#include <QThread>

#include <thread>

#include <unistd.h>

using av::BlockingQueue;
using av::Packet;

namespace {

// Luma of the simulator's clip: (x + y + 8 f) & 0xff, lossy after x264.
int clipLuma(int x, int y, int f) { return (x + y + f * 8) & 0xff; }

int decodeAll(av::VideoDecoder &d, const receiversim::H264Clip &clip, av::VideoFrame *last)
{
    int pictures = 0;
    if (d.decode(Packet::fromData(clip.config.constData(), clip.config.size())))
        ++pictures;
    for (const QByteArray &f : clip.frames)
        if (d.decode(Packet::fromData(f.constData(), f.size()))) {
            ++pictures;
            *last = d.frame();
        }
    return pictures;
}

// The log lines written while it lives (Qt's messages among them, as in the client),
// and what the process printed on standard error meanwhile.
class LogAndStderr
{
public:
    LogAndStderr()
    {
        QsLogging::installQtMessageHandler();
        QsLogging::logEarlyQtMessages();
        m_file.open();
        fflush(stderr);
        m_saved = dup(2);
        dup2(m_file.handle(), 2);
    }
    ~LogAndStderr()
    {
        printed();
        qInstallMessageHandler(nullptr);
    }
    QStringList lines(const QString &text) const
    {
        QStringList out;
        for (const QString &line : m_log.lines())
            if (line.contains(text))
                out << line;
        return out;
    }
    // Standard error from the start; it is the terminal's again after this.
    QByteArray printed()
    {
        if (m_saved >= 0) {
            fflush(stderr);
            dup2(m_saved, 2);
            close(m_saved);
            m_saved = -1;
        }
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    LogCapture m_log;
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

class TstAv : public QObject {
    Q_OBJECT
private slots:
    void packetCopiesPayload()
    {
        QByteArray src("abcdef");
        Packet p = Packet::fromData(src.constData(), src.size());
        src[0] = 'X';
        QVERIFY(p.isValid());
        QCOMPARE(p.data(), QByteArray("abcdef"));
        QVERIFY(!Packet().isValid());
        QVERIFY(Packet::fromData(nullptr, 0).isValid());
        QCOMPARE(Packet::fromData(nullptr, 0).size(), 0);
    }

    void takeFromEmptyReturnsInvalidAfterWait()
    {
        BlockingQueue<Packet> q(5);
        QElapsedTimer t;
        t.start();
        QVERIFY(!q.take(50).isValid());
        QVERIFY(t.elapsed() >= 40);
    }

    void fifoOrderAndClear()
    {
        BlockingQueue<Packet> q(5);
        for (int i = 0; i < 3; ++i)
            q.put(Packet::fromData(QByteArray::number(i).constData(), 1));
        QCOMPARE(q.take().data(), QByteArray("0"));
        q.clear();
        QCOMPARE(q.size(), 0);
        q.put(Packet::fromData("z", 1));
        QCOMPARE(q.take().data(), QByteArray("z"));
    }

    // A producer that finds five queued waits until the consumer took them
    // all (threshold 0), then appends.
    void producerBlocksUntilQueueEmptied()
    {
        BlockingQueue<Packet> q(5);
        for (int i = 0; i < 5; ++i)
            q.put(Packet::fromData(QByteArray::number(i).constData(), 1));
        QAtomicInt putDone(0);
        std::thread producer([&] {
            q.put(Packet::fromData("6", 1));
            putDone.storeRelease(1);
        });
        QTRY_COMPARE(q.blockedPuts(), 1);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(q.take().data(), QByteArray::number(i));
            QTest::qWait(20);
            QCOMPARE(putDone.loadAcquire(), 0); // still waiting: queue not empty
        }
        QCOMPARE(q.take().data(), QByteArray("4"));
        QTRY_COMPARE(putDone.loadAcquire(), 1);
        producer.join();
        QCOMPARE(q.size(), 1);
        QCOMPARE(q.take().data(), QByteArray("6"));
    }

    void decodesClipWithConfigAsExtradata_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<bool>("extradata");
        QTest::newRow("320x240 extradata") << 320 << 240 << true;
        QTest::newRow("640x360 in-band") << 640 << 360 << false;
        QTest::newRow("240x320 portrait") << 240 << 320 << true;
    }
    void decodesClipWithConfigAsExtradata()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(bool, extradata);
        const receiversim::H264Clip clip = receiversim::encodeH264Clip(w, h, 6);
        QVERIFY(!clip.config.isEmpty());
        QCOMPARE(clip.frames.size(), 6);
        av::VideoDecoder d;
        av::DecoderSettings s;
        if (extradata)
            s.extradata = clip.config;
        QVERIFY(d.open(s));
        av::VideoFrame last;
        QCOMPARE(decodeAll(d, clip, &last), 6);
        QCOMPARE(last.size(), QSize(w, h));
        QCOMPARE(last.pixelFormat(), av::VideoFrame::Format_YUV420P);
        // Last frame is f = 5; compare a few luma samples away from the wrap.
        const uchar *y = last.constBits(0);
        for (const QPoint &pt : {QPoint(10, 10), QPoint(60, 30), QPoint(100, 50)})
            QVERIFY2(qAbs(int(y[pt.y() * last.bytesPerLine(0) + pt.x()]) - clipLuma(pt.x(), pt.y(), 5)) <= 12,
                     qPrintable(QStringLiteral("luma at %1,%2").arg(pt.x()).arg(pt.y())));
    }

    void garbageDecodesToNothing()
    {
        av::VideoDecoder d;
        QVERIFY(!d.decode(Packet::fromData("x", 1))); // not open
        QVERIFY(d.open(av::DecoderSettings()));
        QByteArray junk(4096, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 131) ^ 0x5a);
        QVERIFY(!d.decode(Packet::fromData(junk.constData(), junk.size())));
        QVERIFY(!d.decode(Packet()));
        QVERIFY(!d.frame().isValid());
    }

    // FFmpeg's messages are the client's log lines at their level, from any thread,
    // whole when they come in pieces; none is printed past the logger.
    void ffmpegMessagesGoToTheLog_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("logged"); // the log line's level; empty: left out
        QTest::newRow("fatal") << AV_LOG_FATAL << "ERROR";
        QTest::newRow("error") << AV_LOG_ERROR << "ERROR";
        QTest::newRow("warning") << AV_LOG_WARNING << "WARN";
        QTest::newRow("info") << AV_LOG_INFO << "DEBUG";
        QTest::newRow("verbose") << AV_LOG_VERBOSE << "DEBUG";
        QTest::newRow("debug") << AV_LOG_DEBUG << QString();
    }
    void ffmpegMessagesGoToTheLog()
    {
        QFETCH(int, level);
        QFETCH(QString, logged);
        av::VideoDecoder d;
        QVERIFY(d.open(av::DecoderSettings())); // the media libraries are in use
        LogAndStderr log;
        const QByteArray text = "pc-test message at " + QByteArray::number(level);
        std::thread([&] {
            av_log(nullptr, level, "%s,", text.constData());
            av_log(nullptr, level, " the rest\n");
        }).join();
        const QByteArray printed = log.printed();
        QVERIFY2(!printed.contains("pc-test message"), printed.constData());
        const QStringList lines = log.lines(QString::fromLatin1(text));
        QCOMPARE(lines.size(), logged.isEmpty() ? 0 : 1);
        if (!logged.isEmpty()) {
            QCOMPARE(lines[0].left(5).trimmed(), logged);
            // Named by its category (by its source file where Qt keeps message positions).
            QVERIFY2(lines[0].contains(QLatin1String("palvento.ffmpeg"))
                         || lines[0].contains(QLatin1String("src/av/medialibraries.cpp")),
                     qPrintable(lines[0]));
            QVERIFY2(lines[0].trimmed().endsWith(QString::fromLatin1(text) + ", the rest"), qPrintable(lines[0]));
        }
    }

    // The decoder's own complaint about a stream it cannot split ("[h264 @ ...]") is
    // an error line of the log, not a line on the terminal.
    void decoderErrorsGoToTheLog()
    {
        av::VideoDecoder d;
        QVERIFY(d.open(av::DecoderSettings()));
        LogAndStderr log;
        QByteArray junk(4096, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 131) ^ 0x5a);
        QVERIFY(!d.decode(Packet::fromData(junk.constData(), junk.size())));
        const QByteArray printed = log.printed();
        QVERIFY2(!printed.contains("h264"), printed.constData());
        const QStringList lines = log.lines(QStringLiteral("[h264 @ "));
        QVERIFY(!lines.isEmpty());
        for (const QString &line : lines)
            QVERIFY2(line.startsWith(QLatin1String("ERROR ")), qPrintable(line));
    }

    void conversions()
    {
        const receiversim::H264Clip clip = receiversim::encodeH264Clip(320, 240, 2);
        av::VideoDecoder d;
        av::DecoderSettings s;
        s.extradata = clip.config;
        QVERIFY(d.open(s));
        av::VideoFrame last;
        QCOMPARE(decodeAll(d, clip, &last), 2);

        const av::VideoFrame small = last.toYUV420P(QSize(160, 120));
        QCOMPARE(small.size(), QSize(160, 120));
        QCOMPARE(small.pixelFormat(), av::VideoFrame::Format_YUV420P);
        // Halved: the sample at (20,20) comes from about (40,40) of the source.
        QVERIFY(qAbs(int(small.constBits(0)[20 * small.bytesPerLine(0) + 20]) - clipLuma(41, 41, 1)) <= 14);
        QVERIFY(!last.toYUV420P(QSize(0, 10)).isValid());

        const QImage img = last.toImage(QSize(320, 240));
        QCOMPARE(img.size(), QSize(320, 240));
        QCOMPARE(img.format(), QImage::Format_RGB32);
        // Grey: equal channels; video range Y to full range.
        const QRgb px = img.pixel(60, 30);
        QVERIFY(qAbs(qRed(px) - qGreen(px)) <= 6 && qAbs(qBlue(px) - qGreen(px)) <= 6);
        const int expected = qBound(0, int((clipLuma(60, 30, 1) - 16) * 255 / 219.0), 255);
        QVERIFY2(qAbs(qGreen(px) - expected) <= 16, qPrintable(QString::number(qGreen(px))));
        QCOMPARE(qAlpha(px), 255);
        QVERIFY(av::VideoFrame().toImage(QSize(10, 10)).isNull());
    }

    // Formats other than 4:2:0 go through swscale; its unscaled converters work
    // in blocks of 8 pixels, and on widths that are no multiple of 8 the last
    // columns must still be converted.
    void sameSizeSwscaleConversion_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("width");
        QTest::newRow("4:2:2 1366") << int(AV_PIX_FMT_YUV422P) << 1366;
        QTest::newRow("4:2:2 1002") << int(AV_PIX_FMT_YUV422P) << 1002;
        QTest::newRow("4:2:0 alpha 1362") << int(AV_PIX_FMT_YUVA420P) << 1362;
        QTest::newRow("4:2:0 alpha 30") << int(AV_PIX_FMT_YUVA420P) << 30;
        QTest::newRow("4:2:2 1920") << int(AV_PIX_FMT_YUV422P) << 1920;
    }
    void sameSizeSwscaleConversion()
    {
        QFETCH(int, format);
        QFETCH(int, width);
        const int height = 18;
        AVFrame *f = av_frame_alloc();
        QVERIFY(f);
        f->format = format;
        f->width = width;
        f->height = height;
        QCOMPARE(av_frame_get_buffer(f, 0), 0);
        for (int p = 0; p < 4 && f->data[p]; ++p) {
            const int rows = p == 0 || p == 3 || format == AV_PIX_FMT_YUV422P ? height : height / 2;
            // Luma 180, neutral chroma, opaque.
            memset(f->data[p], p == 0 ? 180 : p == 3 ? 255 : 128, size_t(f->linesize[p]) * size_t(rows));
        }
        const av::VideoFrame frame = av::VideoFrame::fromAVFrame(f);
        av_frame_free(&f);
        const QImage img = frame.toImage(QSize(width, height));
        QCOMPARE(img.size(), QSize(width, height));
        const int expected = (180 - 16) * 255 / 219; // 190
        int wrong = 0;
        QString first;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const QRgb px = img.pixel(x, y);
                if (qAbs(qGreen(px) - expected) > 3 || qAbs(qRed(px) - expected) > 3 || qAbs(qBlue(px) - expected) > 3) {
                    if (!wrong++)
                        first = QStringLiteral("(%1,%2) = %3").arg(x).arg(y).arg(px, 8, 16);
                }
            }
        QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 pixels wrong, first %2").arg(wrong).arg(first)));
    }

    void frameWidgetPaintsFromAnotherThread()
    {
        av::FrameWidget w;
        w.resize(200, 100);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(w.targetSize(), QSize(200, 100));
        QImage img(200, 100, QImage::Format_RGB32);
        img.fill(qRgb(200, 40, 10));
        for (int x = 100; x < 200; ++x)
            for (int y = 0; y < 100; ++y)
                img.setPixel(x, y, qRgb(10, 40, 220));
        QSignalSpy painted(&w, &av::FrameWidget::framePainted);
        std::thread t([&] { w.receive(img); });
        t.join();
        QTRY_VERIFY(painted.count() >= 1);
        const QImage grab = w.grab().toImage();
        QCOMPARE(QColor(grab.pixel(20, 50)).rgb(), qRgb(200, 40, 10));
        QCOMPARE(QColor(grab.pixel(180, 50)).rgb(), qRgb(10, 40, 220));
        QVERIFY(w.paintedFrames() >= 1);
    }
};

QTEST_MAIN(TstAv)
#include "tst_av.moc"
