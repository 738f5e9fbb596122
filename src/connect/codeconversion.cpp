/*
 * Turns a connection code into an IPv4 address by base conversion and subtraction. codeToIp picks
 * the path by length and kind of character: letters need the process-wide constant, digits need a
 * local address for the first two octets. The constant is an atomic that starts from the build's
 * value and can be replaced at run time, so one thread may read it while another sets it.
 */
#include "connect/codeconversion.h"

#include "connect/secretmask.h"
#include "shell/logging/qslog.h"

#include <QStringList>

#include <atomic>

namespace {
quint64 buildConstant()
{
    quint64 k = 0;
    if (!parseCode8Constant(QStringLiteral(PC_CODE8_CONSTANT), &k))
        return 0; // placeholder build: codes only work once a constant is set
    return k;
}

std::atomic<quint64> &constant()
{
    static std::atomic<quint64> k{buildConstant()};
    return k;
}
} // namespace

bool parseCode8Constant(const QString &text, quint64 *k)
{
    bool ok = false;
    // Base 0 lets the prefix choose: 0x10 is 16, and a plain leading zero means octal, so 010 is
    // 8. On failure k is left as it was.
    const quint64 v = text.trimmed().toULongLong(&ok, 0);
    if (ok && k)
        *k = v;
    return ok;
}

quint64 code8Constant()
{
    return constant().load();
}

bool hasCode8Constant()
{
    return code8Constant() != 0;
}

void setCode8Constant(quint64 k)
{
    constant().store(k);
}

// True for an empty text as well, which is why codeToIp tests the length first.
bool isAllDigits(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    for (char c : utf8) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool isAllLetters(const QString &text)
{
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')))
            return false;
    }
    return true;
}

QString code6ToOctets(const QString &code)
{
    bool ok = false;
    const qlonglong value = code.toLongLong(&ok, 10);
    if (!ok) {
        QLOG_DEBUG() << "the pincode is unable,pincode::" << maskSecret(code);
        return QStringLiteral("0.0");
    }
    // For 999738 this is 261, which gives 1.5; for 934463 it is 65536, which wraps to 0.0.
    const qlonglong v = 999999 - value;
    // Non-negative modulo: v stays at 0 or above for a code of six digits, but a
    // longer one makes it negative.
    const qlonglong m = ((v % 65536) + 65536) % 65536;
    return QStringLiteral("%1.%2").arg(m / 256).arg(m % 256);
}

QString code8ToIp(const QString &code, quint64 k)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    quint64 value = 0;
    for (int i = 0; i < 8 && i < code.size(); ++i) {
        const int digit = alphabet.indexOf(code.at(i).toUpper());
        value = value * 26 + quint64(qMax(digit, 0));
    }
    // The low 32 bits alone count, so the subtraction may wrap. With k 0xC0A80102, AAAAAAAB has
    // the value 1 and gives 0xC0A80101, which is 192.168.1.1.
    const quint32 t = quint32((k - value) & 0xFFFFFFFFull);
    return QStringLiteral("%1.%2.%3.%4").arg(t >> 24).arg((t >> 16) & 0xFF).arg((t >> 8) & 0xFF).arg(t & 0xFF);
}

QString code8ToIp(const QString &code)
{
    // Without the constant the result would be an arbitrary address.
    if (!hasCode8Constant())
        return QString();
    return code8ToIp(code, code8Constant());
}

QString codeToIp(const QString &code, const QString &localIp)
{
    if (code.size() == 8 && isAllLetters(code))
        return code8ToIp(code);
    if (code.size() == 6 && isAllDigits(code)) {
        const QStringList parts = localIp.split(QLatin1Char('.'));
        if (parts.size() < 4)
            return QString();
        return parts.at(0) + QLatin1Char('.') + parts.at(1) + QLatin1Char('.') + code6ToOctets(code);
    }
    return QString();
}
