/*
 * Builds the RTSP request heads and binary plist bodies that a sender puts to a receiver, and
 * reads the receiver's plist and JSON replies into plain result structs. A head and its body are
 * made separately, so the caller builds the body first, passes its size to the head function and
 * sends the two back to back. The functions share no state: the caller supplies the CSeq number
 * and keeps the replies. Malformed replies are reported through flags and default fields in the
 * result.
 */
#include "sender/castprotocol.h"

#include "shell/jsonvalue.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>

namespace castprotocol {

namespace {
// Ends its own line, so that requestLine() returns whole header lines and its callers can append
// more headers directly.
const char *const kUserAgent = "User-Agent: Vornix (Vornix 1.0)\r\n";

// A plist tree released on every path.
struct PlistHolder
{
    plist_t node = nullptr;
    ~PlistHolder()
    {
        if (node)
            plist_free(node);
    }
};

// Serialises the tree into a byte array that owns its copy, which lets libplist's buffer be freed
// here. The tree stays the caller's. The result is empty when the conversion yields no buffer.
QByteArray toBinary(plist_t root)
{
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    QByteArray out;
    if (bin) {
        out = QByteArray(bin, int(length));
        std::free(bin);
    }
    return out;
}

// Accepts binary plists only; other data, or data libplist cannot parse, gives null. The caller
// owns the returned tree, hence the PlistHolder around each use.
plist_t fromBinary(const QByteArray &data)
{
    if (data.size() < 8 || !data.startsWith("bplist00"))
        return nullptr;
    plist_t root = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    return root;
}

// A text value holding a decimal number; anything else counts as 0. The text is read
// with its length: a receiver's string may hold a zero byte, on which libplist's
// copying reader asserts (and ends the process).
int decimalString(plist_t node)
{
    // An integer node also counts as 0 here, since the receiver is expected to send these numbers
    // as text.
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return 0;
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    // The pointer refers to the node's own text, so it must neither be freed nor outlive the tree.
    // Text such as " 1920 " gives 1920, while "1920.5" fails the conversion and gives 0.
    if (!text || length > 64 || std::memchr(text, 0, size_t(length)))
        return 0;
    return QByteArray(text, int(length)).trimmed().toInt();
}

// Leaves *out untouched when it returns false, so a missing or wrongly typed entry keeps the
// default the caller put there.
bool integerValue(plist_t node, int *out)
{
    if (!node || plist_get_node_type(node) != PLIST_UINT)
        return false;
    uint64_t v = 0;
    plist_get_uint_val(node, &v);
    *out = int(v);
    return true;
}

// The start common to the requests, without the blank line that ends a header block: each caller
// must add its remaining headers and that blank line.
QByteArray requestLine(const char *method, const QString &address, int cseq)
{
    return QStringLiteral("%1 rtsp://%2 RTSP/1.0\r\nCSeq: %3\r\n")
               .arg(QLatin1String(method), address)
               .arg(cseq)
               .toLatin1()
           + kUserAgent;
}

} // namespace

// bodyLength must equal the number of bytes sent after this head, because the receiver finds the
// end of the request by it.
QByteArray setupVideoHead(const QString &address, int cseq, int aspectRatio, int bodyLength)
{
    return requestLine("SETUP", address, cseq)
           + QStringLiteral("AspectRatio: %1\r\nContent-Length: %2\r\n\r\n").arg(aspectRatio).arg(bodyLength).toLatin1();
}

QByteArray setupAudioHead(const QString &address, int cseq, int bodyLength)
{
    return requestLine("SETUP", address, cseq) + QStringLiteral("Content-Length: %1\r\n\r\n").arg(bodyLength).toLatin1();
}

QByteArray optionsHead(const QString &address, int cseq, bool slideShow, bool windowSharePause)
{
    return requestLine("OPTIONS", address, cseq)
           + QStringLiteral("PPTSlideShow: %1\r\nWindowSharePause: %2\r\nContent-Length: 0\r\n\r\n")
                 .arg(slideShow ? 1 : 0)
                 .arg(windowSharePause ? 1 : 0)
                 .toLatin1();
}

// A complete request in itself: the new aspect ratio travels in a header and no body follows.
QByteArray setParameterHead(const QString &address, int cseq, int aspectRatio)
{
    return requestLine("SET_PARAMETER", address, cseq)
           + QStringLiteral("Content-Length: 0\r\nAspectRatio: %1\r\n\r\n").arg(aspectRatio).toLatin1();
}

QByteArray teardownHead(const QString &address, int cseq, int bodyLength)
{
    return requestLine("TEARDOWN", address, cseq) + QStringLiteral("Content-Length: %1\r\n\r\n").arg(bodyLength).toLatin1();
}

QByteArray setupVideoBody(const QByteArray &machineName, const QByteArray &ip, const QByteArray &mac, bool extendScreen)
{
    PlistHolder root;
    root.node = plist_new_dict();
    plist_t streams = plist_new_array();
    plist_t stream = plist_new_dict();
    plist_dict_set_item(stream, "type", plist_new_uint(110));
    plist_dict_set_item(stream, "windowStream", plist_new_bool(1));
    // The desktop this client runs on is of the newer generation.
    plist_dict_set_item(stream, "window8upVersion", plist_new_bool(1));
    // When the screen is not extended the key is left out altogether instead of being sent as
    // false.
    if (extendScreen)
        plist_dict_set_item(stream, "extend_screen", plist_new_bool(1));
    // Sent as data nodes with explicit lengths, so the bytes go out as given, without any text
    // conversion.
    plist_dict_set_item(stream, "machine_name", plist_new_data(machineName.constData(), uint64_t(machineName.size())));
    plist_dict_set_item(stream, "machine_ip", plist_new_data(ip.constData(), uint64_t(ip.size())));
    plist_dict_set_item(stream, "machine_mac_address", plist_new_data(mac.constData(), uint64_t(mac.size())));
    plist_dict_set_item(stream, "showKeyboardMenu", plist_new_bool(1));
    plist_dict_set_item(stream, "allkeyboard", plist_new_bool(1));
    plist_array_append_item(streams, stream);
    // Setting or appending a node hands it to its container. From here root owns the whole tree,
    // and freeing root alone releases it; freeing streams or stream as well would be a double
    // free.
    plist_dict_set_item(root.node, "streams", streams);
    return toBinary(root.node);
}

QByteArray setupAudioBody()
{
    PlistHolder root;
    root.node = plist_new_dict();
    plist_t streams = plist_new_array();
    plist_t stream = plist_new_dict();
    plist_dict_set_item(stream, "type", plist_new_uint(96));
    plist_dict_set_item(stream, "audioFormat", plist_new_uint(16777216));
    plist_array_append_item(streams, stream);
    plist_dict_set_item(root.node, "streams", streams);
    return toBinary(root.node);
}

// Separates two outcomes: readable means the reply was a plist dictionary, complete that all four
// keys were present. With "Framerate" missing, readable is true, complete false and the numbers
// keep their defaults. A key with unusable text still counts as present and reads as 0.
VideoSetupReply parseVideoSetupReply(const QByteArray &reply)
{
    VideoSetupReply r;
    PlistHolder root;
    root.node = fromBinary(reply);
    if (!root.node || plist_get_node_type(root.node) != PLIST_DICT)
        return r;
    r.readable = true;
    plist_t w = plist_dict_get_item(root.node, "casting_win_width");
    plist_t h = plist_dict_get_item(root.node, "casting_win_height");
    plist_t f = plist_dict_get_item(root.node, "Framerate");
    plist_t feat = plist_dict_get_item(root.node, "feature");
    if (w && h && f && feat) {
        r.complete = true;
        r.width = decimalString(w);
        r.height = decimalString(h);
        r.frameRate = decimalString(f);
        r.feature = decimalString(feat);
    }
    return r;
}

// Reads the first stream only. A missing data or control port keeps its default, whereas the mouse
// port has a flag of its own to show whether it was given.
AudioSetupReply parseAudioSetupReply(const QByteArray &reply)
{
    AudioSetupReply r;
    PlistHolder root;
    root.node = fromBinary(reply);
    if (!root.node || plist_get_node_type(root.node) != PLIST_DICT)
        return r;
    plist_t streams = plist_dict_get_item(root.node, "streams");
    if (!streams || plist_get_node_type(streams) != PLIST_ARRAY || plist_array_get_size(streams) < 1)
        return r;
    plist_t first = plist_array_get_item(streams, 0);
    if (!first || plist_get_node_type(first) != PLIST_DICT)
        return r;
    integerValue(plist_dict_get_item(first, "dataPort"), &r.dataPort);
    integerValue(plist_dict_get_item(first, "controlPort"), &r.controlPort);
    r.hasMousePort = integerValue(plist_dict_get_item(first, "mousePort"), &r.mousePort);
    return r;
}

// A keep-alive reply is whole once its header block has ended and as many body bytes
// as its "Content-Length: " names have followed (none named: the header block alone).
bool heartbeatReplyComplete(const QByteArray &data)
{
    const int end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const int cl = data.indexOf("Content-Length: ");
    // A match beyond the header block is body text, not a header.
    if (cl < 0 || cl > end)
        return true;
    const int lineEnd = data.indexOf("\r\n", cl);
    bool ok = false;
    // 16 is the length of "Content-Length: ". With the name at offset 20 and the line end at 38,
    // 38 - 20 - 16 leaves the two digits of "42". A line end is certain to be found, at the latest
    // where the blank line starts.
    const int length = data.mid(cl + 16, lineEnd - cl - 16).trimmed().toInt(&ok);
    // An unreadable length counts as no body, so the reply is complete with its headers.
    if (!ok || length <= 0)
        return true;
    // The body starts four bytes after end: with end at 40 and a length of 10, the reply is whole
    // from 54 bytes on.
    return data.size() - (end + 4) >= length;
}

// Does not check that the body has fully arrived; heartbeatReplyComplete() must have returned true
// for the data first. A reply without a body returns the defaults, with no error set.
HeartbeatReply parseHeartbeatReply(const QByteArray &data)
{
    HeartbeatReply r;
    const int end = data.indexOf("\r\n\r\n");
    const int cl = data.indexOf("Content-Length: ");
    if (end < 0 || cl < 0 || cl > end)
        return r;
    const int lineEnd = data.indexOf("\r\n", cl);
    const int length = data.mid(cl + 16, lineEnd - cl - 16).trimmed().toInt();
    if (length == 0)
        return r;
    QJsonParseError error;
    const QJsonDocument doc = jsonFromNetwork(data.mid(end + 4), &error);
    if (!doc.isObject()) {
        r.error = error.errorString();
        return r;
    }
    const QJsonObject o = doc.object();
    // The four casting values count only together. If one is missing, the rest of the object is
    // ignored too, including a bitrate or "idr_req".
    if (!o.contains(QLatin1String("casting_win_width")) || !o.contains(QLatin1String("casting_win_height"))
        || !o.contains(QLatin1String("Framerate")) || !o.contains(QLatin1String("feature")))
        return r;
    r.castingParams = true;
    r.width = jsonToInt(o.value(QLatin1String("casting_win_width")));
    r.height = jsonToInt(o.value(QLatin1String("casting_win_height")));
    r.frameRate = jsonToInt(o.value(QLatin1String("Framerate")));
    r.feature = jsonToInt(o.value(QLatin1String("feature")));
    // Keeps the frame rate at 1 or more: a receiver sending 0 gets 20.
    if (r.frameRate < 1)
        r.frameRate = 20;
    r.bitrate = o.contains(QLatin1String("bitrate")) ? jsonToInt(o.value(QLatin1String("bitrate"))) : 0;
    // The flag tells an absent interval from one sent as 0; an absent bitrate, by contrast, reads
    // the same as 0.
    r.hasIdrInterval = o.contains(QLatin1String("i-interval"));
    if (r.hasIdrInterval)
        r.idrInterval = jsonToInt(o.value(QLatin1String("i-interval")));
    r.idrRequest = o.contains(QLatin1String("idr_req")) && jsonToInt(o.value(QLatin1String("idr_req"))) > 0;
    return r;
}

} // namespace castprotocol
