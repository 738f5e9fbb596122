// The casting session's requests and reply readers, byte for byte, without a receiver.

#include "sender/castprotocol.h"

#include <QtTest>

#include <plist/plist.h>

#include <cstdlib>

using namespace castprotocol;

namespace {

// A binary property list made from a small description: a dictionary, optionally
// holding "streams" with one dictionary of unsigned numbers.
QByteArray toBinary(plist_t root)
{
    // Takes over root: plist_free at the end releases the whole tree, so a caller must not touch
    // the node after this call.
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    // A binary property list holds zero bytes, so the copy goes by the length plist_to_bin gave.
    // It must be made before the library's buffer is freed.
    QByteArray out(bin, int(length));
    std::free(bin);
    plist_free(root);
    return out;
}

// Stores each value as a string node, numbers included, so "1280" goes in as text. An empty list
// gives a valid but empty dictionary, which the "no streams" row uses.
QByteArray stringDict(const QList<QPair<const char *, QByteArray>> &items)
{
    plist_t d = plist_new_dict();
    for (const auto &i : items)
        plist_dict_set_item(d, i.first, plist_new_string(i.second.constData()));
    return toBinary(d);
}

// Builds three levels: the root dictionary, its "streams" array, and one dictionary with the
// numbers. Each container takes over the node put into it, so freeing the root in toBinary
// releases them all.
QByteArray streamsDict(const QList<QPair<const char *, quint64>> &items)
{
    plist_t d = plist_new_dict();
    plist_t streams = plist_new_array();
    plist_t s = plist_new_dict();
    for (const auto &i : items)
        plist_dict_set_item(s, i.first, plist_new_uint(i.second));
    plist_array_append_item(streams, s);
    plist_dict_set_item(d, "streams", streams);
    return toBinary(d);
}

// Wraps a body in an OPTIONS answer whose Content-Length is the body's size in bytes: {"a":1}
// gives "Content-Length: 7".
QByteArray options(const QByteArray &body)
{
    return "RTSP/1.0 200 OK\r\nCSeq: 3\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name with _data adds, so the
// column names there must match the names fetched in the test.
class tst_CastProtocol : public QObject
{
    Q_OBJECT
private slots:
    void requestHeads_data();
    void requestHeads();
    void setupBodies();
    void videoSetupReply_data();
    void videoSetupReply();
    void audioSetupReply_data();
    void audioSetupReply();
    void heartbeatComplete_data();
    void heartbeatComplete();
    void heartbeatReply_data();
    void heartbeatReply();
};

void tst_CastProtocol::requestHeads_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("expected");
    // All six heads carry this line directly after CSeq.
    const QByteArray ua = "User-Agent: Vornix (Vornix 1.0)\r\n";
    const QString a = QStringLiteral("10.0.0.7");
    // The arguments after the address are the CSeq number, the aspect ratio and the length of the
    // body that follows the head.
    QTest::newRow("video SETUP") << setupVideoHead(a, 0, 2, 321)
                                 << "SETUP rtsp://10.0.0.7 RTSP/1.0\r\nCSeq: 0\r\n" + ua
                                        + "AspectRatio: 2\r\nContent-Length: 321\r\n\r\n";
    QTest::newRow("audio SETUP") << setupAudioHead(a, 1, 77)
                                 << "SETUP rtsp://10.0.0.7 RTSP/1.0\r\nCSeq: 1\r\n" + ua + "Content-Length: 77\r\n\r\n";
    // The two flags are written out as 0 or 1 rather than left out when false.
    QTest::newRow("OPTIONS plain") << optionsHead(a, 12, false, false)
                                   << "OPTIONS rtsp://10.0.0.7 RTSP/1.0\r\nCSeq: 12\r\n" + ua
                                          + "PPTSlideShow: 0\r\nWindowSharePause: 0\r\nContent-Length: 0\r\n\r\n";
    QTest::newRow("OPTIONS slideshow, window hidden")
        << optionsHead(a, 13, true, true)
        << "OPTIONS rtsp://10.0.0.7 RTSP/1.0\r\nCSeq: 13\r\n" + ua
               + "PPTSlideShow: 1\r\nWindowSharePause: 1\r\nContent-Length: 0\r\n\r\n";
    // Here Content-Length stands before AspectRatio, the other way round from the video SETUP. The
    // comparison is by bytes, so the order of the lines counts too.
    QTest::newRow("SET_PARAMETER") << setParameterHead(a, 4, 1)
                                   << "SET_PARAMETER rtsp://10.0.0.7 RTSP/1.0\r\nCSeq: 4\r\n" + ua
                                          + "Content-Length: 0\r\nAspectRatio: 1\r\n\r\n";
    QTest::newRow("TEARDOWN") << teardownHead(a, 9, 321)
                              << "TEARDOWN rtsp://10.0.0.7 RTSP/1.0\r\nCSeq: 9\r\n" + ua + "Content-Length: 321\r\n\r\n";
}

void tst_CastProtocol::requestHeads()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, expected);
    QCOMPARE(head, expected);
}

