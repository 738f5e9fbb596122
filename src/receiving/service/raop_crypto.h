#pragma once
// RSA key of the receiving service (Apple-Response signature, session-key
// unwrapping), HTTP digest authentication and base64, on OpenSSL.

#include <cstddef>

struct rsa_key;

// Reads a PKCS#1 "RSA PRIVATE KEY" PEM text; null when it is not one.
rsa_key *rsa_key_init_pem(const char *pem);
// Key length in bytes (modulus size).
int rsa_key_length(const rsa_key *key);
// Apple-Response: signs challenge || address || hwaddr (zero-filled to 32
// bytes) with PKCS#1 v1.5 type-1 padding of the raw data; base64 without "=".
// 0, or -1 output too small, -2 challenge not base64, -3 data too long.
int rsa_key_sign(const rsa_key *key, char *out, int outlen, const char *challenge,
                 const unsigned char *addr, int addrlen, const unsigned char *hwaddr, int hwaddrlen);
// RSAES-OAEP (SHA-1, MGF1-SHA-1, empty label) of base64 input; message length
// or -1 missing argument, -2 not base64 or too long, -3 decryption failed,
// -5 message longer than the output.
int rsa_key_decrypt(const rsa_key *key, unsigned char *out, int outlen, const char *input);
// Plain base64 decoding; length, -1 missing argument or bad base64, -2 too long.
int rsa_key_decode(const rsa_key *key, unsigned char *out, int outlen, const char *input);
void rsa_key_destroy(rsa_key *key);

// Base64 with optional padding on decode; returns the decoded length or -1.
int raop_base64_decode(const char *text, size_t len, unsigned char *out, size_t outlen);
// Writes base64 of data; with pad 0 no "=" is written. Returns the text length.
int raop_base64_encode(const unsigned char *data, size_t len, char *out, size_t outlen, int pad);

// 32 lowercase hex digits of 16 random bytes.
void digest_make_nonce(char *buffer, int size);
void digest_hex(const unsigned char md5[16], char out[33]);
void digest_compute_response(const char *username, const char *realm, const char *password, const char *nonce,
                             const char *method, const char *uri, char response[33]);
int digest_check(const char *our_realm, const char *our_password, const char *our_nonce, const char *method,
                 const char *our_uri, const char *authorization);
