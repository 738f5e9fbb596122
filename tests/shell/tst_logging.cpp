/*
 * Follows log lines from the macros, and from Qt's own messages, through the shared Logger to its
 * destinations, and checks both the text and which lines arrive. Most line tests read a
 * destination in memory that is added before each test and removed after it; the file tests write
 * straight to a file destination in a temporary folder and read the files back. The helpers that
 * bound a peer's text, limit its rate and choose levels are tested with tables. As the Logger and
 * the platform backends are shared by the process, what a test changes there must be put back.
 */
#include "shell/logging/logtext.h"
#include "shell/logging/peerlograte.h"
#include "shell/logging/qslog.h"
#include "shell/logging/qtmessages.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/backends.h"

#include <sys/stat.h>

using namespace QsLogging;

namespace {
// Keeps the permission bits and drops the file type bits of st_mode. A file that can't be read
// gives 0, so a missing log fails the comparison with 0600.
unsigned modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}
} // namespace

namespace {
// Collects lines in memory so tests see exactly what a destination receives.
class MemoryDestination : public Destination
{
public:
    // Both lists grow together, so the same index in lines and levels is the same message.
    void write(const QString &message, Level level) override
    {
        lines << message;
        levels << level;
    }
    bool isValid() override { return true; }
    QStringList lines;
    QList<Level> levels;
};

// A file that can't be opened reads as empty, so an expected text that isn't empty also proves
// that the file exists.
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
    // QtTest runs this before each test and each data row, so every run starts with an empty
    // destination and with no level filtered out. A test that wants filtering sets its own level.
    void init()
    {
        memory = new MemoryDestination;
        mem.reset(memory);
        Logger::instance().addDestination(mem);
        Logger::instance().setLoggingLevel(TraceLevel);
    }
    // Without this the destinations of earlier runs would stay in the Logger and go on collecting
    // lines.
    void cleanup() { Logger::instance().removeDestination(mem); }

    void lineFormat()
    {
        // The log macro must stay on the very next line: the expected text contains this number,
        // so a line put between the two breaks the test.
        const int line = __LINE__ + 1;
        QLOG_DEBUG() << "hello" << QStringLiteral("text") << 42 << true;
        QCOMPARE(memory->lines.size(), 1);
        const QString l = memory->lines.first();
        const QRegularExpression re(
            QStringLiteral("^DEBUG \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)$"));
        const auto m = re.match(l);
        QVERIFY2(m.hasMatch(), qPrintable(l));
        // Plain literals are written bare and a QString in quotes. Each item is followed by a
        // blank, the last one too, hence the blank after "true".
        QCOMPARE(m.captured(1), QStringLiteral("tests/shell/tst_logging.cpp @ %1 hello \"text\" 42 true ")
                                    .arg(line));
    }

    // The level names are padded to five characters so that the dates line up. 6 is the off level,
    // with an empty text; numbers outside the known levels, here 9 and -1, read as INFO.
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
        // The level text is empty here, so the blank that follows it opens the line. The helper is
        // a temporary, and its line must have been delivered when the statement ends.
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

    // Only the start of the text has to match, but in the same case. ok is still true from the
    // first call when "warn" is tried, so the last check proves that a failed match clears it.
    void levelFromTextMatchesStart()
    {
        bool ok = false;
        QCOMPARE(levelFromText("WARN something", &ok), WarnLevel);
        QVERIFY(ok);
        QCOMPARE(levelFromText("warn", &ok), OffLevel);
        QVERIFY(!ok);
    }

    // The limit counts the text without line ends: 60 + 40 = 100 stays in one file, though it
    // holds 102 bytes with its two line ends. "c" would make 101, so the file is moved to .1 first
    // and "c" opens a new one.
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

    // Each line of 11 characters is over the limit of 10 by itself. After seven writes the log
    // holds the 6s, .1 the 5s and .2 the 4s; the lines of 0 to 3 have been pushed out.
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