void tst_CastProtocol::setupBodies()
{
    // Both values of extend run through the same checks, since only the presence of one key may
    // differ between the two bodies.
    for (bool extend : {false, true}) {
        // The letter ü takes more than one byte in UTF-8, so a name that was cut or converted to a
        // narrower character set would fail the comparison below.
        const QByteArray body = setupVideoBody("Büro PC", "10.0.0.2", "aa:bb", extend);
        plist_t root = nullptr;
        plist_from_bin(body.constData(), uint32_t(body.size()), &root);
        QVERIFY(root);
        // The nodes got from the array and the dictionary still belong to root, so only root is
        // freed at the end.
        plist_t stream = plist_array_get_item(plist_dict_get_item(root, "streams"), 0);
        QVERIFY(stream);
        uint64_t type = 0;
        plist_get_uint_val(plist_dict_get_item(stream, "type"), &type);
        QCOMPARE(type, uint64_t(110));
        char *name = nullptr;
        uint64_t length = 0;
        // The name has to be a data node, not a string node, for this call to fill the buffer. The
        // buffer is a copy that the caller frees.
        plist_get_data_val(plist_dict_get_item(stream, "machine_name"), &name, &length);
        QCOMPARE(QByteArray(name, int(length)), QByteArray("Büro PC"));
        std::free(name);
        // The check is on the key's presence, not on its value: without extend the key has to be
        // absent.
        QCOMPARE(plist_dict_get_item(stream, "extend_screen") != nullptr, extend);
        plist_free(root);
    }
    const QByteArray audio = setupAudioBody();
    plist_t root = nullptr;
    plist_from_bin(audio.constData(), uint32_t(audio.size()), &root);
    QVERIFY(root);
    uint64_t format = 0;
    plist_get_uint_val(plist_dict_get_item(plist_array_get_item(plist_dict_get_item(root, "streams"), 0), "audioFormat"),
                       &format);
    QCOMPARE(format, uint64_t(16777216));
    plist_free(root);
}

void tst_CastProtocol::videoSetupReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<int>("feature");
    // The leading blank in " 720" is deliberate: the reader has to accept it and still give 720.
    const QList<QPair<const char *, QByteArray>> all{
        {"casting_win_width", "1280"}, {"casting_win_height", " 720"}, {"Framerate", "30"}, {"feature", "1"}};
    QTest::newRow("all four keys") << stringDict(all) << true << true << QSize(1280, 720) << 30 << 1;
    // The first three keys are there, yet the expected width, height and rate are 0: an incomplete
    // reply hands out none of its values.
    QTest::newRow("feature missing") << stringDict(all.mid(0, 3)) << true << false << QSize(0, 0) << 0 << 0;
    // Complete means that the keys are present, not that they hold numbers: "wide" reads as 0
    // while the height keeps its 720.
    QTest::newRow("not a number") << stringDict({{"casting_win_width", "wide"}, {"casting_win_height", "720"},
                                                 {"Framerate", "30"}, {"feature", "0"}})
                                  << true << true << QSize(0, 720) << 30 << 0;
    QTest::newRow("no property list") << QByteArray("RTSP/1.0 200 OK") << false << false << QSize(0, 0) << 0 << 0;
    QTest::newRow("empty") << QByteArray() << false << false << QSize(0, 0) << 0 << 0;
    // The first 20 bytes still begin with the format's "bplist00" mark, but the trailer at the end
    // of a binary property list is gone, so the reply is unreadable.
    QTest::newRow("truncated") << stringDict(all).left(20) << false << false << QSize(0, 0) << 0 << 0;
}

void tst_CastProtocol::videoSetupReply()
{
    QFETCH(QByteArray, reply);
    // The two flags separate two outcomes: readable says that the bytes were a property list,
    // complete that it held the four keys.
    const VideoSetupReply r = parseVideoSetupReply(reply);
    QTEST(r.readable, "readable");
    QTEST(r.complete, "complete");
    QTEST(QSize(r.width, r.height), "size");
    QTEST(r.frameRate, "frameRate");
    QTEST(r.feature, "feature");
}

void tst_CastProtocol::audioSetupReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("dataPort");
    QTest::addColumn<int>("controlPort");
    QTest::addColumn<bool>("hasMousePort");
    QTest::addColumn<int>("mousePort");
    // Three different numbers, so that a port read from the wrong key shows up.
    QTest::newRow("all ports") << streamsDict({{"dataPort", 6001}, {"controlPort", 6002}, {"mousePort", 6003}}) << 6001
                               << 6002 << true << 6003;
    // hasMousePort tells a missing mouse port from one given as 0, since mousePort is 0 in both
    // cases.
    QTest::newRow("no mouse port") << streamsDict({{"dataPort", 6001}, {"controlPort", 6002}}) << 6001 << 6002 << false
                                   << 0;
    // The port is a string and sits in the root dictionary, with no "streams" array around it, so
    // it must not be picked up.
    QTest::newRow("ports as text") << stringDict({{"dataPort", "6001"}}) << 0 << 0 << false << 0;
    QTest::newRow("no streams") << stringDict({}) << 0 << 0 << false << 0;
    // The opening mark is right but no property list follows it: the reader has to give zeros and
    // not fail on the null root.
    QTest::newRow("garbage") << QByteArray("bplist00garbage") << 0 << 0 << false << 0;
}

