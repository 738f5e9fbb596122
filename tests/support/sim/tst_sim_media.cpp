// The simulator's casting services, driven by hand-made streams: a session
// with both SETUPs (property lists built here with libplist), frames encoded
// here with libx264 behind hand-written 128-byte headers, AAC-ELD audio
// encoded here with fdk-aac, cursor datagrams and remote input.

#include "simfixture.h"

#include "receiver_sim/inputevents.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <QtTest>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>

extern "C" {
#include <x264.h>
}
#include <fdk-aac/aacenc_lib.h>

using namespace receiversim;

// ---------- hand-built requests ----------

static QByteArray toBin(plist_t root)
{
    // Consumes root: plist_free releases the whole tree, so a caller must not touch the node or
    // its children afterwards. The bytes are copied into the QByteArray before libplist's own
    // buffer is released.
    char *bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(root, &bin, &len);
    QByteArray out(bin, int(len));
    plist_to_bin_free(bin);
    plist_free(root);
    return out;
}

// Builds a dictionary whose "streams" array holds one entry of type 110. Adding a node to a
// dictionary or array hands over its ownership, so the single plist_free in toBin releases
// everything. The data nodes carry explicit lengths without a terminating zero ("My PC" is 5
// bytes), which is why castingSession can compare machine_name byte for byte.
static QByteArray videoSetupBody()
{
    plist_t s = plist_new_dict();
    plist_dict_set_item(s, "type", plist_new_uint(110));
    plist_dict_set_item(s, "windowStream", plist_new_bool(1));
    plist_dict_set_item(s, "machine_name", plist_new_data("My PC", 5));
    plist_dict_set_item(s, "machine_ip", plist_new_data("127.0.0.1", 9));
    plist_dict_set_item(s, "machine_mac_address", plist_new_data("00:11:22:33:44:55", 17));
    plist_dict_set_item(s, "showKeyboardMenu", plist_new_bool(1));
    plist_dict_set_item(s, "allkeyboard", plist_new_bool(1));
    plist_t a = plist_new_array();
    plist_array_append_item(a, s);
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "streams", a);
    return toBin(root);
}

// Same one-entry "streams" shape as the video body. The type is a parameter so that
// badSessionRequestCloses_data can pass 55 and get a list that is well formed but names an unknown
// stream. castingSession expects the audioFormat number to come back unchanged from the recorder.
static QByteArray audioSetupBody(int type = 96)
{
    plist_t s = plist_new_dict();
    plist_dict_set_item(s, "type", plist_new_uint(uint64_t(type)));
    plist_dict_set_item(s, "audioFormat", plist_new_uint(16777216));
    plist_t a = plist_new_array();
    plist_array_append_item(a, s);
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "streams", a);
    return toBin(root);
}

// Frames a body as a SETUP request. Content-Length is taken from the body itself, so even the
// deliberately bad bodies arrive complete and are judged on their content, not on a length error.
static QByteArray setup(int cseq, const QByteArray &body, bool video)
{
    QByteArray h = "SETUP rtsp://127.0.0.1 RTSP/1.0\r\nCSeq: " + QByteArray::number(cseq)
                   + "\r\nUser-Agent: Vornix (Vornix 1.0)\r\n";
    if (video)
        h += "AspectRatio: 0\r\n";
    h += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    return h + body;
}

// Splits "RTSP/1.0 200 OK ... \r\n\r\nbody" and checks the status and CSeq.
static bool splitReply(const QByteArray &reply, int cseq, QByteArray &body)
{
    // Everything before the blank line is the head, so its last header has no line end of its own.
    // That is why CSeq is looked for in two ways: followed by a line end, or at the very end of
    // the head. Both forms pin the whole number, so expecting 3 does not accept "CSeq: 30".
    const int end = reply.indexOf("\r\n\r\n");
    if (end < 0 || !reply.startsWith("RTSP/1.0 200 OK\r\n"))
        return false;
    const QByteArray head = reply.left(end);
    if (!head.contains("\r\nCSeq: " + QByteArray::number(cseq) + "\r\n")
        && !head.endsWith("\r\nCSeq: " + QByteArray::number(cseq)))
        return false;
    const int cl = head.indexOf("Content-Length: ");
    if (cl < 0)
        return false;
    // "Content-Length: " is 16 characters long; the digits run from there to the next carriage
    // return or to the end of the head.
    const int n = head.mid(cl + 16).split('\r').value(0).toInt();
    body = reply.mid(end + 4);
    // The size must match exactly, so a cut-off body fails, and so do stray bytes after it.
    return body.size() == n;
}

// Gives a null QString when the key is missing or its node is not a string, so a number sent where
// text is expected fails the comparison in the test.
static QString plistString(plist_t dict, const char *key)
{
    plist_t n = plist_dict_get_item(dict, key);
    if (!n || plist_get_node_type(n) != PLIST_STRING)
        return QString();
    char *s = nullptr;
    plist_get_string_val(n, &s);
    const QString out = QString::fromUtf8(s);
    // libplist returns a copy that the caller owns; it is freed here once QString has converted
    // it.
    std::free(s);
    return out;
}

