// libFuzzer target: the JSON entry point every receiver text goes through.
#include "fuzzsupport.h"
#include "shell/jsonvalue.h"

#include <QJsonArray>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quiet();
    QJsonParseError error;
    const QJsonDocument doc = jsonFromNetwork(fuzz::bytes(data, size), &error);
    if (doc.isNull() != (error.error != QJsonParseError::NoError))
        __builtin_trap(); // a document exactly when there is no error
    if (!doc.isNull()) {
        // What we built is a document Qt can write and read back unchanged.
        const QByteArray again = doc.toJson(QJsonDocument::Compact);
        if (jsonFromNetwork(again) != doc)
            __builtin_trap();
        const QJsonValue first = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        (void)jsonToInt(first);
    }
    return 0;
}
