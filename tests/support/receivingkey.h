#pragma once
// The key pair of a PC's receiving service, made with openssl for a test: the
// private key (traditional RSA PEM, readable by its owner only) the client is
// configured with, and the public key a pushing receiver checks the PC's answer with.
#include <QFile>
#include <QProcess>
#include <QString>

inline bool makeReceivingKey(const QString &key, const QString &pub)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {"genrsa", "-traditional", "-out", key, "2048"});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return false;
    if (!QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner))
        return false;
    openssl.start(QStringLiteral("openssl"), {"pkey", "-in", key, "-pubout", "-out", pub});
    return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}
