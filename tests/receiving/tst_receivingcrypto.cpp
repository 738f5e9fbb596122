// The receiving service's key operations, digest authentication and base64.

#include "receiving/service/raop_crypto.h"
#include "testkey.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestReceivingCrypto : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void signedChallengeVerifies();
    void signedChallengeWithOpensslTool();
    void signErrors();
    void oaepRoundTrip();
    void decryptErrors();
    void pemRefused_data();
    void pemRefused();
    void digestCheck_data();
    void digestCheck();
    void nonceIsRandomHex();
    void base64_data();
    void base64();

private:
    TestKey *m_key = nullptr;
    rsa_key *m_rsa = nullptr;
    QByteArray m_challenge;
};

namespace {
const unsigned char kAddr[4] = {10, 214, 3, 1};
const unsigned char kHw[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

QByteArray expectedBlock(const QByteArray &challenge)
{
    QByteArray data = challenge + QByteArray(reinterpret_cast<const char *>(kAddr), 4) +
                      QByteArray(reinterpret_cast<const char *>(kHw), 6);
    data.append(QByteArray(32 - data.size(), '\0'));
    return data;
}

QByteArray recover(EVP_PKEY *pkey, const QByteArray &signature)
{
    unsigned char out[1024];
    size_t outLen = sizeof out;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    const bool ok = EVP_PKEY_verify_recover_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
                    EVP_PKEY_verify_recover(ctx, out, &outLen,
                                            reinterpret_cast<const unsigned char *>(signature.constData()),
                                            size_t(signature.size())) > 0;
    EVP_PKEY_CTX_free(ctx);
    return ok ? QByteArray(reinterpret_cast<const char *>(out), int(outLen)) : QByteArray();
}
} // namespace

void TestReceivingCrypto::initTestCase()
{
    m_key = new TestKey(2048);
    QVERIFY(m_key->pkey);
    QVERIFY(m_key->privatePem.startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    m_rsa = rsa_key_init_pem(m_key->privatePem.constData());
    QVERIFY(m_rsa);
    QCOMPARE(rsa_key_length(m_rsa), 256);
    m_challenge = QByteArray::fromHex("00112233445566778899aabbccddeeff");
}

void TestReceivingCrypto::cleanupTestCase()
{
    rsa_key_destroy(m_rsa);
    m_rsa = nullptr;
    delete m_key;
    m_key = nullptr;
}

void TestReceivingCrypto::signedChallengeVerifies()
{
    char out[512];
    const QByteArray b64 = m_challenge.toBase64(QByteArray::OmitTrailingEquals);
    QCOMPARE(rsa_key_sign(m_rsa, out, sizeof out, b64.constData(), kAddr, 4, kHw, 6), 0);
    const QByteArray response(out);
    QCOMPARE(response.size(), 342);
    QVERIFY(!response.contains('='));
    QCOMPARE(recover(m_key->pkey, QByteArray::fromBase64(response)), expectedBlock(m_challenge));

    // The challenge may come padded too.
    const QByteArray padded = m_challenge.toBase64();
    QCOMPARE(rsa_key_sign(m_rsa, out, sizeof out, padded.constData(), kAddr, 4, kHw, 6), 0);
    QCOMPARE(recover(m_key->pkey, QByteArray::fromBase64(out)), expectedBlock(m_challenge));
}

void TestReceivingCrypto::signedChallengeWithOpensslTool()
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (tool.isEmpty())
        QSKIP("the openssl program is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    char out[512];
    const QByteArray b64 = m_challenge.toBase64(QByteArray::OmitTrailingEquals);
    QCOMPARE(rsa_key_sign(m_rsa, out, sizeof out, b64.constData(), kAddr, 4, kHw, 6), 0);
    QFile pub(dir.filePath("pub.pem"));
    QVERIFY(pub.open(QIODevice::WriteOnly));
    pub.write(m_key->publicPem);
    pub.close();
    QFile sig(dir.filePath("sig.bin"));
    QVERIFY(sig.open(QIODevice::WriteOnly));
    sig.write(QByteArray::fromBase64(out));
    sig.close();
    QProcess p;
    p.start(tool, {"pkeyutl", "-verifyrecover", "-pubin", "-inkey", pub.fileName(), "-pkeyopt",
                   "rsa_padding_mode:pkcs1", "-in", sig.fileName()});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardOutput(), expectedBlock(m_challenge));
}

void TestReceivingCrypto::signErrors()
{
    char out[512];
    const QByteArray b64 = m_challenge.toBase64(QByteArray::OmitTrailingEquals);
    QCOMPARE(rsa_key_sign(m_rsa, out, 100, b64.constData(), kAddr, 4, kHw, 6), -1);
    QCOMPARE(rsa_key_sign(m_rsa, out, sizeof out, "not*base64", kAddr, 4, kHw, 6), -2);
    const QByteArray tooLong = QByteArray(240, 'x').toBase64();
    QCOMPARE(rsa_key_sign(m_rsa, out, sizeof out, tooLong.constData(), kAddr, 4, kHw, 6), -3);
}

void TestReceivingCrypto::oaepRoundTrip()
{
    const QByteArray secret = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    unsigned char cipher[512];
    size_t cipherLen = sizeof cipher;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(m_key->pkey, nullptr);
    QVERIFY(EVP_PKEY_encrypt_init(ctx) > 0);
    QVERIFY(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0);
    QVERIFY(EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) > 0);
    QVERIFY(EVP_PKEY_encrypt(ctx, cipher, &cipherLen, reinterpret_cast<const unsigned char *>(secret.constData()),
                             size_t(secret.size())) > 0);
    EVP_PKEY_CTX_free(ctx);
    const QByteArray b64 = QByteArray(reinterpret_cast<const char *>(cipher), int(cipherLen))
                               .toBase64(QByteArray::OmitTrailingEquals);
    unsigned char plain[16];
    QCOMPARE(rsa_key_decrypt(m_rsa, plain, sizeof plain, b64.constData()), 16);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(plain), 16), secret);
    unsigned char small[8];
    QCOMPARE(rsa_key_decrypt(m_rsa, small, sizeof small, b64.constData()), -5);
}

