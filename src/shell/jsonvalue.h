#pragma once
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

// The one way JSON text from the network becomes a Qt JSON value.
//
// Qt 5.15's own parser leaks memory on an object whose repeated key first held an
// object or array (a receiver could grow us without bound), so the text is parsed with
// nlohmann's parser and the Qt document is built from its events. Rules, as Qt's parser
// has them: the top level is an object or an array, surrounding white space is allowed,
// anything after the value is an error, nesting deeper than 1024 is refused, strings
// must be valid UTF-8, numbers are of type Double (integers within 64 bits kept exact). A repeated key keeps its last
// value. On failure the document is null and error (when given) says why and where.
QJsonDocument jsonFromNetwork(const QByteArray &text, QJsonParseError *error = nullptr);

// A receiver's integer as it may arrive in JSON: a number (rounded; out of the int
// range gives 0), a boolean (1 or 0) or a decimal text; anything else is 0.
int jsonToInt(const QJsonValue &v);
