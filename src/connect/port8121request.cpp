/*
 * Builds the requests for the command port as byte arrays, without state or any socket access.
 * Most are a command word, a CRLF and arguments, with numbers written in decimal. Some end in a
 * single CRLF and others in an additional empty line, so the endings are part of each request and
 * cannot be unified. An empty result stands for a refused argument, and Port8121Client::exchange
 * sends nothing for it.
 */
#include "connect/port8121request.h"

namespace {
const QByteArray CRLF = QByteArrayLiteral("\r\n");
QByteArray num(qint64 n)
{
    return QByteArray::number(n);
}
} // namespace

bool Port8121Request::hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

QString Port8121Request::withoutLineBreaks(const QString &text)
{
    // Breaks are removed, not replaced by a space: "a\r\nb" becomes "ab".
    QString t = text;
    t.remove(QLatin1Char('\r'));
    t.remove(QLatin1Char('\n'));
    return t;
}

QByteArray Port8121Request::getPasswordConfig()
{
    return QByteArrayLiteral("GETPASSWORDCONFIG\r\nvornix\r\n\r\n");
}

QByteArray Port8121Request::getServerInfo()
{
    return QByteArrayLiteral("getServerInfo\r\n1\r\n\r\n");
}

QByteArray Port8121Request::getListenedPort()
{
    return QByteArrayLiteral("getListenedPort\r\n1\r\n\r\n");
}

QByteArray Port8121Request::checkPassword(const QString &secret)
{
    // Stripping the breaks would yield a different password, so it is refused instead of altered
    // as names are.
    if (hasLineBreak(secret))
        return QByteArray();
    return "CHECKPASSWORD\r\n" + secret.toUtf8() + "\r\n\r\n";
}

QByteArray Port8121Request::keepAlive(const QString &clientName)
{
    // The encoding differs from sayByebye: "é" is the single byte E9 here but C3 A9 there.
    return "CHECKPASSWORD\r\n" + withoutLineBreaks(clientName).toLatin1() + CRLF;
}

QByteArray Port8121Request::sayByebye(const QString &clientName)
{
    return "sayByebye\r\n" + withoutLineBreaks(clientName).toUtf8() + "\r\n2\r\n\r\n";
}

QByteArray Port8121Request::stopRequest()
{
    return QByteArrayLiteral("{\"stopRunning\":\"N\"}");
}

QByteArray Port8121Request::auth(int fileServerPort)
{
    // The port sits between spaces on one line, and the space before the CRLF is part of the text.
    return "auth\r\ntest " + num(fileServerPort) + " Vornix \r\n\r\n";
}

QByteArray Port8121Request::percentEncodePath(const QString &localPath)
{
    QString path = localPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QByteArray utf8 = path.toUtf8();
    QByteArray out;
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : utf8) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could give a negative
        // index into hex.
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~') {
            out.append(char(c));
        } else {
            // Slashes and colons are encoded too: "C:\a b" becomes "C%3A%2Fa%20b".
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0xF]);
        }
    }
    return out;
}

QByteArray Port8121Request::openFile(const QString &localPath, const QString &mimeType)
{
    // The encoded path holds no space or line break, so the space after it clearly starts the MIME
    // type. The leading slash is the only one sent unencoded.
    return "Openfile\r\nOpen /" + percentEncodePath(localPath) + ' ' + withoutLineBreaks(mimeType).toLatin1()
           + " \r\n";
}

QByteArray Port8121Request::keyEventMenu(int key)
{
    return "KEYEVENT\r\n" + num(key) + CRLF;
}

QByteArray Port8121Request::keyEvent(int key)
{
    return "KEYEVENT\r\n" + num(key) + "\r\n\r\n";
}

QByteArray Port8121Request::mirrorTouch(int type, int x, int y)
{
    return "MIRRORTOUCHEVENT\r\n" + num(type) + "\r\n{" + num(x) + ',' + num(y) + "}\r\n";
}

QByteArray Port8121Request::longPress(int x, int y)
{
    // Two commands travel in one request, the switch first and then the press with its point. The
    // command words are sent exactly as spelled here.
    return "SWICHEVENT\r\n1\r\n\r\nTOUCHLOGNPRESS\r\n{" + num(x) + ',' + num(y) + "}\r\n";
}

QByteArray Port8121Request::paintMsg(int type, int x, int y)
{
    return "PAINT_MSG\r\n" + num(type) + ' ' + num(x) + ' ' + num(y) + "\r\n\r\n";
}

QByteArray Port8121Request::penStyle(quint32 argb, int width)
{
    // The colour goes out as a signed number: opaque black, 0xFF000000, is sent as -16777216.
    return "PEN_STYLE\r\n" + num(qint32(argb)) + CRLF + num(width) + "\r\n\r\n";
}

QByteArray Port8121Request::draw(bool on)
{
    return "DRAW\r\n" + num(on ? 1 : 0) + "\r\n\r\n";
}

QByteArray Port8121Request::clear()
{
    return QByteArrayLiteral("CLEAR\r\ntrue\r\n\r\n");
}

QByteArray Port8121Request::content(const QString &text)
{
    const QString t = withoutLineBreaks(text);
    // The number counts UTF-16 units after the breaks are removed, not the bytes that follow: "é"
    // gives 1 with two bytes of text.
    return "CONTENT\r\n1\r\n" + num(t.size()) + ' ' + t.toUtf8() + "\r\n\r\n";
}

QByteArray Port8121Request::tvMirrorStart()
{
    return QByteArrayLiteral("TVMirrorStart\r\n0\r\n");
}

QByteArray Port8121Request::tvMirrorStop()
{
    return QByteArrayLiteral("TVMirrorStop\r\n0\r\n");
}
