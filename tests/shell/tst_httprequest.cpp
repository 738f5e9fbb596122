/*
 * Feeds RTSP and HTTP text to HttpRequest from memory and checks the status, body, headers,
 * parameters, cookies and uploaded file it yields. A case appends bytes to a FeedDevice and calls
 * drain, which hands them to the request until they run out or the message is complete or aborted.
 * The request keeps its state between drains, so a message can arrive in parts. HttpCookie is
 * checked on its own at the end, from text to fields and back.
 */
#include "shell/httprequest.h"

#include <QIODevice>
#include <QTemporaryFile>
#include <QtTest>

namespace {
// A sequential device fed piece by piece, like a socket receiving segments.
class FeedDevice : public QIODevice
{
public:
    // Opened without the Unbuffered flag, so QIODevice may pull more out of pending than a caller
    // asked for and keep the rest in its own buffer.
    FeedDevice() { open(QIODevice::ReadOnly); }
    void feed(const QByteArray &data) { pending += data; }
    bool isSequential() const override { return true; }
    // Counts both the bytes not yet fetched and those in QIODevice's buffer. Without the second
    // part drain would stop while buffered bytes were still unread.
    qint64 bytesAvailable() const override { return pending.size() + QIODevice::bytesAvailable(); }

protected:
    // Returns 0 when nothing is pending: for a sequential device that means no data for now,
    // whereas -1 would signal an error or the end. Bytes handed out are removed, so the next read
    // goes on where this one stopped.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, pending.size());
        if (n > 0)
            memcpy(data, pending.constData(), size_t(n));
        pending.remove(0, int(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray pending;
};

// The callers' loop: read while bytes are available and the message is not final.
void drain(HttpRequest &r, FeedDevice &dev)
{
    // One call need not take the whole message, hence the loop. It ends only if each call consumes
    // bytes or brings the request to a final status; bytes behind a complete message stay unread.
    while (dev.bytesAvailable() > 0 && r.getStatus() != HttpRequest::complete
           && r.getStatus() != HttpRequest::abort)
        r.readFromSocket(&dev);
}
} // namespace

class TestHttpRequest : public QObject
{
    Q_OBJECT
private slots:
    void wholeMessages_data()
    {
        // The status is compared as a number: 3 in the rows where the message is read to its end,
        // 4 in those where it is refused.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("body with length")
            << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello") << 3 << QByteArray("hello");
        QTest::newRow("no length: complete after headers")
            << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n") << 3 << QByteArray();
        // The length header is matched by exact case, so this message counts as having none: it
        // completes after the headers and "hello" is not read as a body.
        QTest::newRow("lower-case length is another header")
            << QByteArray("RTSP/1.0 200 OK\r\ncontent-length: 5\r\n\r\nhello") << 3 << QByteArray();
        // The announced size alone is enough for refusal; no body byte is fed.
        QTest::newRow("body too large") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 20000\r\n\r\n")
                                        << 4 << QByteArray();
        // The first line of a response may have more than three words, as the reason text can
        // contain spaces. A request line of four words is refused in a row below.
        QTest::newRow("reason of two words")
            << QByteArray("RTSP/1.0 404 Not Found\r\nContent-Length: 2\r\n\r\nno") << 3 << QByteArray("no");
        QTest::newRow("first line of two words") << QByteArray("GARBAGE LINE\r\n\r\n") << 4 << QByteArray();
        QTest::newRow("request with four words") << QByteArray("GET / HTTP/1.1 extra\r\n\r\n") << 4
                                                  << QByteArray();
        QTest::newRow("negative length") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: -3\r\n\r\n") << 4
                                         << QByteArray();
        QTest::newRow("bare LF line ends")
            << QByteArray("RTSP/1.0 200 OK\nContent-Length: 3\n\nabc") << 3 << QByteArray("abc");
        // Explicit sizes are needed because the body starts with a zero byte, at which a plain
        // literal would end. 42 is 17 for the first line, 19 for the header, 2 for the blank line
        // and 4 for the body.
        QTest::newRow("binary body") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n\x00\x01\r\n", 42)
                                     << 3 << QByteArray("\x00\x01\r\n", 4);
    }
    void wholeMessages()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        HttpRequest r;
        FeedDevice dev;
        dev.feed(input);
        drain(r, dev);
        QCOMPARE(r.getStatus(), status);
        QCOMPARE(r.getBody(), body);
    }

    // Every split point: the message is still read whole when the rest arrives later.
    void splitAtEveryPosition()
    {
        const QByteArray msg("RTSP/1.0 200 OK\r\nCSeq: 3\r\nContent-Length: 11\r\n\r\n{\"a\":12345}");
        // Both ends are included: at 0 the first drain has nothing to read, at msg.size() the
        // second has nothing. The cuts between also fall inside a CR LF pair, a header name and
        // the body.
        for (int cut = 0; cut <= msg.size(); ++cut) {
            HttpRequest r;
            FeedDevice dev;
            dev.feed(msg.left(cut));
            drain(r, dev);
            dev.feed(msg.mid(cut));
            drain(r, dev);
            QVERIFY2(r.getStatus() == HttpRequest::complete, qPrintable(QString::number(cut)));
            QCOMPARE(r.getBody(), QByteArray("{\"a\":12345}"));
            QCOMPARE(r.getHeader("CSeq"), QByteArray("3"));
        }
    }