// Returns -1 for a missing key or a node that is not an integer. A stored 64-bit value with all
// bits set also casts to -1, so a comparison with -1 cannot tell these cases apart.
static qint64 plistInt(plist_t dict, const char *key)
{
    plist_t n = plist_dict_get_item(dict, key);
    if (!n || plist_get_node_type(n) != PLIST_UINT)
        return -1;
    uint64_t v = 0;
    plist_get_uint_val(n, &v);
    return qint64(v);
}

// ---------- frames ----------

static QByteArray frameHeader(quint32 length, quint16 type, quint32 ms)
{
    // Little-endian layout: payload length at 0, type at 4, fraction of a second at 8, whole
    // seconds at 12. Bytes 6-7 and everything from 16 on stay zero; badFrameHeaderCloses_data sets
    // bytes in those areas to provoke a refusal.
    QByteArray h(128, '\0');
    uchar *p = reinterpret_cast<uchar *>(h.data());
    qToLittleEndian(length, p);
    qToLittleEndian(type, p + 4);
    const quint32 seconds = ms / 1000;
    // The milliseconds left over become a 32-bit binary fraction of a second. For 1040 ms, seconds
    // is 1 and the fraction is 0.040 * 2^32 = 171798691 after truncation. The remainder is at most
    // 999, so the result fits in 32 bits.
    const quint32 fraction = quint32(double(ms % 1000) * 1000.0 * 4294967296.0 * 1e-6);
    qToLittleEndian(fraction, p + 8);
    qToLittleEndian(seconds, p + 12);
    return h;
}

// Encodes `count` flat grey pictures (luma 40, 80, ...) with libx264.
struct X264Stream {
    // Parameter sets from x264_encoder_headers. They are not repeated inside frames, so a receiver
    // needs them first; the tests send them as a type 256 packet ahead of the pictures.
    QByteArray config;
    QList<QByteArray> frames;
};

// Returns an empty stream when the encoder cannot be opened, so callers check the number of frames
// before using it. Width and height must be even, because the chroma planes are filled as a
// quarter of the luma size.
static X264Stream encodePictures(int width, int height, int count)
{
    X264Stream out;
    x264_param_t param;
    // The zerolatency tuning turns off lookahead and B-frames, so a picture comes out of the same
    // call that put it in, and in input order.
    x264_param_default_preset(&param, "ultrafast", "zerolatency");
    param.i_width = width;
    param.i_height = height;
    param.i_csp = X264_CSP_I420;
    param.i_fps_num = 25;
    param.i_fps_den = 1;
    // Keeps the parameter sets out of the frame data, so that they travel in config alone.
    param.b_repeat_headers = 0;
    param.b_annexb = 1;
    param.i_threads = 1;
    param.i_log_level = X264_LOG_NONE;
    x264_param_apply_profile(&param, "baseline");
    x264_t *enc = x264_encoder_open(&param);
    if (!enc)
        return out;
    x264_nal_t *nals = nullptr;
    int n = 0;
    x264_encoder_headers(enc, &nals, &n);
    for (int i = 0; i < n; ++i)
        out.config.append(reinterpret_cast<const char *>(nals[i].p_payload), nals[i].i_payload);
    x264_picture_t pic, picOut;
    x264_picture_alloc(&pic, X264_CSP_I420, width, height);
    for (int f = 0; f < count; ++f) {
        // Luma is 40 for the first picture and 200 for the fifth. memset keeps the low 8 bits, so
        // a seventh picture (280) would wrap to 24. Chroma 128 is neutral, which makes the picture
        // grey.
        memset(pic.img.plane[0], 40 + 40 * f, size_t(width * height));
        memset(pic.img.plane[1], 128, size_t(width * height / 4));
        memset(pic.img.plane[2], 128, size_t(width * height / 4));
        // Timestamps have to increase from picture to picture; the frame index is enough for that.
        pic.i_pts = f;
        QByteArray frame;
        // The NAL units belong to the encoder and last until its next call, so they are copied at
        // once. All units of one call are joined into one entry, which later becomes one packet.
        const int bytes = x264_encoder_encode(enc, &nals, &n, &pic, &picOut);
        if (bytes > 0)
            for (int i = 0; i < n; ++i)
                frame.append(reinterpret_cast<const char *>(nals[i].p_payload), nals[i].i_payload);
        if (!frame.isEmpty())
            out.frames << frame;
    }
    // Passing a null picture drains whatever the encoder still holds, so the number of frames
    // matches count even with settings that delay output. An error or an empty result ends the
    // loop instead of spinning.
    while (x264_encoder_delayed_frames(enc) > 0) {
        const int bytes = x264_encoder_encode(enc, &nals, &n, nullptr, &picOut);
        if (bytes <= 0)
            break;
        QByteArray frame;
        for (int i = 0; i < n; ++i)
            frame.append(reinterpret_cast<const char *>(nals[i].p_payload), nals[i].i_payload);
        out.frames << frame;
    }
    x264_picture_clean(&pic);
    x264_encoder_close(enc);
    return out;
}

