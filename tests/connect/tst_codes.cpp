/*
 * Checks how connection codes turn into IPv4 addresses: a 6-digit code carries the last two octets
 * and borrows the first two from a local address, while an 8-letter code carries a whole address
 * combined with a constant. The helpers at the top encode addresses on their own, and the tests
 * decode the result or compare fixed codes with expected text. The constant is shared by the whole
 * process, so a test that depends on it sets it first, and it goes back to 0 at the end.
 */
#include "connect/codeconversion.h"

#include <QHostAddress>
#include <QtTest>

namespace {
// Writes V as eight base-26 letters, most significant first.
QString lettersFor(quint64 v)
{
    QString out(8, QLatin1Char('A'));
    // Each remainder is the lowest letter still missing, so the text fills from the right: 27
    // gives "AAAAAABB". Eight letters hold values below 26^8.
    for (int i = 7; i >= 0; --i) {
        out[i] = QLatin1Char(char('A' + v % 26));
        v /= 26;
    }
    return out;
}

// The code a receiver shows for address t under constant k.
QString codeFor(quint32 t, quint64 k)
{
    return lettersFor(quint64(quint32(k - t)));
}

quint32 ipv4(int a, int b, int c, int d)
{
    // The casts come before the shifts because 192 << 24 does not fit a signed int.
    return (quint32(a) << 24) | (quint32(b) << 16) | (quint32(c) << 8) | quint32(d);
}
} // namespace

