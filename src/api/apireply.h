#pragma once
#include <QByteArray>
#include <QJsonObject>

// One reply line: Qt's indented JSON form with every line feed removed, then
// one line feed. Members come out in key order, as Qt writes them.
QByteArray apiReplyLine(const QJsonObject &reply);
// {"<key>": "N", ...fields}
QJsonObject apiReply(const QString &key, const QJsonObject &fields = QJsonObject());
