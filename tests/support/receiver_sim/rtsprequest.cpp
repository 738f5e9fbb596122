/*
 * Parses RTSP-style requests out of a growing receive buffer and builds the 200 replies to them.
 * take() removes a request only once its head and body are both there, so a caller can append
 * bytes and call again, or loop while it returns Complete. Header names are kept as sent and
 * looked up case-sensitively; Content-Length alone is matched in any case, by take() itself.
 */
#include "receiver_sim/rtsprequest.h"

namespace receiversim {

static const int kMaxHead = 16 * 1024;
static const int kMaxBody = 1024 * 1024;

QByteArray RtspRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first == name)
            return h.second;
    return QByteArray();
}

bool RtspRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first == name)
            return true;
    return false;
}

QVariantMap RtspRequest::headerMap() const
{
    // A repeated header keeps its last value here, while header() returns the first.
    QVariantMap m;
    for (const auto &h : headers)
        m.insert(QString::fromLatin1(h.first), QString::fromUtf8(h.second));
    return m;
}

RtspRequest::Result RtspRequest::take(QByteArray &buf, RtspRequest &out, QString &error)
{
    // Stray line ends between requests are tolerated.
    int skip = 0;
    while (skip < buf.size() && (buf.at(skip) == '\r' || buf.at(skip) == '\n'))
        ++skip;
    if (skip)
        buf.remove(0, skip);
    const int headEnd = buf.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // The limit applies only while the end of the head has not arrived.
        if (buf.size() > kMaxHead) {
            error = QStringLiteral("header block longer than %1 bytes").arg(kMaxHead);
            return Bad;
        }
        return Incomplete;
    }
    const QList<QByteArray> lines = buf.left(headEnd).split('\n');
    RtspRequest r;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first.at(2).startsWith("RTSP/")) {
        error = QStringLiteral("bad request line \"%1\"").arg(QString::fromLatin1(lines.value(0).left(80)));
        return Bad;
    }
    r.method = first.at(0);
    r.uri = first.at(1);
    r.version = first.at(2);
    int contentLength = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray l = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        const int colon = l.indexOf(':');
        // Rejects a line without a colon (-1) or starting with one (0).
        if (colon <= 0) {
            error = QStringLiteral("bad header line \"%1\"").arg(QString::fromLatin1(l.left(80)));
            return Bad;
        }
        const QByteArray name = l.left(colon).trimmed();
        const QByteArray value = l.mid(colon + 1).trimmed();
        r.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            contentLength = value.toInt(&ok);
            if (!ok || contentLength < 0 || contentLength > kMaxBody) {
                error = QStringLiteral("bad Content-Length \"%1\"").arg(QString::fromLatin1(value));
                return Bad;
            }
        }
    }
    // The 4 is the blank-line terminator: a head of 60 bytes with Content-Length 12 needs 76 bytes
    // in all.
    const int total = headEnd + 4 + contentLength;
    // The buffer keeps the request, and the head is parsed again on the next call.
    if (buf.size() < total)
        return Incomplete;
    r.body = buf.mid(headEnd + 4, contentLength);
    r.raw = buf.left(total);
    buf.remove(0, total);
    // The output is written only on success; the other results leave it untouched.
    out = r;
    return Complete;
}

QByteArray rtspReply(const QByteArray &cseq, const QByteArray &body, const QByteArray &contentType)
{
    QByteArray r = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n";
    if (!contentType.isEmpty())
        r += "Content-Type: " + contentType + "\r\n";
    r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    return r + body;
}

} // namespace receiversim
