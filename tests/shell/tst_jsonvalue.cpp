// The JSON entry point for network text: Qt documents built without Qt's own parser,
// repeated keys keeping their last value, and Qt's rules for what is a document.

#include "shell/jsonvalue.h"
#include "shell/socketporttool.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {
// Qt's JSON objects hold their keys sorted, so the expected texts list them in that order and not
// as sent: in the "three times" row "k" comes first in the input but "b" comes first in the
// result.
QByteArray compact(const QJsonDocument &d)
{
    return d.toJson(QJsonDocument::Compact);
}
} // namespace

class tst_JsonValue : public QObject
{
    Q_OBJECT
private slots:
    void repeatedKeys_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        // Each first value an object or an array: the shapes Qt's parser leaks on.
        QTest::newRow("port table twice") << QByteArray(R"({"ports":{"51030":1},"ports":{"51030":0}})")
                                          << QByteArray(R"({"ports":{"51030":0}})");
        QTest::newRow("array then number") << QByteArray(R"({"a":[1,2,3],"a":7})") << QByteArray(R"({"a":7})");
        QTest::newRow("object then array") << QByteArray(R"({"a":{"x":1},"a":[true]})")
                                           << QByteArray(R"({"a":[true]})");
        // "k" takes {}, then [], then {"z":null}; only the last stays, while "b", set between the
        // repeats, is untouched.
        QTest::newRow("three times, others kept") << QByteArray(R"({"k":{},"b":"x","k":[],"k":{"z":null}})")
                                                  << QByteArray(R"({"b":"x","k":{"z":null}})");
        QTest::newRow("nested repeat") << QByteArray(R"({"o":{"p":{"q":1},"p":{"r":2}}})")
                                       << QByteArray(R"({"o":{"p":{"r":2}}})");
        // A repeat counts only within one object: the first element's "a" becomes [2], and the
        // second element's "a" is a key of its own.
        QTest::newRow("inside an array") << QByteArray(R"([{"a":[1],"a":[2]},{"a":3}])")
                                         << QByteArray(R"([{"a":[2]},{"a":3}])");
        QTest::newRow("scalar repeat") << QByteArray(R"({"n":1,"n":2})") << QByteArray(R"({"n":2})");
    }
    void repeatedKeys()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QJsonParseError error;
        const QJsonDocument doc = jsonFromNetwork(text, &error);
        QCOMPARE(int(error.error), int(QJsonParseError::NoError));
        QCOMPARE(compact(doc), expected);
    }

    void sameAsQtOnPlainDocuments_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("object") << QByteArray(R"( {"a":1.5,"b":[true,false,null],"c":"t\u00e9xt\n"} )");
        QTest::newRow("array") << QByteArray(R"([1,-2,3e2,"x",{}])");
        // 18446744073709551615 is 2^64 - 1, above the signed 64-bit range, and
        // -9223372036854775808 is the lowest value in it. What each becomes is taken from Qt's
        // parser, not spelled out here.
        QTest::newRow("big integer") << QByteArray(R"({"n":18446744073709551615,"m":-9223372036854775808})");
        QTest::newRow("utf-8 text") << QByteArray("{\"name\":\"Salle \xc3\xa9t\xc3\xa9 \xe4\xbc\x9a\"}");
        QTest::newRow("bom") << QByteArray("\xef\xbb\xbf{\"a\":1}");
        QTest::newRow("empty containers") << QByteArray(R"({"a":{},"b":[]})");
    }
    // Both error codes are checked before the documents, because two null documents compare equal:
    // a text that both parsers refuse would otherwise pass.
    void sameAsQtOnPlainDocuments()
    {
        QFETCH(QByteArray, text);
        QJsonParseError ours, qts;
        const QJsonDocument a = jsonFromNetwork(text, &ours);
        const QJsonDocument b = QJsonDocument::fromJson(text, &qts);
        QCOMPARE(int(ours.error), int(QJsonParseError::NoError));
        QCOMPARE(int(qts.error), int(QJsonParseError::NoError));
        QCOMPARE(a, b);
    }

    // Each syntax fault expects the one code IllegalValue, whatever its kind; only too deep a
    // nesting has a code of its own.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("code");
        QTest::newRow("empty") << QByteArray() << int(QJsonParseError::IllegalValue);
        QTest::newRow("top-level number") << QByteArray("5") << int(QJsonParseError::IllegalValue);
        QTest::newRow("top-level text") << QByteArray("\"x\"") << int(QJsonParseError::IllegalValue);
        QTest::newRow("garbage after") << QByteArray("{}x") << int(QJsonParseError::IllegalValue);
        QTest::newRow("two documents") << QByteArray("{}{}") << int(QJsonParseError::IllegalValue);
        QTest::newRow("unterminated") << QByteArray(R"({"a":)") << int(QJsonParseError::IllegalValue);
        QTest::newRow("bad utf-8") << QByteArray("{\"a\":\"\xff\"}") << int(QJsonParseError::IllegalValue);
        QTest::newRow("trailing comma") << QByteArray(R"({"a":1,})") << int(QJsonParseError::IllegalValue);
        // The brackets balance, so nothing but the depth can refuse this text. With
        // deepButAllowed() this places the limit at 1000 or above and below 2000.
        QTest::newRow("too deep") << QByteArray(2000, '[') + QByteArray(2000, ']') << int(QJsonParseError::DeepNesting);
    }
    void refused()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, code);
        QJsonParseError error;
        const QJsonDocument doc = jsonFromNetwork(text, &error);
        QVERIFY(doc.isNull());
        QCOMPARE(int(error.error), code);
        QVERIFY(!error.errorString().isEmpty());
        QVERIFY(jsonFromNetwork(text).isNull()); // no error record wanted
    }

    // Counts the levels by stepping into the first element until an array is empty. The outer
    // array is level 1, so 1000 bracket pairs must give 1000; a parser that dropped or merged a
    // level would give less.
    void deepButAllowed()
    {
        const QByteArray text = QByteArray(1000, '[') + QByteArray(1000, ']');
        const QJsonDocument doc = jsonFromNetwork(text);
        QVERIFY(doc.isArray());
        QJsonArray a = doc.array();
        int depth = 1;
        while (!a.isEmpty() && a.first().isArray()) {
            a = a.first().toArray();
            ++depth;
        }
        QCOMPARE(depth, 1000);
    }

    void errorOffsetPointsAtTheFault()
    {
        QJsonParseError error;
        jsonFromNetwork(R"({"a":1,"b":?})", &error);
        // Offsets count bytes from 0: {"a":1, takes 0 to 6, "b": takes 7 to 10, so the question
        // mark is at 11.
        QCOMPARE(error.offset, 11);
    }

    void portTableWithRepeatedKeys()
    {
        // The port table a receiver sends, with "ports" twice: the last table holds.
        socketPortTool *t = socketPortTool::getInstance();
        // The tool is one shared instance, so the test clears the table before it starts and again
        // at its end.
        t->resetPorts();
        t->pausePortJson(R"({"hasChanged":true,"ports":{"51030":41000,"51040":42000},"ports":{"51030":43000}})");
        QCOMPARE(t->getVideoPort(), 43000);
        // 51040 was mapped to 42000 only in the first table. That table is replaced as a whole,
        // not merged, so the port falls back to its own number.
        QCOMPARE(t->getRtspPort(), 51040);
        // Many such replies: the leak checker of the sanitizer build watches these.
        for (int i = 0; i < 2000; ++i)
            t->pausePortJson(R"({"ports":{"51030":1},"ports":{"51030":0},"hasChanged":true})");
        // The last table maps 51030 to 0, and that zero is returned as it is, not taken for a
        // missing entry.
        QCOMPARE(t->getVideoPort(), 0);
        t->resetPorts();
    }
};

QTEST_GUILESS_MAIN(tst_JsonValue)
#include "tst_jsonvalue.moc"
