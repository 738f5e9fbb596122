#pragma once
// The receiver's side of a file push: after "auth" (the PC's file-server port)
// and "Openfile" (the file's percent-encoded path), the receiver fetches the
// file from the PC over HTTP. Blocking, in the calling thread.

#include <QByteArray>
#include <QHostAddress>
#include <QString>

namespace receiversim {

struct SimFetch {
    int status = 0;       // HTTP status; 0 when no answer came
    QByteArray body;
    QString error;        // why status is 0
};

// GET rawTarget (sent as given) from host:port; HTTP/1.0, the whole answer.
SimFetch httpGet(const QHostAddress &host, quint16 port, const QByteArray &rawTarget, int timeoutMs = 10000);

// The port of an "auth" argument line ("test <port> <product> "), 0 when absent.
quint16 authPort(const QString &authArgument);
// The request target of an "Openfile" argument line ("Open /<path> <type> ").
QByteArray openfileTarget(const QString &openArgument);
// The type of an "Openfile" argument line (may be empty).
QString openfileType(const QString &openArgument);

} // namespace receiversim
