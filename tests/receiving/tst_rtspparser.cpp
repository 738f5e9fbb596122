// The RTSP request parser, request and reply objects and the SDP reader.

#include "receiving/service/rtsp_message.h"
#include "receiving/service/rtsp_parser.h"

#include <QtTest>

namespace {

// Carries the outcome of one feed() run back to the test. QVERIFY and QCOMPARE expand to a bare
// return, so they cannot be used inside feed(); callers check these fields instead. The text
// fields and headers are filled only for a completed request, and error holds either the parser's
// error name or feed()'s own message.
struct Parsed {
    bool complete = false;
    bool failed = false;
    QByteArray error;
    QByteArray method, url, body;
    QMap<QByteArray, QByteArray> headers;
    // Return value of the last feed call made, which after completion is the number of bytes left
    // unconsumed.
    size_t rest = 0;
};

// Feeds bytes in the given pieces into one request; records what it holds.
Parsed feed(const QList<QByteArray> &pieces, const QList<QByteArray> &headerNames)
{
    Parsed p;
    rtsp_request *r = rtsp_request_create();
    // Stops at the first failure or completion, so later pieces are not fed and rest keeps the
    // value from the call that ended the request.
    for (int i = 0; i < pieces.size(); ++i) {
        p.rest = rtsp_request_feed(r, pieces[i].constData(), size_t(pieces[i].size()));
        if (rtsp_request_failed(r) || rtsp_request_complete(r))
            break;
        // Neither flag is set when this branch is taken, so complete stays false and a caller that
        // verifies it fails with this text.
        if (p.rest != 0) { // before completion every call returns 0
            p.error = "nonzero return mid-message";
            break;
        }
    }
    p.complete = rtsp_request_complete(r);
    p.failed = rtsp_request_failed(r);
    if (p.failed)
        p.error = rtsp_request_error_name(r);
    if (p.complete) {
        // Copies into QByteArrays, because the request is freed before the result is returned.
        p.method = rtsp_request_method(r);
        p.url = rtsp_request_url(r);
        int len = 0;
        const char *b = rtsp_request_body(r, &len);
        p.body = QByteArray(b, len);
        for (const QByteArray &n : headerNames) {
            const char *v = rtsp_request_header(r, n.constData());
            // A null result leaves the name out of the map, so contains() tells a missing header
            // from one that was found.
            if (v)
                p.headers.insert(n, v);
        }
    }
    rtsp_request_free(r);
    return p;
}

// The body is 8 bytes of "bplist00" plus 3 of "abc", which is the 11 in Content-Length. Change
// both together, or the request stays incomplete or leaves bytes over.
const QByteArray kSetup = "SETUP rtsp://10.0.0.5/1234 RTSP/1.0\r\n"
                          "CSeq: 3\r\n"
                          "Content-Type: application/x-apple-binary-plist\r\n"
                          "Content-Length: 11\r\n"
                          "\r\n"
                          "bplist00abc";

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name. Q_OBJECT sits in a .cpp file here, which is why the generated .moc file
// is included at the end.
class TestRtspParser : public QObject {
    Q_OBJECT
private slots:
    void requestLine();
    void splitAtEveryByte_data();
    void splitAtEveryByte();
    void twoRequestsInOneBuffer();
    void headerOverflow();
    void headerNamesIgnoreCase();
    void malformed_data();
    void malformed();
    void refusesInputAfterError();
    void bodyCap();
    void chunkedBody();
    void replyBytes();
    void sdp();
};

void TestRtspParser::requestLine()
{
    rtsp_request *r = rtsp_request_create();
    // Zero is also what an unfinished request returns, so completion has to be checked separately.
    QCOMPARE(rtsp_request_feed(r, kSetup.constData(), size_t(kSetup.size())), size_t(0));
    QVERIFY(rtsp_request_complete(r));
    QCOMPARE(QByteArray(rtsp_request_method(r)), QByteArray("SETUP"));
    QCOMPARE(QByteArray(rtsp_request_url(r)), QByteArray("rtsp://10.0.0.5/1234"));
    rtsp_request_free(r);

    // Runs the same bytes through the low-level parser directly, since the version numbers and
    // error code are read from its own fields. With empty settings no callbacks are installed.
    rtsp_http_parser parser;
    parser.data = nullptr;
    rtsp_http_parser_init(&parser, RTSP_HTTP_REQUEST);
    rtsp_http_parser_settings none{};
    rtsp_http_parser_execute(&parser, &none, kSetup.constData(), size_t(kSetup.size()));
    QCOMPARE(int(parser.http_errno), int(HPE_OK));
    QCOMPARE(int(parser.http_major), 1);
    QCOMPARE(int(parser.http_minor), 0);
    QCOMPARE(QByteArray(rtsp_http_method_name(parser.method)), QByteArray("SETUP"));
    // A number outside the method table gives a placeholder name, not a null pointer.
    QCOMPARE(QByteArray(rtsp_http_method_name(37)), QByteArray("<unknown>"));
}

void TestRtspParser::splitAtEveryByte_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("setup with body") << kSetup << QByteArray("SETUP") << QByteArray("bplist00abc");
    QTest::newRow("options with challenge")
        << QByteArray("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nApple-Challenge: AAECAwQFBgcICQoLDA0ODw\r\n\r\n")
        << QByteArray("OPTIONS") << QByteArray();
    // Blank lines before the request line are skipped, and a bare LF ends a line as CRLF does. The
    // body's own CRLF counts towards its length: 6 bytes of "volume" plus 2 make 8.
    QTest::newRow("leading blank lines, bare LF")
        << QByteArray("\r\n\r\nGET_PARAMETER rtsp://x/y RTSP/1.0\nCSeq: 9\nContent-Length: 8\n\nvolume\r\n")
        << QByteArray("GET_PARAMETER") << QByteArray("volume\r\n");
    // Chunks of 4 and 3 bytes join into the 7-byte body. The ";ext=1" extension and the trailer
    // header must be consumed without ending up in it.
    QTest::newRow("chunked")
        << QByteArray("POST /auth-setup RTSP/1.0\r\nCSeq: 2\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "4\r\nabcd\r\n3;ext=1\r\nefg\r\n0\r\nX-Trailer: 1\r\n\r\n")
        << QByteArray("POST") << QByteArray("abcdefg");
}

void TestRtspParser::splitAtEveryByte()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, body);
    const QList<QByteArray> names{"CSeq", "Content-Type", "Apple-Challenge"};
    // The unsplit run is the reference: method and body are checked against the row, then every
    // split must reproduce the same result, including the URL and headers that the row does not
    // list.
    const Parsed whole = feed({message}, names);
    QVERIFY2(whole.complete, whole.error.constData());
    QCOMPARE(whole.method, method);
    QCOMPARE(whole.body, body);
    // Both halves are non-empty, so a message of N bytes gives N - 1 splits. This puts a cut
    // inside each token, CRLF pair, chunk size and body, where parser state must survive between
    // calls.
    for (int a = 1; a < message.size(); ++a) {
        const Parsed two = feed({message.left(a), message.mid(a)}, names);
        QVERIFY2(two.complete, qPrintable(QStringLiteral("split at %1: %2").arg(a).arg(QString(two.error))));
        QCOMPARE(two.method, whole.method);
        QCOMPARE(two.url, whole.url);
        QCOMPARE(two.headers, whole.headers);
        QCOMPARE(two.body, whole.body);
    }
    // Byte by byte.
    QList<QByteArray> bytes;
    for (char c : message)
        bytes.append(QByteArray(1, c));
    const Parsed single = feed(bytes, names);
    QVERIFY2(single.complete, single.error.constData());
    QCOMPARE(single.headers, whole.headers);
    QCOMPARE(single.body, whole.body);
}