void tst_CastProtocol::audioSetupReply()
{
    QFETCH(QByteArray, reply);
    const AudioSetupReply r = parseAudioSetupReply(reply);
    QTEST(r.dataPort, "dataPort");
    QTEST(r.controlPort, "controlPort");
    QTEST(r.hasMousePort, "hasMousePort");
    QTEST(r.mousePort, "mousePort");
}

void tst_CastProtocol::heartbeatComplete_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("complete");
    QTest::newRow("nothing") << QByteArray() << false;
    // The blank line that ends the headers has not come yet, so more data must be awaited.
    QTest::newRow("headers cut") << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 3\r\n") << false;
    // Without a Content-Length the reply ends at the blank line.
    QTest::newRow("no body named") << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 3\r\n\r\n") << true;
    // Content-Length says 7 and chopping two bytes leaves 5, so the reply is still waiting for its
    // rest.
    QTest::newRow("body cut") << options("{\"a\":1}").chopped(2) << false;
    QTest::newRow("body whole") << options("{\"a\":1}") << true;
    // A length that is no number counts as no body. Otherwise the reply would never become
    // complete.
    QTest::newRow("length unreadable") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: x\r\n\r\n") << true;
    // Text after the blank line is body. If it were read as a header, the reader would wait for 99
    // bytes.
    QTest::newRow("length in the body only")
        << QByteArray("RTSP/1.0 200 OK\r\n\r\nContent-Length: 99\r\n") << true;
}

void tst_CastProtocol::heartbeatComplete()
{
    QFETCH(QByteArray, data);
    QTEST(heartbeatReplyComplete(data), "complete");
}

void tst_CastProtocol::heartbeatReply_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("castingParams");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<int>("bitrate");
    QTest::addColumn<int>("idrInterval"); // -1: none given
    QTest::addColumn<bool>("idrRequest");
    QTest::addColumn<bool>("error");
    QTest::newRow("all keys") << options(R"({"casting_win_width":1280,"casting_win_height":720,"Framerate":30,)"
                                         R"("feature":1,"bitrate":4000,"i-interval":2000,"idr_req":1})")
                              << true << QSize(1280, 720) << 30 << 4000 << 2000 << true << false;
    // A rate of 0 is replaced by 20, while the missing bitrate stays 0 and the missing interval is
    // reported as not given.
    QTest::newRow("frame rate 0 reads 20")
        << options(R"({"casting_win_width":800,"casting_win_height":600,"Framerate":0,"feature":1})") << true
        << QSize(800, 600) << 20 << 0 << -1 << false << false;
    // Framerate is missing, so there are no casting parameters, but the body is sound JSON and
    // this is no error.
    QTest::newRow("a casting key missing") << options(R"({"casting_win_width":800,"casting_win_height":600,"feature":1})")
                                           << false << QSize(0, 0) << 0 << 0 << -1 << false << false;
    // An empty body is an ordinary answer without news, unlike the two rows below, where a body is
    // there but is no JSON object.
    QTest::newRow("no body") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n") << false << QSize(0, 0) << 0
                             << 0 << -1 << false << false;
    QTest::newRow("body no JSON object") << options("[1,2]") << false << QSize(0, 0) << 0 << 0 << -1 << false << true;
    QTest::newRow("body not JSON") << options("casting") << false << QSize(0, 0) << 0 << 0 << -1 << false << true;
}

void tst_CastProtocol::heartbeatReply()
{
    QFETCH(QByteArray, data);
    QFETCH(int, idrInterval);
    QFETCH(bool, error);
    const HeartbeatReply r = parseHeartbeatReply(data);
    QTEST(r.castingParams, "castingParams");
    // The values mean something only when castingParams is set, so the rows without it leave their
    // zeros unchecked.
    if (r.castingParams) {
        QTEST(QSize(r.width, r.height), "size");
        QTEST(r.frameRate, "frameRate");
        QTEST(r.bitrate, "bitrate");
        // An interval of 0 would count as given; only the row's -1 stands for none.
        QCOMPARE(r.hasIdrInterval, idrInterval >= 0);
        if (idrInterval >= 0)
            QCOMPARE(r.idrInterval, idrInterval);
        QTEST(r.idrRequest, "idrRequest");
    }
    // Only the presence of an error text is compared, so its wording may change freely.
    QCOMPARE(!r.error.isEmpty(), error);
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_CastProtocol)
#include "tst_castprotocol.moc"