class TestCodes : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase() { setCode8Constant(0); }

    void characterClasses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("digits");
        QTest::addColumn<bool>("letters");
        // Empty text belongs to both classes, so a caller has to check the length as well.
        QTest::newRow("empty") << QString() << true << true;
        QTest::newRow("digits") << QStringLiteral("012345") << true << false;
        QTest::newRow("letters") << QStringLiteral("abcDEF") << false << true;
        QTest::newRow("mixed") << QStringLiteral("12345a") << false << false;
        // From here on the rows hold characters that QChar::isLetter() or isDigit() would accept
        // but that are not ASCII; they must fail both checks.
        QTest::newRow("accented letter") << QStringLiteral("ABCDEFG\u00e9") << false << false;
        QTest::newRow("arabic-indic digits") << QStringLiteral("\u0661\u0662\u0663") << false << false;
        QTest::newRow("fullwidth digit") << QStringLiteral("\uff11") << false << false;
        QTest::newRow("greek letter") << QStringLiteral("\u03b1bcdefgh") << false << false;
        QTest::newRow("space") << QStringLiteral("ABC DEFG") << false << false;
    }
    void characterClasses()
    {
        QFETCH(QString, text);
        QFETCH(bool, digits);
        QFETCH(bool, letters);
        QCOMPARE(isAllDigits(text), digits);
        QCOMPARE(isAllLetters(text), letters);
    }

    void code6_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("octets");
        // The octets are 999999 minus the code, modulo 65536, split into high and low byte. 999186
        // leaves 813 = 3 * 256 + 45, hence 3.45; 000000 leaves 999999, which wraps to 16959 = 66 *
        // 256 + 63.
        QTest::newRow("999999") << "999999" << "0.0";
        QTest::newRow("999744") << "999744" << "0.255";
        QTest::newRow("999743") << "999743" << "1.0";
        QTest::newRow("934464") << "934464" << "255.255";
        QTest::newRow("934463 wraps") << "934463" << "0.0";
        QTest::newRow("000000") << "000000" << "66.63";
        QTest::newRow("999186") << "999186" << "3.45";
        QTest::newRow("not a number") << "12x456" << "0.0";
    }
    void code6()
    {
        QFETCH(QString, code);
        QFETCH(QString, octets);
        QCOMPARE(code6ToOctets(code), octets);
    }

    void code8_data()
    {
        QTest::addColumn<quint64>("k");
        QTest::addColumn<quint32>("address");
        QTest::addColumn<QString>("expected");
        QTest::newRow("loopback") << quint64(0x5A17C0DEULL) << ipv4(127, 0, 0, 1) << "127.0.0.1";
        QTest::newRow("private") << quint64(0x0123456789ABULL) << ipv4(192, 168, 1, 20) << "192.168.1.20";
        QTest::newRow("all ones") << quint64(987654321ULL) << ipv4(255, 255, 255, 255) << "255.255.255.255";
        QTest::newRow("zero") << quint64(0xFFFFFFFFFFULL) << ipv4(0, 0, 0, 0) << "0.0.0.0";
    }
    void code8()
    {
        QFETCH(quint64, k);
        QFETCH(quint32, address);
        QFETCH(QString, expected);
        const QString code = codeFor(address, k);
        QCOMPARE(code8ToIp(code, k), expected);
        // The overload without k and codeToIp() read the stored constant, so it must be set before
        // the calls below.
        setCode8Constant(k);
        QCOMPARE(code8ToIp(code), expected);
        QCOMPARE(::codeToIp(code, QString()), expected);
        // Lower-case entry converts like its upper-case form.
        QCOMPARE(::codeToIp(code.toLower(), QString()), expected);
    }

    // Without the constant no 8-letter code has an address.
    void code8WithoutConstant()
    {
        setCode8Constant(0);
        QCOMPARE(code8ToIp(QStringLiteral("AAAAAAAA")), QString());
        QCOMPARE(::codeToIp(QStringLiteral("BCDEFGHA"), QStringLiteral("10.0.0.2")), QString());
        // Six-digit codes do not need it.
        QCOMPARE(::codeToIp(QStringLiteral("999999"), QStringLiteral("10.0.0.2")), QStringLiteral("10.0.0.0"));
    }

    void code8ValuesApartBy2to32()
    {
        const quint64 k = 0xC0FFEEULL;
        // Decoding keeps 32 bits, so adding 2^32 changes the letters but not the address. The
        // larger value is still below 26^7 and fits the eight letters.
        const quint64 v = 12345;
        const QString a = lettersFor(v);
        const QString b = lettersFor(v + (quint64(1) << 32));
        QVERIFY(a != b);
        QCOMPARE(code8ToIp(a, k), code8ToIp(b, k));
    }

    void code8FirstLetterMostSignificant()
    {
        // "BAAAAAAA" is 26^7; "AAAAAAAB" is 1.
        const quint64 k = quint64(1) << 40;
        const quint32 high = quint32(k - 8031810176ULL);
        const quint32 low = quint32(k - 1);
        QCOMPARE(code8ToIp(QStringLiteral("BAAAAAAA"), k), QHostAddress(high).toString());
        QCOMPARE(code8ToIp(QStringLiteral("AAAAAAAB"), k), QHostAddress(low).toString());
    }

    void codeToIpTable_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("expected");
        QTest::newRow("6 digits keep the local /16") << "999186" << "10.0.5.7" << "10.0.3.45";
        QTest::newRow("6 digits, other network") << "999743" << "192.168.1.20" << "192.168.1.0";
        // A local address without four parts has no usable first two octets, so the result is
        // empty even for a valid code.
        QTest::newRow("local not four parts") << "999186" << "10.0.5" << "";
        QTest::newRow("empty local") << "999186" << "" << "";
        QTest::newRow("letter among digits") << "12345a" << "10.0.5.7" << "";
        QTest::newRow("5 digits") << "12345" << "10.0.5.7" << "";
        QTest::newRow("7 letters") << "ABCDEFG" << "10.0.5.7" << "";
        QTest::newRow("8 mixed") << "ABCDEFG1" << "10.0.5.7" << "";
    }
    void codeToIpTable()
    {
        QFETCH(QString, code);
        QFETCH(QString, local);
        QFETCH(QString, expected);
        QCOMPARE(::codeToIp(code, local), expected);
    }

    void constantFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint64>("value");
        QTest::newRow("decimal") << "1234567" << true << quint64(1234567);
        QTest::newRow("hex") << "0x1F" << true << quint64(31);
        QTest::newRow("placeholder word") << "PLACEHOLD" << false << quint64(0);
        QTest::newRow("empty") << "" << false << quint64(0);
    }
    void constantFromText()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(quint64, value);
        quint64 k = 0;
        QCOMPARE(parseCode8Constant(text, &k), ok);
        // The value counts only after a successful parse; the failing rows check the return value
        // alone.
        if (ok)
            QCOMPARE(k, value);
    }
};

QTEST_GUILESS_MAIN(TestCodes)
#include "tst_codes.moc"
