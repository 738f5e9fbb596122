/*
 * Parses one HTTP-shaped message step by step as its bytes arrive, and implements a cookie class
 * whose splitter the parser shares. readFromSocket() performs one step per call, chosen by status:
 * the first line, then one header line, then a piece of the body. An incomplete line waits in
 * lineBuffer for the next call. A body goes to bodyData or, for multipart forms, to a temp file
 * that is parsed once it has fully arrived. On completion the parameters and cookies are
 * extracted; complete and abort are final, so an object serves one message.
 */
#include "shell/httprequest.h"

#include "shell/logging/qslog.h"

#include <QAbstractSocket>
#include <QIODevice>
#include <QTemporaryFile>

HttpRequest::HttpRequest(void *) {}

HttpRequest::~HttpRequest()
{
    // The request owns these objects, and a QTemporaryFile removes its file from disk when
    // destroyed, so uploads do not outlive the request.
    qDeleteAll(uploadedFiles);
    delete tempFile;
}

bool HttpRequest::readLine(QIODevice *socket, QByteArray &line)
{
    // One byte more than the limit leaves, so that an overlong message is noticed: with 15990 of
    // 16000 bytes used, room is 11, and taking them all brings currentSize to 16001, which
    // readFromSocket() aborts.
    const qint64 room = qint64(maxSize) - currentSize + 1;
    if (room <= 0) {
        currentSize = maxSize + 1; // nothing may be read any more: the size check aborts
        return false;
    }
    const QByteArray chunk = socket->readLine(room + 1 > 1 ? room + 1 : 2);
    // A partial line stays buffered with its bytes already counted, so the limit also covers a
    // line that never ends.
    lineBuffer.append(chunk);
    currentSize += chunk.size();
    // A line ends at LF; a CR alone may be the first half of a CR LF split across segments.
    if (!lineBuffer.contains('\n'))
        return false;
    // This drops the line end and outer blanks alike, so a line of blanks reads as empty and ends
    // the headers.
    line = lineBuffer.trimmed();
    lineBuffer.clear();
    return true;
}

void HttpRequest::readRequest(QIODevice *socket)
{
    QByteArray line;
    // Empty lines ahead of the first line are skipped: status stays waitForRequest, and the next
    // call tries again.
    if (!readLine(socket, line) || line.isEmpty())
        return;
    const QList<QByteArray> list = line.split(' ');
    // A reply's status line ("RTSP/1.0 404 Not Found") may carry a reason of several words.
    const bool statusLine = list.size() > 3 && (list[0].startsWith("RTSP/") || list[0].startsWith("HTTP/"));
    if (list.size() != 3 && !statusLine) {
        QLOG_WARN() << "HttpRequest: received broken HTTP request, invalid first line";
        status = abort;
        return;
    }
    method = list.at(0).trimmed();
    path = list.at(1);
    // The reason starts after two words and two spaces: for "RTSP/1.0 404 Not Found" that is 8 + 3
    // + 2 = 13, giving "Not Found". In a reply, method thus holds the protocol, path the code and
    // version the reason.
    version = statusLine ? QByteArray(line.mid(list[0].size() + list[1].size() + 2)) : list.at(2);
    if (auto *s = qobject_cast<QAbstractSocket *>(socket))
        address = s->peerAddress();
    status = waitForHeader;
}

