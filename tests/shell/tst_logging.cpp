#include "shell/logging/qslog.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace QsLogging;

namespace {
// Collects lines in memory so tests see exactly what a destination receives.
class MemoryDestination : public Destination
{
public:
    void write(const QString &message, Level level) override
    {
        lines << message;
        levels << level;
    }
    bool isValid() override { return true; }
    QStringList lines;
    QList<Level> levels;
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestLogging : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        memory = new MemoryDestination;
        mem.reset(memory);
        Logger::instance().addDestination(mem);
        Logger::instance().setLoggingLevel(TraceLevel);
    }
    void cleanup() { Logger::instance().removeDestination(mem); }

    void lineFormat()
    {
        const int line = __LINE__ + 1;
        QLOG_DEBUG() << "hello" << QStringLiteral("text") << 42 << true;
        QCOMPARE(memory->lines.size(), 1);
        const QString l = memory->lines.first();
        const QRegularExpression re(
            QStringLiteral("^DEBUG \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)$"));
        const auto m = re.match(l);
        QVERIFY2(m.hasMatch(), qPrintable(l));
        QCOMPARE(m.captured(1), QStringLiteral("tests/shell/tst_logging.cpp @ %1 hello \"text\" 42 true ")
                                    .arg(line));
    }

    void levelTexts_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        QTest::newRow("trace") << 0 << "TRACE";
        QTest::newRow("info") << 2 << "INFO ";
        QTest::newRow("warn") << 3 << "WARN ";
        QTest::newRow("fatal") << 5 << "FATAL";
        QTest::newRow("off") << 6 << "";
        QTest::newRow("out of range") << 9 << "INFO ";
        QTest::newRow("negative") << -1 << "INFO ";
    }
    void levelTexts()
    {
        QFETCH(int, level);
        QFETCH(QString, text);
        QCOMPARE(levelToText(level), text);
    }

    void offLevelLineStartsWithBlank()
    {
        Logger::Helper(static_cast<Level>(OffLevel)).stream() << "x";
        QVERIFY(memory->lines.first().startsWith(' '));
    }

    void levelFiltering()
    {
        Logger::instance().setLoggingLevel(InfoLevel);
        QLOG_DEBUG() << "hidden";
        QLOG_INFO() << "shown";
        QLOG_ERROR() << "error";
        QCOMPARE(memory->lines.size(), 2);
        QVERIFY(memory->lines[0].startsWith("INFO "));
        QVERIFY(memory->lines[1].startsWith("ERROR"));
    }

    void levelFromTextMatchesStart()
    {
        bool ok = false;
        QCOMPARE(levelFromText("WARN something", &ok), WarnLevel);
        QVERIFY(ok);
        QCOMPARE(levelFromText("warn", &ok), OffLevel);
        QVERIFY(!ok);
    }

    void rotationAtSizeLimit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Palvento.txt");
        DestinationPtr file = DestinationFactory::createFileDestination(path, true, 100, 2);
        const QString m60(60, 'a'), m40(40, 'b');
        file->write(m60, DebugLevel);
        file->write(m40, DebugLevel);
        QVERIFY(!QFile::exists(path + ".1")); // exactly at the limit: no rotation
        file->write("c", DebugLevel);
        QVERIFY(QFile::exists(path + ".1"));
        QCOMPARE(readAll(path), QByteArray("c\n"));
        QCOMPARE(readAll(path + ".1"), QByteArray(m60.toLatin1() + '\n' + m40.toLatin1() + '\n'));
    }

    void rotationKeepsExactlyTwoBackups()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Palvento.txt");
        DestinationPtr file = DestinationFactory::createFileDestination(path, true, 10, 2);
        for (char c : QByteArray("0123456"))
            if (c)
                file->write(QString(11, QLatin1Char(c)), DebugLevel);
        // Every write beyond the first rotates: newest old lines in .1, older in .2, nothing more.
        QCOMPARE(readAll(path), QByteArray(11, '6') + '\n');
        QCOMPARE(readAll(path + ".1"), QByteArray(11, '5') + '\n');
        QCOMPARE(readAll(path + ".2"), QByteArray(11, '4') + '\n');
        QVERIFY(!QFile::exists(path + ".3"));
    }

    void zeroBackupsDeletesFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        DestinationPtr file = DestinationFactory::createFileDestination(path, true, 5, 0);
        file->write("123456", DebugLevel);
        file->write("abcdefg", DebugLevel);
        QCOMPARE(readAll(path), QByteArray("abcdefg\n"));
        QVERIFY(!QFile::exists(path + ".1"));
    }

    void appendCountsExistingSize()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        {
            QFile f(path);
            QVERIFY(f.open(QFile::WriteOnly));
            f.write(QByteArray(90, 'x'));
        }
        DestinationPtr file = DestinationFactory::createFileDestination(path, true, 100, 2);
        file->write(QString(5, 'y'), DebugLevel); // 95: stays
        QVERIFY(!QFile::exists(path + ".1"));
        file->write(QString(6, 'z'), DebugLevel); // 101: rotates first
        QVERIFY(QFile::exists(path + ".1"));
        QCOMPARE(readAll(path), QByteArray("zzzzzz\n"));
    }

    void utf8File()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        DestinationPtr file = DestinationFactory::createFileDestination(path, true, 1000, 2);
        file->write(QString::fromUtf8("Grüße 你好"), DebugLevel);
        QCOMPARE(readAll(path), QByteArray("Grüße 你好\n"));
    }

private:
    DestinationPtr mem;
    MemoryDestination *memory = nullptr;
};

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