// A test-only safe-mode scheme: add the position, then reverse the 16 bytes.
static void scrambleTest(QByteArray &p)
{
    // Shorter buffers are left alone, here and in descrambleTest, so the two stay inverse for any
    // size. Bytes from 16 on are never changed.
    if (p.size() < 16)
        return;
    // What is added is seven times the position, modulo 256. A leading start code 00 00 00 01
    // becomes 00 07 0e 16 and then lands reversed at positions 15 to 12, so scrambled data no
    // longer begins like an H.264 stream.
    for (int i = 0; i < 16; ++i)
        p[i] = char(uchar(p[i]) + i * 7);
    std::reverse(p.begin(), p.begin() + 16);
}

// Undoes scrambleTest in the opposite order: reversing first puts each byte back at its old
// position, and only then is the right multiple of 7 subtracted. The 0x16 at position 12 returns
// to position 3, where 22 - 21 gives 1 again. safeFrames hands this function to the simulator.
static void descrambleTest(QByteArray &p)
{
    if (p.size() < 16)
        return;
    std::reverse(p.begin(), p.begin() + 16);
    for (int i = 0; i < 16; ++i)
        p[i] = char(uchar(p[i]) - i * 7);
}

// ---------- audio ----------

struct EldStream {
    // Raw access units without any transport header, each coding 480 samples per channel. The
    // decoder therefore has to know the configuration from elsewhere.
    QList<QByteArray> units;
};

// Encodes the same 1000 Hz tone on both channels. If the encoder cannot be opened or set up the
// result is empty, and if a later frame fails the units so far are returned; the caller checks how
// many it got.
static EldStream encodeSine(double amplitude, int frames)
{
    EldStream out;
    HANDLE_AACENCODER enc = nullptr;
    if (aacEncOpen(&enc, 0, 2) != AACENC_OK)
        return out;
    aacEncoder_SetParam(enc, AACENC_AOT, AOT_ER_AAC_ELD);
    aacEncoder_SetParam(enc, AACENC_SAMPLERATE, 44100);
    aacEncoder_SetParam(enc, AACENC_CHANNELMODE, MODE_2);
    aacEncoder_SetParam(enc, AACENC_GRANULE_LENGTH, 480);
    aacEncoder_SetParam(enc, AACENC_BITRATE, 192000);
    aacEncoder_SetParam(enc, AACENC_TRANSMUX, TT_MP4_RAW);
    // A call with null arguments applies the parameters set above. It must succeed before the
    // first real frame is encoded.
    if (aacEncEncode(enc, nullptr, nullptr, nullptr, nullptr) != AACENC_OK) {
        aacEncClose(&enc);
        return out;
    }
    QVector<INT_PCM> pcm(480 * 2);
    QByteArray outBuf(8192, '\0');
    // The sample counter runs on across frames, so the sine has no phase jump at frame borders
    // that would add clicks and raise the decoded peak.
    long t = 0;
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < 480; ++i, ++t) {
            // An amplitude of 0.5 peaks near 16383. Amplitudes above 1 would not fit a 16-bit
            // sample.
            const INT_PCM v = INT_PCM(amplitude * 32767.0 * std::sin(2 * M_PI * 1000.0 * double(t) / 44100.0));
            pcm[2 * i] = v;
            pcm[2 * i + 1] = v;
        }
        void *inPtr = pcm.data();
        // The descriptors hold addresses of these local variables, so they must stay alive until
        // the encode call returns.
        INT inId = IN_AUDIO_DATA, inSize = int(pcm.size() * sizeof(INT_PCM)), inElem = sizeof(INT_PCM);
        AACENC_BufDesc inDesc = {};
        inDesc.numBufs = 1;
        inDesc.bufs = &inPtr;
        inDesc.bufferIdentifiers = &inId;
        inDesc.bufSizes = &inSize;
        inDesc.bufElSizes = &inElem;
        void *outPtr = outBuf.data();
        INT outId = OUT_BITSTREAM_DATA, outSize = outBuf.size(), outElem = 1;
        AACENC_BufDesc outDesc = {};
        outDesc.numBufs = 1;
        outDesc.bufs = &outPtr;
        outDesc.bufferIdentifiers = &outId;
        outDesc.bufSizes = &outSize;
        outDesc.bufElSizes = &outElem;
        AACENC_InArgs inArgs = {};
        // Counts the samples of both channels together: 960 for one 480-sample frame.
        inArgs.numInSamples = int(pcm.size());
        AACENC_OutArgs outArgs = {};
        if (aacEncEncode(enc, &inDesc, &outDesc, &inArgs, &outArgs) != AACENC_OK)
            break;
        // A call may produce no output, and then no unit is added. The list can thus be shorter
        // than frames, which is why audioStreamDecodes accepts 90 units out of 100.
        if (outArgs.numOutBytes > 0)
            out.units << outBuf.left(outArgs.numOutBytes);
    }
    aacEncClose(&enc);
    return out;
}

