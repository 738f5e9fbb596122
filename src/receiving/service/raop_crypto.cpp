#include "receiving/service/raop_crypto.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <cstring>
#include <string>

struct rsa_key {
    EVP_PKEY *pkey;
    int keylen;
};

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

const char kPemBegin[] = "-----BEGIN RSA PRIVATE KEY-----";
const char kPemEnd[] = "-----END RSA PRIVATE KEY-----";

} // namespace

int raop_base64_decode(const char *text, size_t len, unsigned char *out, size_t outlen)
{
    if (!text)
        return -1;
    // Padding is optional: drop up to two trailing "=".
    size_t n = len;
    int pads = 0;
    while (n > 0 && text[n - 1] == '=' && pads < 2) {
        --n;
        ++pads;
    }
    if (pads && (n + size_t(pads)) % 4 != 0)
        return -1;
    if (n % 4 == 1)
        return -1;
    size_t o = 0;
    unsigned acc = 0;
    int bits = 0;
    for (size_t i = 0; i < n; ++i) {
        const int v = b64Value(static_cast<unsigned char>(text[i]));
        if (v < 0)
            return -1;
        acc = (acc << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (o >= outlen)
                return -1;
            out[o++] = static_cast<unsigned char>((acc >> bits) & 0xFF);
        }
    }
    return int(o);
}

int raop_base64_encode(const unsigned char *data, size_t len, char *out, size_t outlen, int pad)
{
    size_t o = 0;
    auto put = [&](char c) {
        if (o + 1 < outlen)
            out[o] = c;
        ++o;
    };
    size_t i = 0;
    for (; i + 2 < len; i += 3) {
        const unsigned v = (unsigned(data[i]) << 16) | (unsigned(data[i + 1]) << 8) | data[i + 2];
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        put(kAlphabet[v & 63]);
    }
    if (len - i == 1) {
        const unsigned v = unsigned(data[i]) << 16;
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        if (pad) {
            put('=');
            put('=');
        }
    } else if (len - i == 2) {
        const unsigned v = (unsigned(data[i]) << 16) | (unsigned(data[i + 1]) << 8);
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        if (pad)
            put('=');
    }
    if (outlen)
        out[o < outlen ? o : outlen - 1] = 0;
    return int(o);
}

rsa_key *rsa_key_init_pem(const char *pem)
{
    if (!pem)
        return nullptr;
    const char *begin = strstr(pem, kPemBegin);
    if (!begin)
        return nullptr;
    const char *body = begin + strlen(kPemBegin);
    const char *end = strstr(body, kPemEnd);
    if (!end)
        return nullptr;
    // The DER's own length field must match what the PEM holds, before OpenSSL reads it.
    std::string text;
    for (const char *c = body; c < end; ++c)
        if (*c != '\r' && *c != '\n' && *c != ' ' && *c != '\t')
            text.push_back(*c);
    std::string der(text.size(), '\0');
    const int derlen = raop_base64_decode(text.data(), text.size(), reinterpret_cast<unsigned char *>(&der[0]),
                                          der.size());
    if (derlen < 4)
        return nullptr;
    const unsigned char *d = reinterpret_cast<const unsigned char *>(der.data());
    if (d[0] != 0x30 || d[1] != 0x82 || ((d[2] << 8) | d[3]) + 4 != derlen)
        return nullptr;

    const char *stop = end + strlen(kPemEnd);
    BIO *bio = BIO_new_mem_buf(begin, int(stop - begin));
    if (!bio)
        return nullptr;
    EVP_PKEY *pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!pkey)
        return nullptr;
    const int bits = EVP_PKEY_get_bits(pkey);
    if (EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA || bits < 512 || bits > 4096) {
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    rsa_key *key = static_cast<rsa_key *>(calloc(1, sizeof(rsa_key)));
    if (!key) {
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    key->pkey = pkey;
    key->keylen = EVP_PKEY_get_size(pkey);
    return key;
}

int rsa_key_length(const rsa_key *key) { return key ? key->keylen : 0; }

int rsa_key_sign(const rsa_key *key, char *out, int outlen, const char *challenge, const unsigned char *addr,
                 int addrlen, const unsigned char *hwaddr, int hwaddrlen)
{
    if (!key || !out || !challenge || addrlen < 0 || hwaddrlen < 0)
        return -1;
    const int needed = (key->keylen + 2) / 3 * 4 + 1;
    if (outlen < needed)
        return -1;
    unsigned char data[512 + 64];
    memset(data, 0, sizeof data);
    const int clen = raop_base64_decode(challenge, strlen(challenge), data, sizeof data);
    if (clen < 0)
        return -2;
    if (clen + addrlen + hwaddrlen > key->keylen - 11 || size_t(clen + addrlen + hwaddrlen) > sizeof data)
        return -3;
    memcpy(data + clen, addr, size_t(addrlen));
    memcpy(data + clen + addrlen, hwaddr, size_t(hwaddrlen));
    size_t datalen = size_t(clen + addrlen + hwaddrlen);
    if (datalen < 32)
        datalen = 32;

    unsigned char sig[512];
    size_t siglen = sizeof sig;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key->pkey, nullptr);
    int ok = ctx && EVP_PKEY_sign_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
             EVP_PKEY_sign(ctx, sig, &siglen, data, datalen) > 0;
    EVP_PKEY_CTX_free(ctx);
    OPENSSL_cleanse(data, sizeof data);
    if (!ok)
        return -3;
    raop_base64_encode(sig, siglen, out, size_t(outlen), 0);
    return 0;
}

