// The media layer: packet copies, the bounded queue's put/take rules, H.264
// decoding of an x264 clip, conversions, and the frame widget's paint.

#include "av/blockingqueue.h"
#include "av/framewidget.h"
#include "av/packet.h"
#include "av/videodecoder.h"
#include "av/videoframe.h"

#include "receiver_sim/pushingsender.h"

#include "shell/logging/qtmessages.h"
#include "support/logcapture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <QApplication>
#include <QScreen>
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


// A 4:2:0 picture of four quadrants (red, green, blue, grey: Y, U, V below), split
// at even coordinates so that every chroma sample lies in one quadrant; rows
// aligned to align bytes (wider than the picture where the width is no multiple).
struct Quadrant
{
    int y, u, v;
};
const Quadrant kQuadrants[4] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {180, 128, 128}};

QPoint quadrantSplit(const QSize &size) { return QPoint((size.width() / 2) & ~1, (size.height() / 2) & ~1); }

int quadrantAt(const QSize &size, int x, int y)
{
    const QPoint split = quadrantSplit(size);
    return (x >= split.x() ? 1 : 0) + (y >= split.y() ? 2 : 0);
}

// Its colour by BT.601 at video range.
QRgb quadrantRgb(int q)
{
    const double y = 1.164 * (kQuadrants[q].y - 16), u = kQuadrants[q].u - 128, v = kQuadrants[q].v - 128;
    const auto c = [](double x) { return qBound(0, int(x + 0.5), 255); };
    return qRgb(c(y + 1.596 * v), c(y - 0.813 * v - 0.391 * u), c(y + 2.018 * u));
}

av::VideoFrame quadrantPicture(const QSize &size, int align)
{
    AVFrame *f = av_frame_alloc();
    if (!f)
        return av::VideoFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = size.width();
    f->height = size.height();
    if (av_frame_get_buffer(f, align) < 0) {
        av_frame_free(&f);
        return av::VideoFrame();
    }
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            f->data[0][y * f->linesize[0] + x] = uchar(kQuadrants[quadrantAt(size, x, y)].y);
    for (int y = 0; y < (size.height() + 1) / 2; ++y)
        for (int x = 0; x < (size.width() + 1) / 2; ++x) {
            const int q = quadrantAt(size, 2 * x, 2 * y);
            f->data[1][y * f->linesize[1] + x] = uchar(kQuadrants[q].u);
            f->data[2][y * f->linesize[2] + x] = uchar(kQuadrants[q].v);
        }
    const av::VideoFrame picture = av::VideoFrame::fromAVFrame(f);
    av_frame_free(&f);
    return picture;
}