void HttpRequest::readHeader(QIODevice *socket)
{
    QByteArray line;
    if (!readLine(socket, line))
        return;
    const int colon = line.indexOf(':');
    // The name must not be empty, and only the first colon separates: "Host: a:80" gives the value
    // "a:80".
    if (colon > 0) {
        currentHeader = line.left(colon);
        headers.insert(currentHeader, line.mid(colon + 1).trimmed());
        return;
    }
    if (!line.isEmpty()) {
        if (headers.contains(currentHeader))
            headers.insert(currentHeader, headers.value(currentHeader) + ' ' + line);
        return;
    }
    // End of the headers.
    const QByteArray contentType = headers.value("Content-Type");
    if (contentType.startsWith("multipart/form-data")) {
        const int at = contentType.indexOf("boundary=");
        if (at >= 0) {
            // The boundary doubles as the multipart switch: once it is set, the larger size limit
            // and the temp file apply.
            boundary = contentType.mid(at + 9);
            if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
                boundary = boundary.mid(1, boundary.size() - 2);
        }
    }
    const QByteArray length = headers.value("Content-Length");
    if (!length.isEmpty()) {
        bool ok = false;
        expectedBodySize = length.toInt(&ok);
        if (!ok || expectedBodySize < 0) {
            QLOG_WARN() << "HttpRequest: invalid Content-Length" << length;
            status = abort;
            return;
        }
    }
    // A missing Content-Length leaves 0 and means no body. Otherwise the announced size is checked
    // before any body byte is read, in 64 bits where the sum could exceed an int.
    if (expectedBodySize == 0) {
        status = complete;
    } else if (boundary.isEmpty() && qint64(currentSize) + expectedBodySize > maxSize) {
        QLOG_WARN() << "HttpRequest: expected body is too large";
        status = abort;
    } else if (!boundary.isEmpty() && expectedBodySize > maxMultiPartSize) {
        QLOG_WARN() << "HttpRequest: expected multipart body is too large";
        status = abort;
    } else {
        status = waitForBody;
    }
}

void HttpRequest::readBody(QIODevice *socket)
{
    if (boundary.isEmpty()) {
        // No more than the announced body is requested, so bytes of a following message stay in
        // the device.
        const qint64 toRead = expectedBodySize - bodyData.size();
        const QByteArray data = socket->read(toRead);
        currentSize += data.size();
        bodyData.append(data);
        if (bodyData.size() >= expectedBodySize)
            status = complete;
        return;
    }
    if (!tempFile) {
        tempFile = new QTemporaryFile;
        if (!tempFile->open()) {
            QLOG_WARN() << "HttpRequest: Error writing temp file for multipart body";
            status = abort;
            return;
        }
    }
    // At most 65536 bytes are taken per call: a body of 100000 needs one step of 65536 and one of
    // 34464, or more if the device delivers less.
    const qint64 toRead = qMin<qint64>(expectedBodySize - tempFile->size(), 65536);
    const QByteArray data = socket->read(toRead);
    const qint64 written = tempFile->write(data);
    if (tempFile->size() >= maxMultiPartSize || tempFile->size() + qMax<qint64>(written, 0) > maxMultiPartSize) {
        QLOG_WARN() << "HttpRequest: received too many multipart bytes";
        status = abort;
    } else if (tempFile->size() >= expectedBodySize) {
        if (!tempFile->flush())
            QLOG_WARN() << "HttpRequest: Error writing temp file for multipart body";
        parseMultiPartFile();
        tempFile->close();
        status = complete;
    }
}

void HttpRequest::readFromSocket(QIODevice *socket)
{
    if (!socket || status == complete || status == abort)
        return;
    switch (status) {
    case waitForRequest:
        readRequest(socket);
        break;
    case waitForHeader:
        readHeader(socket);
        break;
    case waitForBody:
        readBody(socket);
        break;
    default:
        break;
    }
    // currentSize covers the first line, the headers and a plain body, but not multipart body
    // bytes, which readBody() limits through the size of the temp file.
    if (status != abort) {
        if (boundary.isEmpty() && currentSize > maxSize) {
            QLOG_WARN() << "HttpRequest: received too many bytes";
            status = abort;
        } else if (!boundary.isEmpty() && currentSize > maxMultiPartSize) {
            QLOG_WARN() << "HttpRequest: received too many bytes";
            status = abort;
        }
    }
    // This happens once per message, because the test at the top returns from the next call on.
    if (status == complete) {
        decodeRequestParams();
        extractCookies();
    }
}

QByteArray HttpRequest::urlDecode(const QByteArray &source)
{
    QByteArray buffer(source);
    // Done before percent decoding, so that only a literal plus becomes a space: "a+b%2Bc" gives
    // "a b+c".
    buffer.replace('+', ' ');
    return percentDecode(buffer);
}

