/*
 * Builds a reply object around its command key and turns it into the bytes of a single line.
 */
#include "api/apireply.h"

#include <QJsonDocument>

QByteArray apiReplyLine(const QJsonObject &reply)
{
    QByteArray bytes = QJsonDocument(reply).toJson(QJsonDocument::Indented);
    // Touches layout only: a line feed inside a string value is already escaped by toJson().
    bytes.replace('\n', QByteArray());
    bytes.append('\n');
    return bytes;
}

QJsonObject apiReply(const QString &key, const QJsonObject &fields)
{
    QJsonObject reply = fields;
    // Inserted last, so it replaces a field of the same name.
    reply.insert(key, QStringLiteral("N"));
    return reply;
}
