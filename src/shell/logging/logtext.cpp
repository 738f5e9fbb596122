/*
 * Turns untrusted bytes into text that stays on one log line. boundedForLog walks the bytes once,
 * keeps printable ASCII, has utf8Length measure longer sequences and sends what can't be shown to
 * appendEscape. The limit counts input bytes, so the escaped result can be longer.
 */
#include "shell/logging/logtext.h"

namespace QsLogging {

namespace {
// Length of the well-formed UTF-8 sequence at data[at], 0 when there is none.
int utf8Length(const QByteArray &data, int at, int end)
{
    // Plain char may be signed; without the cast bytes from 0x80 up would compare as negative.
    const auto byte = [&](int i) { return static_cast<unsigned char>(data[i]); };
    const unsigned char lead = byte(at);
    int length = 0;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4;
    // A sequence cut by the limit counts as none, so its bytes are escaped one by one.
    if (length == 0 || at + length > end)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80)
            return 0;
    }
    return length;
}

void appendEscape(QString &out, unsigned char c)
{
    switch (c) {
    case '\r':
        out += QLatin1String("\\r");
        break;
    case '\n':
        out += QLatin1String("\\n");
        break;
    case '\t':
        out += QLatin1String("\\t");
        break;
    default:
        // Padded to two digits: byte 7 becomes \x07.
        out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        break;
    }
}
} // namespace

QString boundedForLog(const QByteArray &bytes, int maxBytes)
{
    // A negative limit counts as 0, which leaves only the closing note for a text that isn't
    // empty.
    const int end = qMin(bytes.size(), qMax(0, maxBytes));
    QString out;
    out.reserve(end + 16);
    for (int i = 0; i < end;) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Doubling keeps a backslash and n sent by the peer distinct from an escaped line end.
        if (c == '\\') {
            out += QLatin1String("\\\\");
            ++i;
        } else if (c >= 0x20 && c < 0x7f) {
            out += QLatin1Char(char(c));
            ++i;
        } else if (const int length = c >= 0x80 ? utf8Length(bytes, i, end) : 0) {
            // A character above U+FFFF decodes to two QChars, halves that isPrint would refuse, so
            // size 2 passes unasked. The control character U+0085 fails and becomes \xc2\x85.
            const QString ch = QString::fromUtf8(bytes.constData() + i, length);
            // Line and paragraph separators end a line in some viewers.
            const bool printable = !ch.isEmpty()
                                   && (ch.size() == 2
                                       || (ch.at(0).isPrint() && ch.at(0).category() != QChar::Separator_Line
                                           && ch.at(0).category() != QChar::Separator_Paragraph));
            if (printable) {
                out += ch;
            } else {
                for (int k = 0; k < length; ++k)
                    appendEscape(out, static_cast<unsigned char>(bytes[i + k]));
            }
            i += length;
        } else {
            appendEscape(out, c);
            // Only one byte is passed over, since the next may begin a valid sequence.
            ++i;
        }
    }
    if (bytes.size() > end)
        out += QStringLiteral("... (%1 bytes)").arg(bytes.size());
    return out;
}

QString boundedForLog(const QString &text, int maxBytes) { return boundedForLog(text.toUtf8(), maxBytes); }

} // namespace QsLogging
