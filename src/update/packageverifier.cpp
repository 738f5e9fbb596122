/*
 * Checks a file on disk against an MD5 text or a detached signature, with false as the one answer
 * for a bad input, a failed read and a mismatch alike. The two checks share no state and can be
 * called in either order. The signature check loads the PEM key first and picks its path by the
 * key's type, so the caller names no algorithm.
 */
#include "update/packageverifier.h"

#include "update/updatelogger.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace packageverifier {

bool md5Matches(const QString &path, const QString &md5Hex)
{
    // Compiled once and kept. A text of the wrong length, the empty one included, stops here
    // before the file is opened.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    if (!hex.match(md5Hex).hasMatch())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash h(QCryptographicHash::Md5);
    // False means the device was not read to its end, so the digest of a partial read is not
    // compared.
    if (!h.addData(&f))
        return false;
    return QString::fromLatin1(h.result().toHex()).compare(md5Hex, Qt::CaseInsensitive) == 0;
}

bool signatureValid(const QString &path, const QByteArray &signature, const QString &publicKeyFile)
{
    if (signature.isEmpty())
        return false;
    QFile keyFile(publicKeyFile);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        updateLog("signing key %s cannot be read", qPrintable(publicKeyFile));
        return false;
    }
    const QByteArray pem = keyFile.readAll();
    // The BIO reads pem's bytes in place without a copy, so pem must outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), pem.size()), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                            EVP_PKEY_free);
    if (!key) {
        updateLog("signing key %s is not a PEM public key", qPrintable(publicKeyFile));
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const auto *sig = reinterpret_cast<const unsigned char *>(signature.constData());
    const int type = EVP_PKEY_get_base_id(key.get());
    if (type == EVP_PKEY_ED25519) {
        // Ed25519 signs the whole message in one pass.
        const QByteArray data = f.readAll();
        if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
            return false;
        return EVP_DigestVerify(ctx.get(), sig, size_t(signature.size()),
                                reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()))
               == 1;
    }
    if (type == EVP_PKEY_RSA) {
        // Owned by ctx once the init call has set it, so it is not freed here. Padding and salt
        // length must be set after init and before the first update; with AUTO the salt length is
        // taken from the signature itself.
        EVP_PKEY_CTX *pctx = nullptr;
        if (EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1
            || EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1
            || EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_AUTO) != 1)
            return false;
        // Reads 1 MiB at a time, so a large package is not held in memory whole.
        while (!f.atEnd()) {
            const QByteArray chunk = f.read(1 << 20);
            if (chunk.isEmpty() && f.error() != QFile::NoError)
                return false;
            if (EVP_DigestVerifyUpdate(ctx.get(), chunk.constData(), size_t(chunk.size())) != 1)
                return false;
        }
        // Just 1 means valid; a mismatch or an error can come back as 0 or a negative number,
        // which would count as true if used as a bool.
        return EVP_DigestVerifyFinal(ctx.get(), sig, size_t(signature.size())) == 1;
    }
    updateLog("%s", "signing key type not supported (Ed25519 or RSA)");
    return false;
}

} // namespace packageverifier