int rsa_key_decrypt(const rsa_key *key, unsigned char *out, int outlen, const char *input)
{
    if (!key || !out || !input)
        return -1;
    unsigned char cipher[512];
    const int clen = raop_base64_decode(input, strlen(input), cipher, sizeof cipher);
    if (clen <= 0 || clen > key->keylen)
        return -2;
    // Right-aligned in a block of key length, as a short big-endian number would be.
    unsigned char block[512];
    memset(block, 0, sizeof block);
    memcpy(block + (key->keylen - clen), cipher, size_t(clen));
    unsigned char plain[512];
    size_t plainlen = sizeof plain;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key->pkey, nullptr);
    int ok = ctx && EVP_PKEY_decrypt_init(ctx) > 0 &&
             EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
             EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) > 0 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) > 0 &&
             EVP_PKEY_decrypt(ctx, plain, &plainlen, block, size_t(key->keylen)) > 0;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        OPENSSL_cleanse(plain, sizeof plain);
        return -3;
    }
    if (plainlen > size_t(outlen)) {
        OPENSSL_cleanse(plain, sizeof plain);
        return -5;
    }
    memcpy(out, plain, plainlen);
    OPENSSL_cleanse(plain, sizeof plain);
    return int(plainlen);
}

int rsa_key_decode(const rsa_key *key, unsigned char *out, int outlen, const char *input)
{
    if (!key || !out || !input)
        return -1;
    unsigned char buf[1024];
    const int n = raop_base64_decode(input, strlen(input), buf, sizeof buf);
    if (n < 0)
        return -1;
    if (n > outlen)
        return -2;
    memcpy(out, buf, size_t(n));
    return n;
}

void rsa_key_destroy(rsa_key *key)
{
    if (!key)
        return;
    EVP_PKEY_free(key->pkey);
    free(key);
}

void digest_hex(const unsigned char md5[16], char out[33])
{
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = hex[md5[i] >> 4];
        out[2 * i + 1] = hex[md5[i] & 15];
    }
    out[32] = 0;
}

void digest_make_nonce(char *buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    unsigned char random[16];
    if (RAND_bytes(random, sizeof random) != 1)
        memset(random, 0, sizeof random); // never happens with a seeded default provider
    char hex[33];
    digest_hex(random, hex);
    const int n = size - 1 < 32 ? size - 1 : 32;
    memcpy(buffer, hex, size_t(n));
    buffer[n] = 0;
}

namespace {
void md5Hex(const std::string &text, char out[33])
{
    unsigned char md[16];
    unsigned int mdlen = 0;
    EVP_Digest(text.data(), text.size(), md, &mdlen, EVP_md5(), nullptr);
    digest_hex(md, out);
}
} // namespace

void digest_compute_response(const char *username, const char *realm, const char *password, const char *nonce,
                             const char *method, const char *uri, char response[33])
{
    char ha1[33], ha2[33];
    md5Hex(std::string(username) + ':' + realm + ':' + password, ha1);
    md5Hex(std::string(method) + ':' + uri, ha2);
    md5Hex(std::string(ha1) + ':' + nonce + ':' + ha2, response);
    OPENSSL_cleanse(ha1, sizeof ha1);
}

int digest_check(const char *our_realm, const char *our_password, const char *our_nonce, const char *method,
                 const char *our_uri, const char *authorization)
{
    if (!authorization || !our_realm || !our_password || !our_nonce || !method || !our_uri)
        return 0;
    if (strncmp(authorization, "Digest", 6) != 0)
        return 0;
    std::string username, realm, nonce, uri, response;
    bool have[5] = {false, false, false, false, false};
    const char *names[5] = {"username", "realm", "nonce", "uri", "response"};
    std::string *fields[5] = {&username, &realm, &nonce, &uri, &response};

    const std::string rest(authorization + 6);
    size_t pos = 0;
    while (pos <= rest.size()) {
        size_t comma = rest.find(',', pos);
        if (comma == std::string::npos)
            comma = rest.size();
        std::string part = rest.substr(pos, comma - pos);
        const size_t b = part.find_first_not_of(" \t");
        const size_t e = part.find_last_not_of(" \t");
        part = b == std::string::npos ? std::string() : part.substr(b, e - b + 1);
        for (int i = 0; i < 5; ++i) {
            const std::string prefix = std::string(names[i]) + "=\"";
            if (part.size() > prefix.size() && part.compare(0, prefix.size(), prefix) == 0 && part.back() == '"') {
                *fields[i] = part.substr(prefix.size(), part.size() - prefix.size() - 1);
                have[i] = true;
            }
        }
        pos = comma + 1;
    }
    for (bool h : have)
        if (!h)
            return 0;
    if (realm != our_realm || nonce != our_nonce || uri != our_uri)
        return 0;
    char expected[33];
    digest_compute_response(username.c_str(), our_realm, our_password, our_nonce, method, uri.c_str(), expected);
    return response.size() == 32 && CRYPTO_memcmp(expected, response.data(), 32) == 0 ? 1 : 0;
}