void TestRtspParser::twoRequestsInOneBuffer()
{
    const QByteArray second = "TEARDOWN rtsp://x/1 RTSP/1.0\r\nCSeq: 4\r\n\r\n";
    const QByteArray both = kSetup + second;
    rtsp_request *r = rtsp_request_create();
    // Parsing stops at the end of the first body, so the return value equals the length of the
    // whole second request.
    const size_t rest = rtsp_request_feed(r, both.constData(), size_t(both.size()));
    QVERIFY(rtsp_request_complete(r));
    QCOMPARE(rest, size_t(second.size()));
    rtsp_request_free(r);
    r = rtsp_request_create();
    // The unread bytes are the last rest bytes of the buffer, so this pointer lands on the "T" of
    // TEARDOWN. A fresh request object takes them.
    QCOMPARE(rtsp_request_feed(r, both.constData() + both.size() - rest, rest), size_t(0));
    QVERIFY(rtsp_request_complete(r));
    QCOMPARE(QByteArray(rtsp_request_method(r)), QByteArray("TEARDOWN"));
    QCOMPARE(QByteArray(rtsp_request_header(r, "cseq")), QByteArray("4"));
    rtsp_request_free(r);
}

void TestRtspParser::headerOverflow()
{
    QByteArray msg = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n";
    // Each filler line is 10 + 100 + 2 = 112 bytes on top of the first 29. The loop ends after 732
    // lines at 82013 bytes, past the 81920 limit before the closing blank line is added.
    while (msg.size() <= 81920)
        msg += "X-Filler: " + QByteArray(100, 'a') + "\r\n";
    msg += "\r\n";
    const Parsed p = feed({msg}, {});
    QVERIFY(p.failed);
    QCOMPARE(p.error, QByteArray("HPE_HEADER_OVERFLOW"));

    // Just under the limit still parses.
    QByteArray fits = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n";
    const QByteArray tail = "\r\n";
    // The 12 covers "X-Filler: " (10 bytes) and its CRLF (2). The value is then 81920 - 29 - 12 -
    // 2 = 81877 bytes long, making the message exactly 81920 bytes with its blank line, a size
    // that must still be accepted.
    fits += "X-Filler: " + QByteArray(81920 - fits.size() - 12 - tail.size(), 'b') + "\r\n";
    fits += tail;
    QCOMPARE(fits.size(), 81920);
    QVERIFY(feed({fits}, {}).complete);
}