QByteArray HttpRequest::percentDecode(const QByteArray &source)
{
    QByteArray out;
    out.reserve(source.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (int i = 0; i < source.size(); ++i) {
        // The index test lets an escape end exactly at the last byte; a cut-off "%2" or a "%zz"
        // fails and is copied unchanged.
        if (source[i] == '%' && i + 2 < source.size() && hex(source[i + 1]) >= 0 && hex(source[i + 2]) >= 0) {
            out.append(char(hex(source[i + 1]) * 16 + hex(source[i + 2])));
            i += 2;
        } else {
            out.append(source[i]);
        }
    }
    return out;
}

void HttpRequest::decodeRequestParams()
{
    QByteArray raw;
    // The query is cut from path for good: "/a?x=1" leaves "/a" and contributes "x=1".
    const int q = path.indexOf('?');
    if (q >= 0) {
        raw = path.mid(q + 1);
        path = path.left(q);
    }
    const QByteArray contentType = headers.value("Content-Type");
    if (!bodyData.isEmpty()
        && (contentType.isEmpty() || contentType.startsWith("application/x-www-form-urlencoded"))) {
        // The form body goes behind the query, so for a name in both, getParameter() returns the
        // body's value, being the one inserted last.
        if (!raw.isEmpty())
            raw += '&';
        raw += bodyData;
    }
    if (raw.isEmpty())
        return;
    // Splitting and trimming come before decoding, so an encoded "&", "=" or space stays part of
    // its name or value.
    const QList<QByteArray> parts = raw.split('&');
    for (const QByteArray &part : parts) {
        const int eq = part.indexOf('=');
        if (eq < 0) {
            parameters.insert(urlDecode(part.trimmed()), QByteArray());
        } else {
            parameters.insert(urlDecode(part.left(eq).trimmed()), urlDecode(part.mid(eq + 1).trimmed()));
        }
    }
}

void HttpRequest::extractCookies()
{
    const QList<QByteArray> values = headers.values("Cookie");
    for (const QByteArray &value : values) {
        const QList<QByteArray> list = HttpCookie::splitCSV(value);
        for (const QByteArray &part : list) {
            // A part with no name before "=" is stored with its whole text as both name and value:
            // "a=1; flag" gives a = 1 and flag = flag.
            const int eq = part.indexOf('=');
            if (eq > 0)
                cookies.insert(part.left(eq).trimmed(), part.mid(eq + 1).trimmed());
            else
                cookies.insert(part.trimmed(), part.trimmed());
        }
    }
    // From here on the cookies are reachable through their own map only.
    headers.remove("Cookie");
}

namespace {
// The text after `marker` and a double quote, up to the next double quote.
QByteArray quotedAfter(const QByteArray &line, const QByteArray &marker)
{
    // The marker already includes the opening quote. A missing marker or closing quote gives an
    // empty result, which the caller takes as absent.
    const int at = line.indexOf(marker);
    if (at < 0)
        return QByteArray();
    const int start = at + marker.size();
    const int end = line.indexOf('"', start);
    return end < 0 ? QByteArray() : line.mid(start, end - start);
}
} // namespace

void HttpRequest::parseMultiPartFile()
{
    QLOG_DEBUG() << "HttpRequest: parsing multipart temp file";
    if (!tempFile->seek(0)) {
        QLOG_WARN() << "HttpRequest: cannot read temp file," << tempFile->errorString();
        return;
    }
    const QByteArray delimiter = "--" + boundary;
    // Each round handles one part: headers up to the blank line, then content up to the next
    // delimiter. The very first delimiter passes through the header loop as a line it ignores.
    while (!tempFile->atEnd()) {
        QByteArray fieldName, fileName;
        // Headers of one part.
        while (!tempFile->atEnd()) {
            const QByteArray line = tempFile->readLine(65536);
            if (line.startsWith("Content-Disposition:")) {
                if (line.contains("form-data")) {
                    // The leading space keeps this marker from matching inside "filename=".
                    fieldName = quotedAfter(line, " name=\"");
                    fileName = quotedAfter(line, " filename=\"");
                } else {
                    QLOG_DEBUG() << "HttpRequest: ignoring unsupported content part" << line;
                }
            } else if (line == "\r\n" || line == "\n") {
                break;
            }
        }
        // Content up to the next delimiter.
        QByteArray content;
        QTemporaryFile *upload = nullptr;
        // Only a named part with a file name gets a temp file; otherwise, or when that file cannot
        // be opened, the content is gathered in memory.
        if (!fieldName.isEmpty() && !fileName.isEmpty()) {
            upload = new QTemporaryFile;
            if (!upload->open()) {
                QLOG_WARN() << "HttpRequest: error writing temp file," << upload->errorString();
                delete upload;
                upload = nullptr;
            }
        }
        // Holds the latest line back until the next one is seen, since only then is it known
        // whether its line end belongs to a delimiter. "ab" and CR LF before a delimiter are
        // stored as "ab".
        QByteArray pending;
        bool found = false;
        while (!tempFile->atEnd()) {
            const QByteArray line = tempFile->readLine(65536);
            if (line.startsWith(delimiter)) {
                found = true;
                break;
            }
            // The CR LF before a delimiter belongs to the delimiter, not the content.
            if (upload)
                upload->write(pending);
            else
                content += pending;
            pending = line;
        }
        if (pending.endsWith("\r\n"))
            pending.chop(2);
        else if (pending.endsWith('\n'))
            pending.chop(1);
        if (upload)
            upload->write(pending);
        else
            content += pending;
        if (!fieldName.isEmpty()) {
            if (upload) {
                upload->flush();
                // Rewound so that a caller of getUploadedFile() reads from the start.
                upload->seek(0);
                parameters.insert(fieldName, fileName);
                // A repeated field keeps its latest file only. For a new field value() is null,
                // and deleting that does nothing.
                delete uploadedFiles.value(fieldName);
                uploadedFiles.insert(fieldName, upload);
                QLOG_DEBUG() << "HttpRequest: uploaded file size is" << upload->size();
            } else {
                parameters.insert(fieldName, content);
                QLOG_DEBUG() << "HttpRequest: set parameter" << fieldName << "=" << content;
            }
        } else {
            delete upload;
        }
        if (!found)
            break;
    }
}

HttpCookie::HttpCookie(const QByteArray &name_, const QByteArray &value_, int maxAge_, const QByteArray &path_,
                       const QByteArray &comment_, const QByteArray &domain_, bool secure_)
    : name(name_), value(value_), comment(comment_), domain(domain_), maxAge(maxAge_), path(path_), secure(secure_)
{
}

HttpCookie::HttpCookie(const QByteArray &source)
{
    const QList<QByteArray> list = splitCSV(source);
    bool first = true;
    for (const QByteArray &part : list) {
        const int eq = part.indexOf('=');
        const QByteArray n = eq >= 0 ? part.left(eq).trimmed() : part.trimmed();
        const QByteArray v = eq >= 0 ? part.mid(eq + 1).trimmed() : QByteArray();
        // The first part gives name and value whatever it is called. The attributes after it match
        // by exact case, and a number that cannot be read becomes 0.
        if (first) {
            name = n;
            value = v;
            first = false;
        } else if (n == "Comment") {
            comment = v;
        } else if (n == "Domain") {
            domain = v;
        } else if (n == "Max-Age") {
            maxAge = v.toInt();
        } else if (n == "Path") {
            path = v;
        } else if (n == "Secure") {
            secure = true;
        } else if (n == "Version") {
            version = v.toInt();
        } else {
            QLOG_DEBUG() << "HttpCookie: Ignoring unknown" << n << "=" << v;
        }
    }
}

QByteArray HttpCookie::toByteArray() const
{
    // Empty attributes and a zero maxAge are left out: name "a", value "1" and path "/" give "a=1;
    // Path=/; Version=1".
    QByteArray out = name + '=' + value;
    if (!comment.isEmpty())
        out += "; Comment=" + comment;
    if (!domain.isEmpty())
        out += "; Domain=" + domain;
    if (maxAge != 0)
        out += "; Max-Age=" + QByteArray::number(maxAge);
    if (!path.isEmpty())
        out += "; Path=" + path;
    if (secure)
        out += "; Secure";
    out += "; Version=" + QByteArray::number(version);
    return out;
}

QList<QByteArray> HttpCookie::splitCSV(const QByteArray &source)
{
    bool inString = false;
    QList<QByteArray> list;
    QByteArray buffer;
    for (char c : source) {
        // Quotes are dropped but protect semicolons: a="x;y"; b gives the items a=x;y and b. After
        // an unclosed quote the rest stays one item.
        if (c == '"') {
            inString = !inString;
        } else if (c == ';' && !inString) {
            buffer = buffer.trimmed();
            if (!buffer.isEmpty())
                list.append(buffer);
            buffer.clear();
        } else {
            buffer.append(c);
        }
    }
    buffer = buffer.trimmed();
    if (!buffer.isEmpty())
        list.append(buffer);
    return list;
}
