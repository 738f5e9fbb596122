/*
 * Declares a message parser fed by repeated calls, and a cookie value class. A caller passes the
 * same device to readFromSocket() as data arrives, until getStatus() gives complete or abort.
 * Parameters and cookies are filled only on reaching complete, so their getters are of use only
 * then. The parser owns its temp files through raw pointers and therefore cannot be copied. Names
 * in its maps are compared byte by byte, so case matters.
 */
#pragma once
// Incremental parser of one HTTP-shaped message read from a socket: the casting
// session and the heartbeat read the receiver's RTSP-style replies with it.

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QMultiMap>

class QIODevice;
class QTemporaryFile;

class HttpRequest
{
public:
    // The first four follow the normal course of a message; abort is the other end state, and no
    // step leaves complete or abort.
    enum RequestStatus { waitForRequest = 0, waitForHeader = 1, waitForBody = 2, complete = 3, abort = 4 };

    // The argument is ignored; the limits are the defaults set below.
    explicit HttpRequest(void *settings = nullptr);
    virtual ~HttpRequest();
    HttpRequest(const HttpRequest &) = delete;
    HttpRequest &operator=(const HttpRequest &) = delete;

    // Consumes what the device offers for the current state.
    void readFromSocket(QIODevice *socket);
    int getStatus() const { return status; }
    // Stays empty for multipart messages, whose body goes to the temp file and from there to
    // parameters and uploads.
    QByteArray getBody() const { return bodyData; }

    QByteArray getMethod() const { return method; }
    QByteArray getPath() const { return path; }
    QByteArray getVersion() const { return version; }
    // An absent name gives an empty value. Of repeated headers this returns the one inserted last,
    // getHeaders() all of them.
    QByteArray getHeader(const QByteArray &name) const { return headers.value(name); }
    QList<QByteArray> getHeaders(const QByteArray &name) const { return headers.values(name); }
    QMultiMap<QByteArray, QByteArray> getHeaderMap() const { return headers; }
    QByteArray getParameter(const QByteArray &name) const { return parameters.value(name); }
    QList<QByteArray> getParameters(const QByteArray &name) const { return parameters.values(name); }
    QMultiMap<QByteArray, QByteArray> getParameterMap() const { return parameters; }
    QByteArray getCookie(const QByteArray &name) const { return cookies.value(name); }
    // Hands out the map itself, so changes by the caller stay, and the reference must not outlive
    // the request.
    QMap<QByteArray, QByteArray> &getCookieMap() { return cookies; }
    // Null when the field has no upload. The request keeps ownership, so the pointer must not be
    // used after it is gone.
    QTemporaryFile *getUploadedFile(const QByteArray &fieldName) const { return uploadedFiles.value(fieldName); }
    QHostAddress getPeerAddress() const { return address; }

    static QByteArray urlDecode(const QByteArray &source);
    // Every "%" and two hexadecimal digits become that byte; anything else (a "+",
    // a lone "%") stays as it is.
    static QByteArray percentDecode(const QByteArray &source);
    static const char *version_text() { return "1.6.1"; }

private:
    void readRequest(QIODevice *socket);
    void readHeader(QIODevice *socket);
    void readBody(QIODevice *socket);
    bool readLine(QIODevice *socket, QByteArray &line);
    void decodeRequestParams();
    void extractCookies();
    void parseMultiPartFile();

    QMultiMap<QByteArray, QByteArray> headers;
    QMultiMap<QByteArray, QByteArray> parameters;
    QMap<QByteArray, QTemporaryFile *> uploadedFiles;
    QMap<QByteArray, QByteArray> cookies;
    QByteArray bodyData;
    QByteArray method;
    QByteArray path;
    QByteArray version;
    int status = waitForRequest;
    QHostAddress address;
    // Byte limit for the first line, headers and plain body together.
    int maxSize = 16000;
    int maxMultiPartSize = 1000000;
    int currentSize = 0;
    int expectedBodySize = 0;
    // Name of the latest header, to which a continuation line is added.
    QByteArray currentHeader;
    QByteArray boundary;
    QTemporaryFile *tempFile = nullptr;
    // Start of a line whose LF has not arrived yet.
    QByteArray lineBuffer;
};

// One cookie; the list splitter serves the parser.
class HttpCookie
{
public:
    HttpCookie() = default;
    explicit HttpCookie(const QByteArray &setCookieValue);
    HttpCookie(const QByteArray &name, const QByteArray &value, int maxAge, const QByteArray &path = "/",
               const QByteArray &comment = QByteArray(), const QByteArray &domain = QByteArray(),
               bool secure = false);

    QByteArray toByteArray() const;
    static QList<QByteArray> splitCSV(const QByteArray &source);

    QByteArray getName() const { return name; }
    QByteArray getValue() const { return value; }
    QByteArray getComment() const { return comment; }
    QByteArray getDomain() const { return domain; }
    int getMaxAge() const { return maxAge; }
    QByteArray getPath() const { return path; }
    bool getSecure() const { return secure; }
    int getVersion() const { return version; }
    void setName(const QByteArray &v) { name = v; }
    void setValue(const QByteArray &v) { value = v; }
    void setComment(const QByteArray &v) { comment = v; }
    void setDomain(const QByteArray &v) { domain = v; }
    void setMaxAge(int v) { maxAge = v; }
    void setPath(const QByteArray &v) { path = v; }
    void setSecure(bool v) { secure = v; }

private:
    QByteArray name;
    QByteArray value;
    QByteArray comment;
    QByteArray domain;
    // 0 counts as not set: toByteArray() does not write it.
    int maxAge = 0;
    QByteArray path;
    bool secure = false;
    int version = 1;
};