    void partialMessageGivesBodySoFar()
    {
        HttpRequest r;
        FeedDevice dev;
        dev.feed("RTSP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc");
        drain(r, dev);
        // Three of ten bytes have come: drain stops for lack of input, not because the message
        // ended, and getBody already returns those three.
        QCOMPARE(r.getStatus(), int(HttpRequest::waitForBody));
        QCOMPARE(r.getBody(), QByteArray("abc"));
    }

    void oversizedHeadersAbort()
    {
        HttpRequest r;
        FeedDevice dev;
        dev.feed("RTSP/1.0 200 OK\r\n");
        // Each line is short, but 2000 lines of 22 bytes make 44000 with no blank line to end the
        // headers, so it is the total that must trigger the abort.
        for (int i = 0; i < 2000; ++i)
            dev.feed("X-Filler: 0123456789\r\n");
        drain(r, dev);
        QCOMPARE(r.getStatus(), int(HttpRequest::abort));
    }

    void endlessLineAborts()
    {
        HttpRequest r;
        FeedDevice dev;
        // No line end ever comes, so the request must give up on size instead of collecting the
        // line without limit.
        dev.feed(QByteArray(40000, 'a'));
        drain(r, dev);
        QCOMPARE(r.getStatus(), int(HttpRequest::abort));
    }

    // A header line that starts with a space continues the previous value: "a" and " b" become "a
    // b".
    void continuationLine()
    {
        HttpRequest r;
        FeedDevice dev;
        dev.feed("RTSP/1.0 200 OK\r\nX: a\r\n b\r\n\r\n");
        drain(r, dev);
        QCOMPARE(r.getStatus(), int(HttpRequest::complete));
        QCOMPARE(r.getHeader("X"), QByteArray("a b"));
    }

    // Parameters from the query and from the form body end up in one set, with + read as a space
    // and %41 as A. Quotes protect the semicolon in cookie s and are dropped from its value.
    // Cookies are kept apart from the headers, so asking for the Cookie header gives nothing.
    void parametersAndCookies()
    {
        HttpRequest r;
        FeedDevice dev;
        dev.feed("POST /x?a=1&b=hello+w%41rld HTTP/1.1\r\nCookie: s=\"q;r\"; t=2\r\nContent-Length: 3\r\n\r\nc=4");
        drain(r, dev);
        QCOMPARE(r.getStatus(), int(HttpRequest::complete));
        QCOMPARE(r.getPath(), QByteArray("/x"));
        QCOMPARE(r.getParameter("a"), QByteArray("1"));
        QCOMPARE(r.getParameter("b"), QByteArray("hello wArld"));
        QCOMPARE(r.getParameter("c"), QByteArray("4"));
        QCOMPARE(r.getCookie("s"), QByteArray("q;r"));
        QCOMPARE(r.getCookie("t"), QByteArray("2"));
        QVERIFY(r.getHeader("Cookie").isEmpty());
    }

    void multipartBody()
    {
        const QByteArray body = "--XyZ\r\n"
                                "Content-Disposition: form-data; name=\"field\"\r\n\r\n"
                                "value\r\n"
                                "--XyZ\r\n"
                                "Content-Disposition: form-data; name=\"up\"; filename=\"f.txt\"\r\n"
                                "Content-Type: text/plain\r\n\r\n"
                                "line1\r\nline2\r\n"
                                "--XyZ--\r\n";
        HttpRequest r;
        FeedDevice dev;
        dev.feed("POST /u HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=\"XyZ\"\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        drain(r, dev);
        QCOMPARE(r.getStatus(), int(HttpRequest::complete));
        QCOMPARE(r.getParameter("field"), QByteArray("value"));
        // A file part also leaves a parameter under its field name, holding the file name.
        QCOMPARE(r.getParameter("up"), QByteArray("f.txt"));
        QTemporaryFile *f = r.getUploadedFile("up");
        QVERIFY(f);
        // The line break inside the content is kept, while the one before the closing boundary
        // belongs to the boundary and is left out.
        QCOMPARE(f->readAll(), QByteArray("line1\r\nline2"));
    }

    void cookieText()
    {
        HttpCookie c("id=42; Path=/a; Max-Age=60; Secure");
        QCOMPARE(c.getName(), QByteArray("id"));
        QCOMPARE(c.getValue(), QByteArray("42"));
        QCOMPARE(c.getMaxAge(), 60);
        QVERIFY(c.getSecure());
        // The attributes come out in a fixed order, not that of the input: Max-Age moves ahead of
        // Path, and Version=1 is added though the text had none.
        QCOMPARE(c.toByteArray(), QByteArray("id=42; Max-Age=60; Path=/a; Secure; Version=1"));
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestHttpRequest)
#include "tst_httprequest.moc"
