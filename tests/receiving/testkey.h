#pragma once
// A throw-away RSA key made at run time: the private half as PKCS#1 PEM (what
// the receiving service reads), the public half as SubjectPublicKeyInfo PEM.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <QByteArray>

struct TestKey {
    QByteArray privatePem;
    QByteArray publicPem;
    EVP_PKEY *pkey = nullptr;
    TestKey(const TestKey &) = delete;
    TestKey &operator=(const TestKey &) = delete;
    explicit TestKey(unsigned bits = 2048)
    {
        pkey = EVP_RSA_gen(bits);
        if (!pkey)
            return;
        BIO *b = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey_traditional(b, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        privatePem = drain(b);
        b = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(b, pkey);
        publicPem = drain(b);
    }
    ~TestKey() { EVP_PKEY_free(pkey); }

private:
    static QByteArray drain(BIO *b)
    {
        char *data = nullptr;
        const long n = BIO_get_mem_data(b, &data);
        QByteArray out(data, int(n));
        BIO_free(b);
        return out;
    }
};