static QByteArray audioPacket(quint16 seq, quint32 tick, const QByteArray &au)
{
    // The 12-byte header has the sequence number at 2 and the tick at 4, both big-endian, unlike
    // the little-endian video and cursor headers. Byte 8 is 1 and bytes 9-11 are zero; the encoded
    // unit follows directly.
    QByteArray h(12, '\0');
    uchar *p = reinterpret_cast<uchar *>(h.data());
    p[0] = 0x80;
    p[1] = 0x60;
    qToBigEndian(seq, p + 2);
    qToBigEndian(tick, p + 4);
    p[8] = 1;
    return h + au;
}

// ---------- cursor ----------

static QByteArray cursorDatagram(quint32 magic, quint32 visible, qint32 x, qint32 y, const QByteArray &png)
{
    // 32-byte little-endian header; bytes 20-31 stay zero. The position is signed, so a pointer
    // can lie left of or above the origin. The image length at 16 comes from the real PNG, so a
    // mismatch has to be made afterwards by cutting the datagram.
    QByteArray h(32, '\0');
    uchar *p = reinterpret_cast<uchar *>(h.data());
    qToLittleEndian(magic, p);
    qToLittleEndian(visible, p + 4);
    qToLittleEndian(x, p + 8);
    qToLittleEndian(y, p + 12);
    qToLittleEndian(quint32(png.size()), p + 16);
    return h + png;
}

static QByteArray pointerPng(int size)
{
    // A black diagonal on a transparent square. The image is square, so the test can check its
    // size by width alone.
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(qRgba(255, 255, 255, 0));
    for (int i = 0; i < size; ++i)
        img.setPixel(i, i, qRgba(0, 0, 0, 255));
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return png;
}

// Each test starts a simulator of its own, and so does each data row, so recorder counts begin at
// zero and can be compared exactly.
class TstSimMedia : public QObject {
    Q_OBJECT
private slots:
    void castingSession_data();
    void castingSession();
    void badSessionRequestCloses_data();
    void badSessionRequestCloses();
    void frameStreamDecodes();
    void safeFrames_data();
    void safeFrames();
    void badFrameHeaderCloses_data();
    void badFrameHeaderCloses();
    void audioStreamDecodes();
    void badAudioPackets_data();
    void badAudioPackets();
    void cursorDatagrams_data();
    void cursorDatagrams();
    void remoteInputEvents();
};

void TstSimMedia::castingSession_data()
{
    QTest::addColumn<int>("mousePort"); // -2 the bound cursor port, -1 none
    QTest::newRow("with cursor channel") << -2;
    QTest::newRow("without cursor channel") << -1;
}