void TestReceivingCrypto::decryptErrors()
{
    unsigned char plain[16];
    QCOMPARE(rsa_key_decrypt(m_rsa, plain, sizeof plain, nullptr), -1);
    QCOMPARE(rsa_key_decrypt(m_rsa, plain, sizeof plain, "@@@"), -2);
    QCOMPARE(rsa_key_decrypt(m_rsa, plain, sizeof plain, QByteArray(300, 'A').toBase64().constData()), -2);
    // Right length, but not an OAEP block under this key.
    QCOMPARE(rsa_key_decrypt(m_rsa, plain, sizeof plain, QByteArray(256, '\x01').toBase64().constData()), -3);
}

void TestReceivingCrypto::pemRefused_data()
{
    QTest::addColumn<QByteArray>("pem");
    // Take the DER apart and change its outer length field.
    QByteArray body = m_key->privatePem;
    body.replace("-----BEGIN RSA PRIVATE KEY-----", "");
    body.replace("-----END RSA PRIVATE KEY-----", "");
    QByteArray der = QByteArray::fromBase64(body.simplified().replace(' ', ""));
    QByteArray badLength = der;
    badLength[3] = char(uchar(badLength[3]) + 1);
    auto wrap = [](const QByteArray &d, const QByteArray &begin, const QByteArray &end) {
        return begin + "\n" + d.toBase64() + "\n" + end + "\n";
    };
    QTest::newRow("DER length mismatch")
        << wrap(badLength, "-----BEGIN RSA PRIVATE KEY-----", "-----END RSA PRIVATE KEY-----");
    QTest::newRow("truncated")
        << wrap(der.left(der.size() - 10), "-----BEGIN RSA PRIVATE KEY-----", "-----END RSA PRIVATE KEY-----");
    QTest::newRow("PKCS#8 markers")
        << wrap(der, "-----BEGIN PRIVATE KEY-----", "-----END PRIVATE KEY-----");
    QTest::newRow("no end marker") << QByteArray("-----BEGIN RSA PRIVATE KEY-----\n" + der.toBase64());
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("public key") << m_key->publicPem;
}

void TestReceivingCrypto::pemRefused()
{
    QFETCH(QByteArray, pem);
    rsa_key *key = rsa_key_init_pem(pem.constData());
    QVERIFY(!key);
}