void TestRtspParser::headerNamesIgnoreCase()
{
    // The map is keyed by the spelling asked for and QByteArray keys are case-sensitive, so each
    // spelling is present only if the request's own lookup ignored case.
    const Parsed p = feed({kSetup}, {"CSeq", "cseq", "CSEQ", "content-length", "Missing"});
    QCOMPARE(p.headers.value("CSeq"), QByteArray("3"));
    QCOMPARE(p.headers.value("cseq"), QByteArray("3"));
    QCOMPARE(p.headers.value("CSEQ"), QByteArray("3"));
    QCOMPARE(p.headers.value("content-length"), QByteArray("11"));
    QVERIFY(!p.headers.contains("Missing"));
}

void TestRtspParser::malformed_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("unknown method") << QByteArray("FETCH / RTSP/1.0\r\n\r\n") << QByteArray("HPE_INVALID_METHOD");
    QTest::newRow("lower-case method") << QByteArray("options * RTSP/1.0\r\n\r\n") << QByteArray("HPE_INVALID_METHOD");
    QTest::newRow("protocol") << QByteArray("OPTIONS * XTSP/1.0\r\n\r\n") << QByteArray("HPE_INVALID_CONSTANT");
    QTest::newRow("version 0") << QByteArray("OPTIONS * RTSP/0.9\r\n\r\n") << QByteArray("HPE_INVALID_VERSION");
    QTest::newRow("version 1000")
        << QByteArray("OPTIONS * RTSP/1.1000\r\n\r\n") << QByteArray("HPE_INVALID_VERSION");
    // The message needs no proper ending, because the byte after the CR is already enough to fail.
    QTest::newRow("CR without LF") << QByteArray("OPTIONS * RTSP/1.0\rX") << QByteArray("HPE_LF_EXPECTED");
    QTest::newRow("header token") << QByteArray("OPTIONS * RTSP/1.0\r\nBad Name: 1\r\n\r\n")
                                  << QByteArray("HPE_INVALID_HEADER_TOKEN");
    QTest::newRow("content length letters")
        << QByteArray("OPTIONS * RTSP/1.0\r\nContent-Length: 1x\r\n\r\n") << QByteArray("HPE_INVALID_CONTENT_LENGTH");
    QTest::newRow("negative content length")
        << QByteArray("OPTIONS * RTSP/1.0\r\nContent-Length: -1\r\n\r\n") << QByteArray("HPE_INVALID_CONTENT_LENGTH");
    // The two values differ, and the request is rejected without either one being picked.
    QTest::newRow("two content lengths")
        << QByteArray("OPTIONS * RTSP/1.0\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n")
        << QByteArray("HPE_INVALID_CONTENT_LENGTH");
    QTest::newRow("chunk size") << QByteArray("POST / RTSP/1.0\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                << QByteArray("HPE_INVALID_CHUNK_SIZE");
    // The space after \x01 also ends the hex escape; a hex digit in its place would become part of
    // the escape.
    QTest::newRow("control in url") << QByteArray("OPTIONS a\x01 RTSP/1.0\r\n\r\n") << QByteArray("HPE_INVALID_URL");
}