// Walks one connection through a whole session: video SETUP, audio SETUP, OPTIONS, SET_PARAMETER,
// TEARDOWN. The steps share the socket, and each reply is matched by its CSeq, so a step inserted
// in the middle needs a number of its own.
void TstSimMedia::castingSession()
{
    QFETCH(int, mousePort);
    SimFixture f;
    f.sim->setCastingParams(1280, 720, 25, 1);
    // Set before start. With -2 the reply must name the port really bound, checked below for
    // dataPort and mousePort; -1 must come back as -1.
    f.sim->setAudioSetupPorts(-2, -2, mousePort);
    QVERIFY(f.start());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, f.ports().session);
    QVERIFY(s.waitForConnected(3000));

    // Video SETUP.
    QByteArray body;
    QVERIFY(splitReply(exchange(s, setup(0, videoSetupBody(), true)), 0, body));
    plist_t root = nullptr;
    plist_from_bin(body.constData(), uint32_t(body.size()), &root);
    QVERIFY(root && plist_get_node_type(root) == PLIST_DICT);
    // The SETUP reply carries these numbers as strings, whereas the OPTIONS reply further down
    // carries them as JSON numbers. toInt on a JSON string would give 0, so the two formats are
    // not interchangeable.
    QCOMPARE(plistString(root, "casting_win_width"), QString("1280"));
    QCOMPARE(plistString(root, "casting_win_height"), QString("720"));
    QCOMPARE(plistString(root, "Framerate"), QString("25"));
    QCOMPARE(plistString(root, "feature"), QString("1"));
    plist_free(root);
    const SimEvent v = f.sim->recorder()->last(Channel::Session, "setup-video");
    QCOMPARE(v.fields.value("AspectRatio").toString(), QString("0"));
    const QVariantMap stream = v.fields.value("stream").toMap();
    QCOMPARE(stream.value("type").toInt(), 110);
    QCOMPARE(stream.value("machine_name").toByteArray(), QByteArray("My PC"));
    QCOMPARE(stream.value("windowStream").toBool(), true);

    // Audio SETUP.
    QVERIFY(splitReply(exchange(s, setup(1, audioSetupBody(), false)), 1, body));
    // Reset because the first tree has been freed: if parsing fails, the check below must see null
    // and not the old pointer.
    root = nullptr;
    plist_from_bin(body.constData(), uint32_t(body.size()), &root);
    QVERIFY(root);
    plist_t streams = plist_dict_get_item(root, "streams");
    QVERIFY(streams && plist_get_node_type(streams) == PLIST_ARRAY);
    // Borrowed from root, like streams; neither may be used after plist_free(root).
    plist_t a = plist_array_get_item(streams, 0);
    QCOMPARE(plistInt(a, "dataPort"), qint64(f.ports().audioData));
    QVERIFY(plistInt(a, "controlPort") >= 0);
    QCOMPARE(plistInt(a, "mousePort"), mousePort == -2 ? qint64(f.ports().cursor) : qint64(-1));
    plist_free(root);
    QCOMPARE(f.sim->recorder()->last(Channel::Session, "setup-audio").fields.value("stream").toMap()
                 .value("audioFormat").toLongLong(), qint64(16777216));

    // OPTIONS keep-alive, with a key frame asked for once.
    f.sim->requestIdrOnce();
    const QByteArray options = "OPTIONS rtsp://127.0.0.1 RTSP/1.0\r\nCSeq: 2\r\nUser-Agent: Vornix (Vornix 1.0)\r\n"
                               "PPTSlideShow: 0\r\nWindowSharePause: 1\r\nContent-Length: 0\r\n\r\n";
    QVERIFY(splitReply(exchange(s, options), 2, body));
    // The one-time request shows up as idr_req in this reply and must be gone from the next,
    // although the second request differs in its CSeq alone.
    QJsonObject o = QJsonDocument::fromJson(body).object();
    QCOMPARE(o.value("casting_win_width").toInt(), 1280);
    QCOMPARE(o.value("Framerate").toInt(), 25);
    QCOMPARE(o.value("feature").toInt(), 1);
    QCOMPARE(o.value("idr_req").toInt(), 1);
    QByteArray again = options;
    again.replace("CSeq: 2", "CSeq: 3");
    QVERIFY(splitReply(exchange(s, again), 3, body));
    QVERIFY(!QJsonDocument::fromJson(body).object().contains("idr_req"));
    QCOMPARE(f.sim->recorder()->last(Channel::Session, "options").fields.value("WindowSharePause").toString(),
             QString("1"));
    // An OPTIONS reply without body.
    f.sim->setOptionsReplyBody(QByteArray());
    // The text already says "CSeq: 3" from the previous replacement, so this turns it into 30. The
    // reply is then compared whole, which also fixes the header order and the zero Content-Length.
    again.replace("CSeq: 3", "CSeq: 30");
    QCOMPARE(exchange(s, again), QByteArray("RTSP/1.0 200 OK\r\nCSeq: 30\r\nContent-Length: 0\r\n\r\n"));
    f.sim->clearOptionsReplyBody();

    // SET_PARAMETER, then TEARDOWN carrying the video list again.
    const QByteArray setParam = "SET_PARAMETER rtsp://127.0.0.1 RTSP/1.0\r\nCSeq: 4\r\n"
                                "User-Agent: Vornix (Vornix 1.0)\r\nContent-Length: 0\r\nAspectRatio: 2\r\n\r\n";
    // AspectRatio comes after Content-Length in this request, so the check also shows that headers
    // behind the length are still read.
    QVERIFY(splitReply(exchange(s, setParam), 4, body));
    QCOMPARE(f.sim->recorder()->last(Channel::Session, "set-parameter").fields.value("AspectRatio").toString(),
             QString("2"));
    const QByteArray td = videoSetupBody();
    s.write("TEARDOWN rtsp://127.0.0.1 RTSP/1.0\r\nCSeq: 5\r\nUser-Agent: Vornix (Vornix 1.0)\r\nContent-Length: "
            + QByteArray::number(td.size()) + "\r\n\r\n" + td);
    s.flush();
    // No reply is read for TEARDOWN; the recorder event is the sign that the request and its body
    // were taken in.
    QVERIFY(f.sim->recorder()->waitFor(Channel::Session, "teardown"));
    QCOMPARE(f.sim->recorder()->last(Channel::Session, "teardown").fields.value("CSeq").toString(), QString("5"));
    // Checked last so that it covers the whole session.
    QCOMPARE(f.sim->recorder()->count(Channel::Session, "error"), 0);
}