void TestReceivingCrypto::digestCheck_data()
{
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<int>("expected");
    char good[33];
    digest_compute_response("user", "airplay", "secret", "0123456789abcdef0123456789abcdef", "SETUP", "rtsp://pc/1",
                            good);
    const QByteArray g(good);
    const QByteArray head = "Digest username=\"user\", realm=\"airplay\", nonce=\"0123456789abcdef0123456789abcdef\", ";
    QTest::newRow("valid") << head + "uri=\"rtsp://pc/1\", response=\"" + g + "\"" << 1;
    QTest::newRow("valid, fields reordered")
        << QByteArray("Digest response=\"") + QByteArray(good) +
               "\",uri=\"rtsp://pc/1\" ,  nonce=\"0123456789abcdef0123456789abcdef\", realm=\"airplay\", "
               "username=\"user\""
        << 1;
    QTest::newRow("right response, other uri")
        << head + "uri=\"rtsp://pc/2\", response=\"" + g + "\"" << 0;
    QTest::newRow("realm case")
        << QByteArray("Digest username=\"user\", realm=\"AirPlay\", nonce=\"0123456789abcdef0123456789abcdef\", "
                      "uri=\"rtsp://pc/1\", response=\"") + QByteArray(good) + "\""
        << 0;
    QTest::newRow("nonce case")
        << QByteArray("Digest username=\"user\", realm=\"airplay\", nonce=\"0123456789ABCDEF0123456789abcdef\", "
                      "uri=\"rtsp://pc/1\", response=\"") + QByteArray(good) + "\""
        << 0;
    QTest::newRow("missing username")
        << QByteArray("Digest realm=\"airplay\", nonce=\"0123456789abcdef0123456789abcdef\", uri=\"rtsp://pc/1\", "
                      "response=\"") + QByteArray(good) + "\""
        << 0;
    QTest::newRow("missing response") << head + "uri=\"rtsp://pc/1\"" << 0;
    QTest::newRow("wrong password response")
        << head + "uri=\"rtsp://pc/1\", response=\"00000000000000000000000000000000\"" << 0;
    QTest::newRow("short response") << head + "uri=\"rtsp://pc/1\", response=\"" + QByteArray(good).left(31) + "\""
                                    << 0;
    QTest::newRow("Basic") << QByteArray("Basic dXNlcjpzZWNyZXQ=") << 0;
    QTest::newRow("unquoted") << head + "uri=rtsp://pc/1, response=" + g << 0;
}

void TestReceivingCrypto::digestCheck()
{
    QFETCH(QByteArray, authorization);
    QFETCH(int, expected);
    QCOMPARE(digest_check("airplay", "secret", "0123456789abcdef0123456789abcdef", "SETUP", "rtsp://pc/1",
                          authorization.constData()),
             expected);
    QCOMPARE(digest_check("airplay", "secret", "0123456789abcdef0123456789abcdef", "SETUP", "rtsp://pc/1", nullptr), 0);
}

void TestReceivingCrypto::nonceIsRandomHex()
{
    char a[33], b[33];
    digest_make_nonce(a, sizeof a);
    digest_make_nonce(b, sizeof b);
    QCOMPARE(int(strlen(a)), 32);
    QVERIFY(QByteArray(a).toLower() == QByteArray(a));
    QVERIFY(!QByteArray::fromHex(a).isEmpty());
    QVERIFY(strcmp(a, b) != 0);
    char small[9];
    digest_make_nonce(small, sizeof small);
    QCOMPARE(int(strlen(small)), 8);
    // RFC 1321 test value through the digest helper: MD5("a:b:c") style chains are EVP's.
    char response[33];
    digest_compute_response("Mufasa", "testrealm@host.com", "Circle Of Life", "dcd98b7102dd2f0e8b11d0f600bfb0c093",
                            "GET", "/dir/index.html", response);
    QCOMPARE(QByteArray(response), QByteArray("670fd8c2df070c60b045671b8b24ff02"));
}

void TestReceivingCrypto::base64_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one") << QByteArray("f");
    QTest::newRow("two") << QByteArray("fo");
    QTest::newRow("three") << QByteArray("foo");
    QTest::newRow("binary") << QByteArray::fromHex("00ff10fe20fd30");
}

void TestReceivingCrypto::base64()
{
    QFETCH(QByteArray, data);
    char text[64];
    const int n = raop_base64_encode(reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()), text,
                                     sizeof text, 0);
    QCOMPARE(QByteArray(text, n), data.toBase64(QByteArray::OmitTrailingEquals));
    raop_base64_encode(reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()), text,
                       sizeof text, 1);
    QCOMPARE(QByteArray(text), data.toBase64());
    unsigned char back[64];
    const QByteArray padded = data.toBase64();
    QCOMPARE(raop_base64_decode(padded.constData(), size_t(padded.size()), back, sizeof back), data.size());
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(back), data.size()), data);
    QCOMPARE(raop_base64_decode(text, strlen(text), back, sizeof back), data.size());
    // Five characters can never be base64.
    QCOMPARE(raop_base64_decode("abcde", 5, back, sizeof back), -1);
}

QTEST_APPLESS_MAIN(TestReceivingCrypto)
#include "tst_receivingcrypto.moc"