    // With no backups to keep, the second write finds the file over its limit and the old content
    // is dropped, not renamed.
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
        // The destination must start from the 90 bytes already there. Counting from zero it would
        // reach only 5 + 6 = 11 and not rotate.
        DestinationPtr file = DestinationFactory::createFileDestination(path, true, 100, 2);
        file->write(QString(5, 'y'), DebugLevel); // 95: stays
        QVERIFY(!QFile::exists(path + ".1"));
        file->write(QString(6, 'z'), DebugLevel); // 101: rotates first
        QVERIFY(QFile::exists(path + ".1"));
        QCOMPARE(readAll(path), QByteArray("zzzzzz\n"));
    }

    // The log and its numbered copies, those of earlier runs too, are the owner's alone;
    // the process umask, which other files follow, is left as it was.
    void logFilesAreOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Palvento.txt");
        // Files as an earlier run might have left them, readable by group and others, so that the
        // test covers tightening old files and not just creating new ones.
        for (const QString &old : {path, path + ".1", path + ".2"}) {
            QFile f(old);
            QVERIFY(f.open(QFile::WriteOnly));
            f.write("old line\n");
            f.close();
            QVERIFY(QFile::setPermissions(old, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        // umask() can be read only by setting it, so a value is set and the old one put back at
        // once.
        const mode_t umaskBefore = ::umask(022);
        ::umask(umaskBefore);
        {
            // The old log has 9 bytes, so the first line fits (29 of 30) and the next three each
            // rotate. At the end .3 is the log that was there before the start, with the first
            // line added: its mode, too, must have been narrowed.
            DestinationPtr file = DestinationFactory::createFileDestination(path, true, 30, 3);
            for (int i = 0; i < 4; ++i)
                file->write(QString(20, QLatin1Char('a' + i)), DebugLevel);
        }
        // The names come sorted, so comparing the whole list also shows that no fourth copy is
        // left.
        const QStringList logs = QDir(dir.path()).entryList({"Palvento.txt*"}, QDir::Files);
        QCOMPARE(logs, QStringList({"Palvento.txt", "Palvento.txt.1", "Palvento.txt.2", "Palvento.txt.3"}));
        for (const QString &name : logs)
            QCOMPARE(modeOf(dir.filePath(name)), 0600u);
        const mode_t umaskAfter = ::umask(022);
        ::umask(umaskAfter);
        QCOMPARE(umaskAfter, umaskBefore);
    }

    void boundedForLog_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain") << QByteArray("getServerInfo ok") << 64 << "getServerInfo ok";
        QTest::newRow("line ends and tab") << QByteArray("a\r\nb\tc") << 64 << "a\\r\\nb\\tc";
        // A backslash in the input is doubled, so a backslash and an "n" sent as text can't be
        // mistaken in the log for an escaped line end.
        QTest::newRow("backslash") << QByteArray("a\\nb") << 64 << "a\\\\nb";
        // The length is given because the bytes contain a zero, at which a plain literal would
        // end.
        QTest::newRow("control and zero") << QByteArray("a\x1b[2J\0b", 7) << 64 << "a\\x1b[2J\\x00b";
        QTest::newRow("text in UTF-8") << QByteArray("Salle \xc3\xa9t\xc3\xa9") << 64 << QString::fromUtf8("Salle \xc3\xa9t\xc3\xa9");
        // \xc3 opens a two-byte character, but "(" can't continue it: just the stray byte is
        // escaped and "(" stays readable.
        QTest::newRow("broken UTF-8") << QByteArray("a\xc3(\xff") << 64 << "a\\xc3(\\xff";
        // These bytes are valid UTF-8 for U+2028, which some viewers show as a new line, so they
        // are escaped like a line end.
        QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8z") << 64 << "a\\xe2\\x80\\xa8z";
        // The bound applies to the bytes read, not to the result: the note with the full size
        // comes on top of it.
        QTest::newRow("cut") << QByteArray(100, 'x') << 10 << QString(10, 'x') + "... (100 bytes)";
        // The third byte is the first half of a two-byte character. In this form, which takes
        // bytes, the half is kept and shown as an escape.
        QTest::newRow("cut inside a character") << QByteArray("ab\xc3\xa9") << 3 << "ab\\xc3... (4 bytes)";
        QTest::newRow("exactly the bound") << QByteArray(10, 'y') << 10 << QString(10, 'y');
    }
    void boundedForLog()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, maxBytes);
        QFETCH(QString, logged);
        QCOMPARE(QsLogging::boundedForLog(bytes, maxBytes), logged);
    }

    // Lines one peer causes, one event a word "peer/kind@ms"; each event's outcome:
    // "w" written, "-" left out, "wN" written after a line with the count N of those
    // left out before it.
    void peerLogRate_data()
    {
        QTest::addColumn<int>("peers");
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("outcomes");
        QTest::newRow("a few a second pass")
            << 4 << "a/x@0 a/x@100 a/x@200 a/x@300 a/x@400" << "w w w w w";
        // Five lines pass at 0 to 4 ms and two are left out. At 1000 ms a new interval begins, and
        // its first line brings the count of 2.
        QTest::newRow("more are counted and the count goes with the next line")
            << 4 << "a/x@0 a/x@1 a/x@2 a/x@3 a/x@4 a/x@5 a/x@6 a/x@1000 a/x@1001" << "w w w w w - - w2 w";
        QTest::newRow("a flood writes its few and a count every interval")
            << 4 << "a/x@0 a/x@0 a/x@0 a/x@0 a/x@0 a/x@0 a/x@1000 a/x@1000 a/x@1000 a/x@1000 a/x@1000 a/x@1000 a/x@2000"
            << "w w w w w - w1 w w w w - w1";
        QTest::newRow("peers have rows of their own")
            << 4 << "a/x@0 a/x@0 a/x@0 a/x@0 a/x@0 a/x@0 b/x@0 b/x@0" << "w w w w w - w w";
        QTest::newRow("kinds have rows of their own")
            << 4 << "a/x@0 a/x@0 a/x@0 a/x@0 a/x@0 a/x@0 a/y@0" << "w w w w w - w";
        // a and b fill the table of two. c and d then draw on one shared row: five of their lines
        // pass, the sixth doesn't, and neither does the first line of e.
        QTest::newRow("beyond the table the hosts share one row")
            << 2 << "a/x@0 b/x@0 c/x@0 d/x@0 c/x@0 d/x@0 c/x@0 d/x@0 e/x@0" << "w w w w w w w - -";
        QTest::newRow("a quiet row is taken by a new peer")
            << 1 << "a/x@0 b/x@1000 b/x@1000 b/x@1000 b/x@1000 b/x@1000" << "w w w w w w";
        // The row of a still owes a count at 1000 ms, so b doesn't get it and uses the shared row.
        // Given away, the row would lose the count that a's next line reports at 1500 ms.
        QTest::newRow("a row with a count waits for its peer")
            << 1 << "a/x@0 a/x@0 a/x@0 a/x@0 a/x@0 a/x@0 b/x@1000 a/x@1500" << "w w w w w - w w1";
        // From 4294967000 it is 296 ms to the wrap at 2^32, and 704 more make 1000: a full
        // interval, though the later tick is the smaller number.
        QTest::newRow("the clock wraps")
            << 4 << "a/x@4294967000 a/x@4294967000 a/x@4294967000 a/x@4294967000 a/x@4294967000 a/x@4294967000 a/x@704"
            << "w w w w w - w1";
    }
    void peerLogRate()
    {
        QFETCH(int, peers);
        QFETCH(QString, events);
        QFETCH(QString, outcomes);
        PeerLogRate rate(5, 1000, peers);
        // The kinds come from a static table because the split text lives only for one pass of the
        // loop, while the rate object lives for all of them.
        static const char *const kinds[] = {"x", "y"};
        QStringList got;
        for (const QString &e : events.split(' ')) {
            const QStringList parts = e.split(QRegularExpression("[/@]"));
            const char *kind = kinds[parts.at(1) == "y" ? 1 : 0];
            const PeerLogRate::Verdict v = rate.admit(parts.at(0), kind, quint32(parts.at(2).toULongLong()));
            // A count of zero adds nothing, so "w" also says that no lines were reported. A count
            // on a line left out would show as "-1" and fail.
            got << (v.write ? "w" : "-") + (v.leftOut ? QString::number(v.leftOut) : QString());
        }
        QCOMPARE(got.join(' '), outcomes);
        // The one row beyond the table is the row that further peers share, so memory stays
        // bounded however many peers there are.
        QVERIFY(rate.rows() <= peers + 1);
    }

    // Through the logger: the peer's few lines, then one line with the count; the
    // peer's text in it bounded like any other.
    void peerLinesThroughTheLog()
    {
        quint32 now = 50000;
        // The clock reads the local variable by reference, so the test can move time by changing
        // it. It must be taken out again before the test returns and the variable is gone.
        platform::updateBackends([&](platform::Backends &b) { b.tick = [&] { return now; }; });
        auto memory = QSharedPointer<MemoryDestination>::create();
        Logger &logger = Logger::instance();
        const Level before = logger.loggingLevel();
        logger.setLoggingLevel(TraceLevel);
        logger.addDestination(memory);
        // 209 bytes: 9 for the address with its line end, and 200 for the rest.
        const QString peer = "10.0.0.9\n" + QString(200, 'p');
        for (int i = 0; i < 20; ++i)
            QLOG_PEER_DEBUG(peer, "test line") << "line" << i;
        now += 1000;
        QLOG_PEER_DEBUG(peer, "test line") << "line" << 20;
        logger.removeDestination(memory);
        logger.setLoggingLevel(before);
        platform::updateBackends([](platform::Backends &b) { b.tick = nullptr; });
        QCOMPARE(memory->lines.size(), 7);
        for (int i = 0; i < 5; ++i)
            QVERIFY2(memory->lines.at(i).trimmed().endsWith(QStringLiteral("line %1").arg(i)), qPrintable(memory->lines.at(i)));
        // The peer's text is cut at 64 bytes: 9 for the address and its line end, then 55 of the
        // p's. The line end counts as one byte, though it is written as two characters.
        QVERIFY2(memory->lines.at(5).trimmed().endsWith("15 more lines of test line from 10.0.0.9\\n" + QString(55, 'p')
                                              + "... (209 bytes) left out in 1000 ms"),
                 qPrintable(memory->lines.at(5)));
        QVERIFY(memory->lines.at(6).trimmed().endsWith("line 20"));
    }

    // A peer's text as QString: cut by its UTF-8 bytes, never inside a character.
    void boundedForLogOfText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("short") << QString::fromUtf8("Salle \xc3\xa9t\xc3\xa9") << QString::fromUtf8("Salle \xc3\xa9t\xc3\xa9");
        QTest::newRow("60,000 characters")
            << QString(60000, QLatin1Char('A')) << QString(LoggedPeerTextBytes, QLatin1Char('A')) + "... (60000 bytes)";
        // Each character takes two bytes, so half as many characters fit as the bound has bytes.
        // The size in the note is in bytes too: 300 characters give 600.
        QTest::newRow("two bytes a character")
            << QString(300, QChar(0xe9)) << QString(LoggedPeerTextBytes / 2, QChar(0xe9)) + "... (600 bytes)";
        QTest::newRow("line end") << QStringLiteral("a\nb") << QStringLiteral("a\\nb");
    }
    void boundedForLogOfText()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(QsLogging::boundedForLog(text, LoggedPeerTextBytes), logged);
    }

    void utf8File()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        DestinationPtr file = DestinationFactory::createFileDestination(path, true, 1000, 2);
        // Characters of one, two and three bytes: the file must hold UTF-8 whatever the locale is.
        file->write(QString::fromUtf8("Grüße 你好"), DebugLevel);
        QCOMPARE(readAll(path), QByteArray("Grüße 你好\n"));
    }

    // The console shows less than the file: only lines at or above its level.
    void consoleDestinationLevel()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("console.txt");
        std::FILE *stream = std::fopen(QFile::encodeName(path).constData(), "w");
        QVERIFY(stream);
        {
            DebugOutputDestination console(WarnLevel, stream);
            for (int l = TraceLevel; l < OffLevel; ++l)
                console.write(QStringLiteral("line %1").arg(l), Level(l));
        }
        // Closing writes out what the stream still buffers, so it has to come before the file is
        // read.
        std::fclose(stream);
        QCOMPARE(readAll(path), QByteArray("line 3\nline 4\nline 5\n"));
    }

    // The variable is read without regard to case, and a word it doesn't know leaves the default,
    // WARN. --verbose overrides it, but only as a whole argument: "pin:--verbose" merely contains
    // the word.
    void consoleLevelChoice_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<int>("level");
        const QStringList plain{"PalventoClient"};
        QTest::newRow("default") << plain << QByteArray() << int(WarnLevel);
        QTest::newRow("--verbose") << QStringList{"PalventoClient", "--verbose"} << QByteArray() << int(DebugLevel);
        QTest::newRow("debug") << plain << QByteArray("debug") << int(DebugLevel);
        QTest::newRow("DEBUG") << plain << QByteArray("DEBUG") << int(DebugLevel);
        QTest::newRow("info") << plain << QByteArray("info") << int(InfoLevel);
        QTest::newRow("trace") << plain << QByteArray("trace") << int(TraceLevel);
        QTest::newRow("error") << plain << QByteArray("error") << int(ErrorLevel);
        QTest::newRow("unknown word") << plain << QByteArray("chatty") << int(WarnLevel);
        QTest::newRow("verbose wins") << QStringList{"PalventoClient", "--verbose"} << QByteArray("error")
                                      << int(DebugLevel);
        QTest::newRow("a code argument is no switch") << QStringList{"PalventoClient", "pin:--verbose"}
                                                      << QByteArray() << int(WarnLevel);
    }
    void consoleLevelChoice()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, variable);
        QFETCH(int, level);
        QCOMPARE(int(consoleLevel(arguments, variable)), level);
    }

    // Qt's messages reach the logger's destinations in its line format; only the
    // named connectSlotsByName texts are dropped.
    void qtMessagesGoThroughTheLogger()
    {
        installQtMessageHandler();
        qDebug() << "from qDebug";
        // Must follow the qDebug line and precede the warnings: the waiting line is handed on
        // here, and so comes first in memory.
        logEarlyQtMessages(); // the line above waited for this
        qWarning("QObject::startTimer: Timers cannot have negative intervals");
        qWarning("QMetaObject::connectSlotsByName: No matching signal for on_btn_shortcut_select_clicked()");
        qWarning("QMetaObject::connectSlotsByName: No matching signal for "
                 "on_clicked_connect_device(QString,bool,QString,bool,bool,bool,bool,QString,bool,bool,int)");
        qWarning("QMetaObject::connectSlotsByName: No matching signal for on_btn_other_clicked()");
        qCritical("critical text");
        // Puts back Qt's default handler before the checks, so that later messages don't go to the
        // Logger.
        qInstallMessageHandler(nullptr);
        // Six messages were sent, and two of the three about connectSlotsByName are dropped.
        QCOMPARE(memory->lines.size(), 4);
        QCOMPARE(memory->levels, (QList<Level>{DebugLevel, WarnLevel, WarnLevel, ErrorLevel}));
        const QRegularExpression re(QStringLiteral("^(DEBUG|WARN |ERROR) \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\S+ @ \\d+ (.*)$"));
        const QStringList texts{"from qDebug", "QObject::startTimer: Timers cannot have negative intervals",
                                "QMetaObject::connectSlotsByName: No matching signal for on_btn_other_clicked()",
                                "critical text"};
        for (int i = 0; i < 4; ++i) {
            const auto m = re.match(memory->lines.at(i));
            QVERIFY2(m.hasMatch(), qPrintable(memory->lines.at(i)));
            QCOMPARE(m.captured(2), texts.at(i) + ' '); // each item ends in a blank, as in every line
        }
    }

    // The text must match as a whole and the type must be a warning: one blank more at the end, or
    // the same text as critical, and the message is kept. Both signatures of the connect slot,
    // with 10 and with 11 parameters, are on the list.
    void droppedQtMessages_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dropped");
        const QString prefix = "QMetaObject::connectSlotsByName: No matching signal for ";
        QTest::newRow("shortcut select") << int(QtWarningMsg) << prefix + "on_btn_shortcut_select_clicked()" << true;
        QTest::newRow("connect device, 11")
            << int(QtWarningMsg) << prefix + "on_clicked_connect_device(QString,bool,QString,bool,bool,bool,bool,QString,bool,bool,int)" << true;
        QTest::newRow("connect device, 10")
            << int(QtWarningMsg) << prefix + "on_clicked_connect_device(QString,bool,QString,bool,bool,bool,bool,QString,bool,bool)" << true;
        QTest::newRow("another slot") << int(QtWarningMsg) << prefix + "on_btn_close_clicked()" << false;
        QTest::newRow("longer text") << int(QtWarningMsg) << prefix + "on_btn_shortcut_select_clicked() " << false;
        QTest::newRow("as critical") << int(QtCriticalMsg) << prefix + "on_btn_shortcut_select_clicked()" << false;
        QTest::newRow("timer") << int(QtWarningMsg) << QString("QObject::startTimer: Timers cannot have negative intervals") << false;
    }
    void droppedQtMessages()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(bool, dropped);
        QCOMPARE(isDroppedQtMessage(QtMsgType(type), text), dropped);
    }

    // Only the warning about a launcher for a file address is lowered to DEBUG. The similar one
    // about a web browser stays a warning, and the launcher text sent as critical stays an error.
    void qtMessageLevels_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("level");
        const QString launcher = "Unable to detect a launcher for 'file:///home/u/.local/share/PalventoClient'";
        QTest::newRow("no launcher for a folder") << int(QtWarningMsg) << launcher << int(DebugLevel);
        QTest::newRow("no launcher, as critical") << int(QtCriticalMsg) << launcher << int(ErrorLevel);
        QTest::newRow("no web browser") << int(QtWarningMsg)
                                        << QString("Unable to detect a web browser to launch 'http://example.com'")
                                        << int(WarnLevel);
        QTest::newRow("another warning") << int(QtWarningMsg) << QString("QObject::startTimer: Timers cannot have negative intervals") << int(WarnLevel);
        QTest::newRow("debug") << int(QtDebugMsg) << QString("x") << int(DebugLevel);
        QTest::newRow("info") << int(QtInfoMsg) << QString("x") << int(InfoLevel);
        QTest::newRow("critical") << int(QtCriticalMsg) << QString("x") << int(ErrorLevel);
    }
    void qtMessageLevels()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(int, level);
        QCOMPARE(int(qtMessageLevel(QtMsgType(type), text)), level);
    }

private:
    DestinationPtr mem;
    // The same object as mem, kept under its own type so that tests can read its lines. mem owns
    // it: the pointer holds until the next init() replaces the object, and must not be deleted.
    MemoryDestination *memory = nullptr;
};

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