void TstSimMedia::badSessionRequestCloses_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("SETUP body not a plist") << setup(0, "not a property list", true);
    // A valid property list in a complete request; the stream type is all that is wrong with it.
    QTest::newRow("SETUP unknown stream type") << setup(0, audioSetupBody(55), false);
    QTest::newRow("bad request line") << QByteArray("HELLO\r\n\r\n");
    // No body follows, so the simulator has to refuse on the announced length instead of waiting
    // for the bytes.
    QTest::newRow("huge Content-Length") << QByteArray("OPTIONS rtsp://x RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 99999999\r\n\r\n");
    QTest::newRow("unknown method") << QByteArray("PLAY rtsp://x RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 0\r\n\r\n");
}

void TstSimMedia::badSessionRequestCloses()
{
    QFETCH(QByteArray, request);
    SimFixture f;
    QVERIFY(f.start());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, f.ports().session);
    QVERIFY(s.waitForConnected(3000));
    s.write(request);
    s.flush();
    QVERIFY(waitClosed(s));
    // Read without further waiting, so the error must be recorded by the time the client sees the
    // close. Exactly one is expected: a bad request must not be reported twice.
    QCOMPARE(f.sim->recorder()->count(Channel::Session, "error"), 1);
}

void TstSimMedia::frameStreamDecodes()
{
    const X264Stream st = encodePictures(320, 240, 5);
    QVERIFY(!st.config.isEmpty());
    QCOMPARE(st.frames.size(), 5);

    SimFixture f;
    QVERIFY(f.start());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, f.ports().frames);
    QVERIFY(s.waitForConnected(3000));
    // The configuration goes first at 1000 ms; the pictures follow at 1040, 1080 and so on up to
    // 1200 ms.
    QByteArray wire = frameHeader(quint32(st.config.size()), 256, 1000) + st.config;
    for (int i = 0; i < st.frames.size(); ++i)
        wire += frameHeader(quint32(st.frames.at(i).size()), 257, 1040 + 40 * i) + st.frames.at(i);
    // In 600-byte writes, as the sender does.
    for (int i = 0; i < wire.size(); i += 600) {
        // The cuts fall without regard to packet borders, so headers and payloads may arrive in
        // pieces and have to be put together again.
        s.write(wire.mid(i, 600));
        s.flush();
    }
    QVERIFY(f.sim->recorder()->waitUntil([&] { return f.sim->videoFramesDecoded() >= 5; }, 10000));
    QCOMPARE(f.sim->framePackets(256), 1);
    QCOMPARE(f.sim->framePackets(257), 5);
    QCOMPARE(f.sim->videoFrameSize(), QSize(320, 240));
    const QImage pic = f.sim->lastPicture();
    QCOMPARE(pic.size(), QSize(320, 240));
    // The last picture is flat luma 200: about 214 in RGB after the video-range expansion.
    const QRgb c = pic.pixel(160, 120);
    // Accepts 195 to 233. The picture before it has luma 160, about 168 in RGB, so this fails if
    // lastPicture still holds the fourth picture.
    QVERIFY2(qAbs(qGreen(c) - 214) < 20, qPrintable(QString::number(qGreen(c))));
    const QVector<SimEvent> ev = f.sim->recorder()->events(Channel::Frames, "packet");
    // One configuration packet plus five pictures. Event 1 is the first picture, at 1040 ms, hence
    // the fraction of 0.040 below.
    QCOMPARE(ev.size(), 6);
    QCOMPARE(ev.at(0).fields.value("seconds").toUInt(), 1u);
    QCOMPARE(ev.at(1).fields.value("fraction").toUInt(), quint32(0.040 * 4294967296.0));
}

void TstSimMedia::safeFrames_data()
{
    QTest::addColumn<bool>("descrambler");
    QTest::newRow("no descrambler: counted only") << false;
    QTest::newRow("descrambled and decoded") << true;
}

// Sends a plain configuration followed by scrambled pictures of type 259. Without a descrambler
// they must be counted and skipped without reaching the decoder; with one they must all decode.
void TstSimMedia::safeFrames()
{
    QFETCH(bool, descrambler);
    const X264Stream st = encodePictures(160, 96, 3);
    QCOMPARE(st.frames.size(), 3);
    SimFixture f;
    if (descrambler)
        f.sim->setSafeFrameDescrambler(descrambleTest);
    QVERIFY(f.start());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, f.ports().frames);
    QVERIFY(s.waitForConnected(3000));
    QByteArray wire = frameHeader(quint32(st.config.size()), 256, 0) + st.config;
    // Iterates by value, so the scrambling works on a copy. It keeps the size, so the header
    // length stays right.
    for (QByteArray fr : st.frames) {
        scrambleTest(fr);
        wire += frameHeader(quint32(fr.size()), 259, 0) + fr;
    }
    s.write(wire);
    s.flush();
    QVERIFY(f.sim->recorder()->waitUntil([&] { return f.sim->framePackets(259) == 3; }));
    if (descrambler) {
        // The packet count may reach 3 before the decoder has finished, so decoded pictures are
        // waited for separately.
        QVERIFY(f.sim->recorder()->waitUntil([&] { return f.sim->videoFramesDecoded() == 3; }));
    } else {
        // The simulator counts a packet before it records the skip.
        QVERIFY(f.sim->recorder()->waitFor(Channel::Frames, QStringLiteral("safe-frame-skipped"), 3));
        QCOMPARE(f.sim->recorder()->count(Channel::Frames, "safe-frame-skipped"), 3);
        QCOMPARE(f.sim->videoFramesDecoded(), 0);
    }
}