void TestRtspParser::malformed()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, error);
    const Parsed p = feed({message}, {});
    // The error name alone would not show that the request also stayed incomplete.
    QVERIFY(!p.complete);
    QCOMPARE(p.error, error);
}

void TestRtspParser::refusesInputAfterError()
{
    rtsp_request *r = rtsp_request_create();
    const QByteArray bad = "BOGUS";
    rtsp_request_feed(r, bad.constData(), size_t(bad.size()));
    QVERIFY(rtsp_request_failed(r));
    // An error is permanent for the object: even a valid request is ignored. The return value is 0
    // here as it is after success, so callers must ask rtsp_request_failed().
    QCOMPARE(rtsp_request_feed(r, kSetup.constData(), size_t(kSetup.size())), size_t(0));
    QVERIFY(!rtsp_request_complete(r));
    rtsp_request_free(r);
}

void TestRtspParser::bodyCap()
{
    // No body is sent, so the declared length alone must trigger the error, one byte above the
    // cap.
    const QByteArray over = "ANNOUNCE * RTSP/1.0\r\nContent-Length: " +
                            QByteArray::number(RTSP_HTTP_MAX_BODY_SIZE + 1) + "\r\n\r\n";
    QCOMPARE(feed({over}, {}).error, QByteArray("HPE_INVALID_CONTENT_LENGTH"));
    // This number does not fit in 64 bits, so it checks that the length cannot wrap round to a
    // small, acceptable value.
    const QByteArray huge = "ANNOUNCE * RTSP/1.0\r\nContent-Length: 99999999999999999999999\r\n\r\n";
    QCOMPARE(feed({huge}, {}).error, QByteArray("HPE_INVALID_CONTENT_LENGTH"));
    // Chunks adding up past the cap fail too.
    QByteArray chunked = "POST / RTSP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Chunk sizes are written in hexadecimal. Each chunk is just over half the cap, so one fits
    // and two do not: with a cap of 100 they would be 51 + 51 = 102. The second size line must
    // fail before any of its data arrives.
    chunked += QByteArray::number(RTSP_HTTP_MAX_BODY_SIZE / 2 + 1, 16) + "\r\n";
    chunked += QByteArray(RTSP_HTTP_MAX_BODY_SIZE / 2 + 1, 'x') + "\r\n";
    chunked += QByteArray::number(RTSP_HTTP_MAX_BODY_SIZE / 2 + 1, 16) + "\r\n";
    QCOMPARE(feed({chunked}, {}).error, QByteArray("HPE_INVALID_CHUNK_SIZE"));
}

void TestRtspParser::chunkedBody()
{
    const QByteArray msg = "POST /auth-setup RTSP/1.0\r\nCSeq: 2\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "2\r\nhi\r\n0\r\n\r\nOPTIONS * RTSP/1.0\r\n";
    rtsp_request *r = rtsp_request_create();
    const size_t rest = rtsp_request_feed(r, msg.constData(), size_t(msg.size()));
    QVERIFY(rtsp_request_complete(r));
    // The zero chunk and its blank line end the request, so the start of the next one is left
    // unread.
    QCOMPARE(rest, size_t(strlen("OPTIONS * RTSP/1.0\r\n")));
    int len = 0;
    // The length is a literal because len is written by a call in the same argument list, and the
    // order in which arguments are evaluated is unspecified.
    QCOMPARE(QByteArray(rtsp_request_body(r, &len), 2), QByteArray("hi"));
    QCOMPARE(len, 2);
    rtsp_request_free(r);
}

