#pragma once
// An RTSP-style request as the client sends it: a request line, header lines
// ended by CR LF, an empty line and Content-Length bytes of body.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

namespace receiversim {

struct RtspRequest {
    QByteArray method;
    QByteArray uri;
    QByteArray version;
    QList<QPair<QByteArray, QByteArray>> headers; // in order, names as sent
    QByteArray body;
    QByteArray raw;

    // Header value by exact name; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QVariantMap headerMap() const;

    enum Result { Incomplete, Complete, Bad };
    // Takes one request off the front of buf when it is complete.
    static Result take(QByteArray &buf, RtspRequest &out, QString &error);
};

// "RTSP/1.0 200 OK" with CSeq, optional extra headers, Content-Length and body.
QByteArray rtspReply(const QByteArray &cseq, const QByteArray &body,
                     const QByteArray &contentType = QByteArray());

} // namespace receiversim