void TstSimMedia::badFrameHeaderCloses_data()
{
    QTest::addColumn<QByteArray>("header");
    // The length of 4 matches the four bytes the test appends, so in this and the next three rows
    // the payload is complete and the header field alone is at fault.
    QTest::newRow("type 258") << frameHeader(4, 258, 0);
    QTest::newRow("type 512 (camera, not ours)") << frameHeader(4, 512, 0);
    QByteArray pad = frameHeader(4, 257, 0);
    pad[6] = 1;
    QTest::newRow("bytes 6-7 set") << pad;
    QByteArray reserved = frameHeader(4, 257, 0);
    reserved[100] = 1;
    QTest::newRow("reserved byte set") << reserved;
    // Again just four bytes follow, so the refusal has to come from the header and not from
    // reading the payload.
    QTest::newRow("length 64 MiB") << frameHeader(64u * 1024 * 1024, 257, 0);
}

void TstSimMedia::badFrameHeaderCloses()
{
    QFETCH(QByteArray, header);
    SimFixture f;
    QVERIFY(f.start());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, f.ports().frames);
    QVERIFY(s.waitForConnected(3000));
    s.write(header + QByteArray(4, '\0'));
    s.flush();
    QVERIFY(waitClosed(s));
    QCOMPARE(f.sim->recorder()->count(Channel::Frames, "error"), 1);
    // A refused header must not be counted as a packet.
    QCOMPARE(f.sim->framePackets(), 0);
}

void TstSimMedia::audioStreamDecodes()
{
    const EldStream st = encodeSine(0.5, 100);
    QVERIFY(st.units.size() >= 90);
    SimFixture f;
    QVERIFY(f.start());
    QUdpSocket u;
    for (int i = 0; i < st.units.size(); ++i) {
        // The cast wraps the sequence number: i = 5 sends 65535 and i = 6 sends 0. The returned
        // size confirms that the 12-byte header and the unit left as one datagram.
        QCOMPARE(u.writeDatagram(audioPacket(quint16(65530 + i), quint32(i * 11), st.units.at(i)),
                                 QHostAddress::LocalHost, f.ports().audioData),
                 qint64(12 + st.units.at(i).size()));
        if (i % 10 == 9)
            QThread::msleep(5); // do not overrun the receive buffer
    }
    QVERIFY(f.sim->recorder()->waitUntil([&] { return f.sim->audioPackets() == st.units.size(); }));
    // The sequence wraps from 65535 to 0 without an error.
    QCOMPARE(f.sim->audioSequenceErrors(), 0);
    QCOMPARE(f.sim->audioDecodeErrors(), 0);
    // Samples are counted per channel: 100 units would give 48000.
    QCOMPARE(f.sim->audioSamplesDecoded(), qint64(st.units.size()) * 480);
    // The tone was encoded at 0.5, and the range leaves room for coding loss and overshoot. Its
    // ideal RMS is 0.5 / sqrt(2), about 0.35, well above the limit below.
    QVERIFY2(f.sim->audioPeak() > 0.35 && f.sim->audioPeak() < 0.7, qPrintable(QString::number(f.sim->audioPeak())));
    QVERIFY(f.sim->audioRms() > 0.2);
    // A gap in the sequence is counted.
    u.writeDatagram(audioPacket(1000, 0, st.units.last()), QHostAddress::LocalHost, f.ports().audioData);
    // With 100 units the last sequence number was 93, so 1000 is a jump. It must count as one
    // error, not one per missing packet.
    QVERIFY(f.sim->recorder()->waitUntil([&] { return f.sim->audioSequenceErrors() == 1; }));
    // A configuration that does not fit the stream makes decoding fail, counted, not fatal.
    f.sim->setAudioSpecificConfig(QByteArray("\x12\x10", 2)); // AAC-LC 44.1 kHz stereo
    const int before = f.sim->audioPackets();
    // 1001 follows 1000 directly, so this packet tests the decoder without adding another gap. It
    // must still be counted as received.
    u.writeDatagram(audioPacket(1001, 0, st.units.last()), QHostAddress::LocalHost, f.ports().audioData);
    QVERIFY(f.sim->recorder()->waitUntil([&] { return f.sim->audioPackets() == before + 1; }));
    QCOMPARE(f.sim->audioDecodeErrors(), 1);
}