void TestRtspParser::replyBytes()
{
    rtsp_reply *reply = rtsp_reply_create("RTSP/1.0", 200, "OK");
    rtsp_reply_add_header(reply, "CSeq", "7");
    // Finishing without a body adds just the blank line and no Content-Length; the reply below,
    // which has a body, gets that header automatically.
    rtsp_reply_finish(reply, nullptr, 0);
    int len = 0;
    const char *bytes = rtsp_reply_bytes(reply, &len);
    QCOMPARE(QByteArray(bytes, len), QByteArray("RTSP/1.0 200 OK\r\nCSeq: 7\r\n\r\n"));
    QVERIFY(!rtsp_reply_closes(reply));
    rtsp_reply_free(reply);

    reply = rtsp_reply_create("RTSP/1.0", 200, "OK");
    rtsp_reply_add_header(reply, "CSeq", "8");
    rtsp_reply_finish(reply, "Volume 1.000000", 15);
    bytes = rtsp_reply_bytes(reply, &len);
    QCOMPARE(QByteArray(bytes, len),
             QByteArray("RTSP/1.0 200 OK\r\nCSeq: 8\r\nContent-Length: 15\r\n\r\nVolume 1.000000"));
    rtsp_reply_free(reply);

    // The buffer grows past its first 4096 bytes.
    reply = rtsp_reply_create("RTSP/1.0", 401, "Unauthorized");
    const QByteArray big(10000, 'v');
    rtsp_reply_add_header(reply, "X-Big", big.constData());
    // The close flag is kept beside the reply: the expected bytes below gain no header from it,
    // and it is read back through rtsp_reply_closes().
    rtsp_reply_set_close(reply, 1);
    rtsp_reply_finish(reply, nullptr, 0);
    bytes = rtsp_reply_bytes(reply, &len);
    QCOMPARE(QByteArray(bytes, len), "RTSP/1.0 401 Unauthorized\r\nX-Big: " + big + "\r\n\r\n");
    QVERIFY(rtsp_reply_closes(reply));
    rtsp_reply_free(reply);
}

void TestRtspParser::sdp()
{
    // Duplicate attributes show which one is kept, and the final line deliberately lacks its line
    // ending.
    const QByteArray text = "v=0\r\no=iTunes 1 0 IN IP4 10.0.0.2\r\ns=iTunes\r\nc=IN IP4 10.0.0.2\r\nt=0 0\r\n"
                            "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 AppleLossless\r\na=rtpmap:97 second\r\n"
                            "a=fmtp:96 352 0 16\r\na=rsaaeskey:first\r\na=rsaaeskey:last\r\na=aesiv:iv\r\n"
                            "a=min-latency:11025";
    sdp_t *s = sdp_parse(text.constData(), text.size());
    QVERIFY(s);
    QCOMPARE(QByteArray(sdp_get_version(s)), QByteArray("0"));
    QCOMPARE(QByteArray(sdp_get_connection(s)), QByteArray("IN IP4 10.0.0.2"));
    QCOMPARE(QByteArray(sdp_get_media(s)), QByteArray("audio 0 RTP/AVP 96"));
    QCOMPARE(QByteArray(sdp_get_rtpmap(s)), QByteArray("96 AppleLossless")); // first counts
    QCOMPARE(QByteArray(sdp_get_fmtp(s)), QByteArray("96 352 0 16"));
    QCOMPARE(QByteArray(sdp_get_rsaaeskey(s)), QByteArray("last")); // last counts
    QCOMPARE(QByteArray(sdp_get_aesiv(s)), QByteArray("iv"));
    // An attribute that never appears gives null, the same result as the unterminated line below.
    QVERIFY(!sdp_get_fpaeskey(s));
    QVERIFY(!sdp_get_min_latency(s)); // the last line has no line feed
    sdp_free(s);
}

// The tests only call functions directly, so no application object or event loop is created.
QTEST_APPLESS_MAIN(TestRtspParser)
#include "tst_rtspparser.moc"
