#pragma once

#include <QByteArray>
#include <QString>

namespace packageverifier {

// True when the file's MD5 is the 32 hexadecimal digits given (either letter case).
// An empty or malformed checksum, or a file that cannot be read, fails.
bool md5Matches(const QString &path, const QString &md5Hex);

// True when signature is a valid detached signature of the file's bytes under the
// PEM public key in publicKeyFile: Ed25519 (pure), or RSA-PSS with SHA-256.
bool signatureValid(const QString &path, const QByteArray &signature, const QString &publicKeyFile);

} // namespace packageverifier