bool closeRgb(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Every pixel of what the X server shows of window, against the quadrant picture
// scaled to view (its place in the window), cover (a widget's place there, of
// colour coverColour) and the window's background around the view. Empty when right,
// else the first wrong pixel and how many. A scaled picture is checked away from
// the quadrants' edges, where the scaler blends them.
QString checkShown(QWidget &window, const QRect &view, const QSize &picture, const QRect &cover, QRgb coverColour,
                   QRgb background)
{
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != window.size())
        return QStringLiteral("grabbed %1x%2").arg(shown.width()).arg(shown.height());
    const bool scaled = view.size() != picture;
    const QPoint split = quadrantSplit(picture);
    int wrong = 0;
    QString first;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            QRgb expected = background;
            if (cover.contains(x, y)) {
                expected = coverColour;
            } else if (view.contains(x, y)) {
                const int px = (x - view.x()) * picture.width() / view.width();
                const int py = (y - view.y()) * picture.height() / view.height();
                if (scaled && (qAbs(px - split.x()) < 3 || qAbs(py - split.y()) < 3))
                    continue;
                expected = quadrantRgb(quadrantAt(picture, px, py));
            }
            const QRgb got = shown.pixel(x, y);
            if (!closeRgb(got, expected, scaled ? 10 : 6) && !wrong++)
                first = QStringLiteral("(%1,%2) is %3, expected %4")
                            .arg(x)
                            .arg(y)
                            .arg(got & 0xffffff, 6, 16, QLatin1Char('0'))
                            .arg(expected & 0xffffff, 6, 16, QLatin1Char('0'));
        }
    return wrong ? QStringLiteral("%1 pixels wrong, first %2").arg(wrong).arg(first) : QString();
}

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

    // A stream as the receiving side hands it over: the codec configuration (also the
    // decoder's extradata) as a packet of its own, then the pictures. The decoder's
    // "no frame!" for the first is a debug line of the log, the pictures decode.
    void configurationPacketIsNoError_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("threads on every processor") << 0;
    }
    void configurationPacketIsNoError()
    {
        QFETCH(int, threads);
        const receiversim::H264Clip clip = receiversim::encodeH264Clip(320, 240, 4);
        av::VideoDecoder d;
        av::DecoderSettings s;
        s.extradata = clip.config;
        s.lowDelay = true;
        s.fast = true;
        s.threads = threads;
        QVERIFY(d.open(s));
        LogAndStderr log;
        av::VideoFrame last;
        QCOMPARE(decodeAll(d, clip, &last), 4); // the configuration first, on its own
        QCOMPARE(last.size(), QSize(320, 240));
        QTRY_COMPARE(log.lines(QStringLiteral("no frame!")).size(), 1);
        const QString line = log.lines(QStringLiteral("no frame!")).value(0);
        QVERIFY2(line.startsWith(QLatin1String("DEBUG ")) && line.contains(QLatin1String("[h264 @ ")), qPrintable(line));
        for (const QString &l : log.lines(QStringLiteral("[h264 @ ")))
            QVERIFY2(!l.startsWith(QLatin1String("WARN")) && !l.startsWith(QLatin1String("ERROR")), qPrintable(l));
        const QByteArray printed = log.printed();
        QVERIFY2(!printed.contains("no frame"), printed.constData());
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

    // A decoded picture is scaled to the view and converted by the paint, straight
    // into the window's back buffer where the paint covers the whole view, else into
    // an image that is drawn; either way the window shows the picture's colours at its
    // place, to the pixel, and nothing of it outside the view or over what covers it.
    void framePictureOnScreen_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("align");
        QTest::addColumn<QRect>("view");
        QTest::addColumn<QString>("cover"); // "", "child" (opaque, inside the view) or "sibling" (on top)
        QTest::addColumn<int>("inPlace");   // 1 the paint converts in place, 0 it does not, -1 either
        QTest::newRow("even size at the corner") << QSize(320, 240) << 32 << QRect(0, 0, 320, 240) << "" << 1;
        QTest::newRow("odd size, offset, rows wider than the picture")
            << QSize(333, 197) << 64 << QRect(17, 9, 333, 197) << "" << 1;
        QTest::newRow("odd size, far wider rows") << QSize(101, 77) << 256 << QRect(3, 40, 101, 77) << "" << 1;
        QTest::newRow("an opaque child covers part of it")
            << QSize(320, 240) << 32 << QRect(10, 10, 320, 240) << "child" << 0;
        QTest::newRow("a sibling lies on top of it")
            << QSize(320, 240) << 32 << QRect(10, 10, 320, 240) << "sibling" << -1;
        QTest::newRow("the view larger than the picture: scaled up")
            << QSize(160, 120) << 32 << QRect(5, 5, 320, 240) << "" << 1;
        QTest::newRow("the view smaller than the picture: scaled down, odd sizes")
            << QSize(641, 359) << 64 << QRect(7, 3, 301, 171) << "" << 1;
        QTest::newRow("scaled, an opaque child covers part of it")
            << QSize(640, 480) << 32 << QRect(0, 0, 320, 240) << "child" << 0;
    }
    void framePictureOnScreen()
    {
        QFETCH(QSize, picture);
        QFETCH(int, align);
        QFETCH(QRect, view);
        QFETCH(QString, cover);
        QFETCH(int, inPlace);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("reads back what the X server shows");
        const QRgb background = qRgb(250, 0, 250), coverColour = qRgb(255, 255, 0);
        QWidget window;
        window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        window.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(background));
        window.setPalette(palette);
        window.setGeometry(0, 0, view.right() + 1 + 13, view.bottom() + 1 + 11);
        auto *w = new av::FrameWidget(&window);
        w->setGeometry(view);
        QRect covered;
        if (!cover.isEmpty()) {
            QWidget *top = new QWidget(cover == QLatin1String("child") ? static_cast<QWidget *>(w) : &window);
            QPalette p;
            p.setColor(QPalette::Window, QColor(coverColour));
            top->setPalette(p);
            top->setAutoFillBackground(true);
            const QRect inView(40, 30, 57, 43);
            top->setGeometry(cover == QLatin1String("child") ? inView : inView.translated(view.topLeft()));
            covered = inView.translated(view.topLeft());
            top->raise();
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(w->targetSize(), view.size());

        const av::VideoFrame frame = quadrantPicture(picture, align);
        QVERIFY(frame.isValid());
        QVERIFY(frame.bytesPerLine(0) >= picture.width());
        if (align >= 64)
            QVERIFY(frame.bytesPerLine(0) > picture.width());
        QVERIFY(av::FrameWidget::isSupported(frame.pixelFormat()));
        const qint64 painted = w->paintedFrames(), inPlaceBefore = w->paintsInPlace();
        QSignalSpy paints(w, &av::FrameWidget::framePainted);
        std::thread t([&] { w->receive(frame); });
        t.join();
        QVERIFY(paints.wait(5000) || paints.count() > 0);
        QVERIFY(w->paintedFrames() > painted);
        if (inPlace >= 0)
            QCOMPARE(w->paintsInPlace() > inPlaceBefore, inPlace == 1);
        QString why;
        QTRY_VERIFY2((why = checkShown(window, view, picture, covered, coverColour, background)).isEmpty(),
                     qPrintable(why));
        // What the view shows, as an image, is the picture too.
        const QImage current = w->currentImage();
        QCOMPARE(current.size(), picture);
        QVERIFY(closeRgb(current.pixel(0, 0), quadrantRgb(0), 6));
        QVERIFY(closeRgb(current.pixel(picture.width() - 1, picture.height() - 1), quadrantRgb(3), 6));
    }

    // 32-bit pictures keep their colours and come out opaque at any size.
    void bgraPicturesComeOutOpaque_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("own size") << QSize(37, 21);
        QTest::newRow("scaled") << QSize(74, 11);
    }
    void bgraPicturesComeOutOpaque()
    {
        QFETCH(QSize, size);
        AVFrame *f = av_frame_alloc();
        QVERIFY(f);
        f->format = AV_PIX_FMT_BGRA;
        f->width = 37;
        f->height = 21;
        QCOMPARE(av_frame_get_buffer(f, 32), 0);
        for (int y = 0; y < f->height; ++y)
            for (int x = 0; x < f->width; ++x) {
                uchar *p = f->data[0] + y * f->linesize[0] + x * 4;
                p[0] = 200, p[1] = 100, p[2] = 30, p[3] = 0x40; // B, G, R, A
            }
        const av::VideoFrame frame = av::VideoFrame::fromAVFrame(f);
        av_frame_free(&f);
        QCOMPARE(frame.pixelFormat(), av::VideoFrame::Format_RGB32);
        QImage out(size, QImage::Format_RGB32);
        out.fill(0);
        std::vector<uchar> scratch;
        QVERIFY(frame.toRgb32(out.bits(), out.bytesPerLine(), size, &scratch));
        // The stored words, alpha included (pixel() would report any alpha as opaque);
        // the scaler may round a colour down by a step or two.
        int wrong = 0;
        QString first;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const quint32 v = reinterpret_cast<const quint32 *>(out.constScanLine(y))[x];
                if (qAlpha(v) != 255 || !closeRgb(v, qRgb(30, 100, 200), 3))
                    if (!wrong++)
                        first = QStringLiteral("(%1,%2) %3").arg(x).arg(y).arg(v, 8, 16, QLatin1Char('0'));
            }
        QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 wrong, first %2").arg(wrong).arg(first)));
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