// Each row breaks one header rule. The last three keep a full header and a one-byte payload, so
// their length is not the reason for the refusal.
void TstSimMedia::badAudioPackets_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::newRow("short") << QByteArray("\x80\x60\x00\x01", 4);
    QByteArray v = audioPacket(0, 0, "x");
    v[0] = char(0x81);
    QTest::newRow("first byte") << v;
    QByteArray pt = audioPacket(0, 0, "x");
    pt[1] = char(0x61);
    QTest::newRow("second byte") << pt;
    QByteArray tail = audioPacket(0, 0, "x");
    tail[8] = 0;
    QTest::newRow("bytes 8-11") << tail;
}

void TstSimMedia::badAudioPackets()
{
    QFETCH(QByteArray, packet);
    SimFixture f;
    QVERIFY(f.start());
    QUdpSocket u;
    u.writeDatagram(packet, QHostAddress::LocalHost, f.ports().audioData);
    QVERIFY(f.sim->recorder()->waitFor(Channel::Audio, "error"));
    QCOMPARE(f.sim->audioPackets(), 0);
}

void TstSimMedia::cursorDatagrams_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("imageSize");
    QTest::newRow("shown pointer") << cursorDatagram(0x2929, 1, 100, 200, pointerPng(32)) << true << true << 100 << 200 << 32;
    QTest::newRow("negative position") << cursorDatagram(0x2929, 1, -9, -9, pointerPng(16)) << true << true << -9 << -9 << 16;
    // No image and a length of zero is valid for a pointer that is not shown.
    QTest::newRow("hidden pointer") << cursorDatagram(0x2929, 0, 0, 0, QByteArray()) << true << false << 0 << 0 << 0;
    QTest::newRow("bad magic") << cursorDatagram(0x2928, 1, 0, 0, QByteArray()) << false << false << 0 << 0 << 0;
    // The header still states the full PNG size, one byte more than what is sent.
    QTest::newRow("length mismatch") << cursorDatagram(0x2929, 1, 0, 0, pointerPng(8)).chopped(1) << false << false << 0 << 0 << 0;
    // The length field is right (8), so the refusal must come from decoding the image.
    QTest::newRow("not a PNG") << cursorDatagram(0x2929, 1, 0, 0, "garbage!") << false << false << 0 << 0 << 0;
}

void TstSimMedia::cursorDatagrams()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, valid);
    QFETCH(bool, visible);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, imageSize);
    SimFixture f;
    QVERIFY(f.start());
    QUdpSocket u;
    u.writeDatagram(datagram, QHostAddress::LocalHost, f.ports().cursor);
    // Waits for either outcome, so a wrong verdict fails at the comparison below instead of
    // running into the timeout.
    QVERIFY(f.sim->recorder()->waitUntil([&] {
        return f.sim->recorder()->count(Channel::Cursor, "cursor") + f.sim->recorder()->count(Channel::Cursor, "error") > 0;
    }));
    QCOMPARE(f.sim->cursorDatagrams(), valid ? 1 : 0);
    // For refused datagrams the remaining columns are fillers and there is no cursor to compare.
    if (!valid)
        return;
    const SimCursor c = f.sim->lastCursor();
    QCOMPARE(c.visible, visible);
    QCOMPARE(c.x, x);
    QCOMPARE(c.y, y);
    // The hidden pointer must report width 0, which differs from the -1 of a default-constructed
    // QSize.
    QCOMPARE(c.imageSize.width(), imageSize);
}

void TstSimMedia::remoteInputEvents()
{
    SimFixture f;
    const QList<QByteArray> script{inputevents::touch(0, 960, 540), inputevents::key(true, 0xff0d)};
    f.sim->setInputScript(script, 10);
    QVERIFY(f.start());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, f.ports().remoteInput);
    QVERIFY(s.waitForConnected(3000));
    QByteArray got = readSome(s, 3000, 1000, 16);
    // Two 8-byte events with big-endian values: 960 is 03 c0, 540 is 02 1c, and the key ends in ff
    // 0d. The explicit length is needed because the text contains zero bytes.
    QCOMPARE(got, QByteArray("\x02\x00\x03\xc0\x02\x1c\x00\x00" "\x04\x01\x00\x00\x00\x00\xff\x0d", 16));
    f.sim->sendInputEvent(inputevents::mouseLE(3, 1920, 1080, 120));
    got = readSome(s, 3000, 300, 8);
    // The mouse event is little-endian instead: 1920 is 80 07, 1080 is 38 04 and 120 is 78 00.
    QCOMPARE(got, QByteArray("\x06\x03\x80\x07\x38\x04\x78\x00", 8));
    // Two events from the script plus the one sent by hand.
    QVERIFY(f.sim->recorder()->waitUntil([&] { return f.sim->inputEventsSent() == 3; }));
}

// Runs without a GUI application; QImage, used for the pointer and the decoded picture, does not
// need one.
QTEST_GUILESS_MAIN(TstSimMedia)
#include "tst_sim_media.moc"
