/*
 * Runs ConnectServerHelper against fake receivers on loopback addresses and checks which signals
 * it raises, what it sends and which ports remain set afterwards. A test scripts the replies of a
 * FakeReceiver, hands its port to the helper through testEndpoints, attaches a ConnectRecorder and
 * then enters an address, a code or a picked row. The event loop runs until the recorder holds the
 * awaited signal; only then are the connect arguments and the receiver's requests compared. The
 * port table and the 8-letter code constant are shared by the whole process, so init resets both
 * before each test.
 */
#include "connect/codeconversion.h"
#include "connect/connectserverhelper.h"
#include "connectrecorder.h"
#include "fakereceiver.h"
#include "shell/socketporttool.h"
#include "support/logcapture.h"

#include <QMutex>
#include <QtTest>

#include <memory>

namespace {
// Short waits keep silent-receiver cases quick; the order of steps is unchanged.
ConnectServerHelper::Endpoints testEndpoints(quint16 port, int replyMs = 800)
{
    // Connecting gets a fixed 2000 ms, while all reply waits share replyMs. A test about a silent
    // receiver can thus shorten or stretch the reply wait alone. The one commandPort serves every
    // address the helper tries, which is why fakes at two addresses have to share a port.
    ConnectServerHelper::Endpoints e;
    e.commandPort = port;
    e.addressConnectMs = e.code6ConnectMs = e.code8ConnectMs = 2000;
    e.addressReplyMs = e.code6CheckMs = e.code6InfoMs = e.code8CheckMs = e.code8InfoMs = e.portTableMs = replyMs;
    return e;
}

// Stands in for the discovery list. Tests fill rows before the attempt starts and read lookups
// once the helper is idle again, so only findDevice takes the mutex.
class FakeDeviceList : public DeviceListLookup
{
public:
    bool findDevice(const QString &ip, DiscoveredDevice *record) override
    {
        QMutexLocker lock(&mutex);
        // Counted before the search, so a miss counts as well; listedReceiver relies on this to
        // prove that the list is asked exactly once per attempt.
        ++lookups;
        for (const DiscoveredDevice &d : qAsConst(rows)) {
            // A row with an empty sn is passed over even when its address matches, and record is
            // then left untouched. Without a feature word the row could not answer for the
            // receiver.
            if (d.ip == ip && !d.sn.isEmpty()) {
                *record = d;
                return true;
            }
        }
        return false;
    }
    QMutex mutex;
    DiscoveredDeviceList rows;
    int lookups = 0;
};

// Builds a list entry from the three fields these tests use; the others keep the defaults of
// DiscoveredDevice.
DiscoveredDevice row(const QString &ip, const QString &name, const QString &sn)
{
    DiscoveredDevice d;
    d.ip = ip;
    d.name = name;
    d.sn = sn;
    return d;
}

// Makes the 8-letter code that stands for an address under the constant k: the low 32 bits of k -
// address, written in base 26 with A as 0 and the highest digit first. With k = 5 and address 3
// the difference is 2, which gives "AAAAAAAC".
QString letters8For(quint32 address, quint64 k)
{
    quint64 v = quint32(k - address);
    QString out(8, QLatin1Char('A'));
    // Filled from the right, because each remainder by 26 is the lowest digit still left; unused
    // places on the left keep their 'A', which is digit 0.
    for (int i = 7; i >= 0; --i) {
        out[i] = QLatin1Char(char('A' + v % 26));
        v /= 26;
    }
    return out;
}

// Index of each argument of the connect signal.
enum Arg { Ip, Tessmor, Name, HavePassword, ByIp, PreviewV2, Pro, Code, ByCmd, Windows, ProductType };

// True as soon as a finish has been recorded at any time. A test that makes a second attempt with
// the same recorder must clear its events first, or the wait ends at once on the old signal.
bool finished(const ConnectRecorder &r)
{
    return r.has(QStringLiteral("finish"));
}

// Two receivers on one port at two addresses (the helper has one port for every
// address). A port the system picked as free at one address may be taken at the
// other (tests that run beside these listen on 127.0.0.2 as well), so a pair that
// cannot share its port is made anew, the port picked at either address in turn.
struct ReceiverPair
{
    std::unique_ptr<FakeReceiver> first;
    std::unique_ptr<FakeReceiver> second;

    // On true both receivers listen on the same port, so first->port() serves for either. On false
    // the members hold what the last try left and must not be used, hence the QVERIFY around each
    // call.
    bool listen(const QString &firstAddress, const QString &secondAddress)
    {
        // Each try fails only when another program holds the very port picked.
        for (int attempt = 0; attempt < 64; ++attempt) {
            // Both receivers of a failed try are destroyed before new ones are made, so that the
            // ports they held are free again.
            first.reset();
            second.reset();
            // Even tries let the first address pick, odd tries the second. A port range that is
            // crowded at one address therefore cannot make every try fail in the same way.
            const bool firstPicks = attempt % 2 == 0;
            std::unique_ptr<FakeReceiver> &picking = firstPicks ? first : second;
            std::unique_ptr<FakeReceiver> &following = firstPicks ? second : first;
            picking.reset(new FakeReceiver(firstPicks ? firstAddress : secondAddress));
            if (!picking->listening)
                continue;
            // The follower asks for the exact port the picker was given; if that port is taken at
            // its own address it does not listen, and the loop starts over with a new port.
            following.reset(new FakeReceiver(firstPicks ? secondAddress : firstAddress, picking->port()));
            if (following->listening)
                return true;
        }
        return false;
    }
};
} // namespace

// The private slots are run by QtTest; a slot whose name ends in _data supplies the rows for the
// slot of the same name without that ending.
class TestConnectHelper : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and again before each data row. Without it the
    // 61030 set by the "dynamic ports" row, or a code constant from an earlier test, would leak
    // into whatever runs next.
    void init()
    {
        socketPortTool::getInstance()->resetPorts();
        setCode8Constant(0);
    }

    void candidates_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("expected");
        // 999999 - 999186 is 813, which is 3 * 256 + 45, and the expected addresses end in .3.45.
        // Each local address lends its first two numbers, and the .1 of the same network follows
        // as a second guess.
        QTest::newRow("two networks") << "999186" << QStringList{"192.168.1.20", "10.0.5.7"}
                                      << QStringList{"192.168.3.45", "192.168.3.1", "10.0.3.45", "10.0.3.1"};
        // 999999 - 999742 is 257, or 1 * 256 + 1: the code itself already names .1.1, so the extra
        // .1 guess would repeat it and is not added.
        QTest::newRow("code gives .1") << "999742" << QStringList{"10.0.5.7"} << QStringList{"10.0.1.1"};
        QTest::newRow("same network twice keeps the repeat") << "999186" << QStringList{"10.0.5.7", "10.0.9.9"}
                                                             << QStringList{"10.0.3.45", "10.0.3.1", "10.0.3.45"};
        QTest::newRow("no local address") << "999186" << QStringList{} << QStringList{};
    }
    void candidates()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, local);
        QFETCH(QStringList, expected);
        QCOMPARE(ConnectServerHelper::candidateAddresses(code, local), expected);
    }

    // Entries that just miss each accepted form: a 6-digit code, an 8-letter code, a dotted
    // address. The empty text belongs to the same group.
    void unrecognisedEntry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("5 digits") << "12345";
        QTest::newRow("7 digits") << "1234567";
        QTest::newRow("address with a tail") << "127.0.0.1x";
        QTest::newRow("7 letters") << "ABCDEFG";
        QTest::newRow("empty") << "";
    }
    void unrecognisedEntry()
    {
        QFETCH(QString, text);
        ConnectServerHelper helper;
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(text);
        // Compared without running the event loop: an entry of no known form is answered with its
        // three signals before on_btn_enter_clicked returns, and the helper is idle at once.
        QCOMPARE(rec.names(), (QStringList{"connecting", "ipError", "finish"}));
        QVERIFY(!helper.isBusy());
    }

    // A typed address: password question, server information, and the port
    // table for receivers whose ports move.
    void typedAddress_data()
    {
        QTest::addColumn<QList<QByteArray>>("passwordReply");
        QTest::addColumn<QList<QByteArray>>("infoReply");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("havePassword");
        QTest::addColumn<bool>("tessmor");
        QTest::addColumn<bool>("pro");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<int>("productType");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("videoPort");
        const QStringList two{"GETPASSWORDCONFIG", "getServerInfo"};
        // In these rows bit 6 of the feature word decides about the password, bit 8 sets Pro, bit
        // 9 Windows and bit 20 Tessmor. 0x100140 has bits 20, 8 and 6, so a password is expected
        // although the receiver answered "nopass".
        QTest::newRow("password bit set") << QList<QByteArray>{"nopass\r\n"}
                                          << QList<QByteArray>{"{\"name\":\"Room 1\",\"feature\":\"0x100140\"}"}
                                          << true << "Room 1" << true << true << true << false << -1 << two << 51030;
        // 0x300 has bits 9 and 8 only. With bit 6 clear no password is expected, even though the
        // receiver's answer was "password".
        QTest::newRow("bit 6 clear wins over the password answer")
            << QList<QByteArray>{"password\r\n"}
            << QList<QByteArray>{"{\"name\":\"R\",\"feature\":\"0x300\",\"productType\":\"TavnLTV B2B\"}"} << true << "R"
            << false << false << true << true << 0 << two << 51030;
        // Both replies arrive in two pieces, the JSON cut once inside the name and once inside the
        // feature word. Reading a piece as if it were the whole reply would give a wrong name or
        // no usable JSON.
        QTest::newRow("split server information")
            << QList<QByteArray>{"pass", "word\r\n"}
            << QList<QByteArray>{"{\"name\":\"Spl", "it\",\"feature\":\"0x1003", "00\",\"lite\":1}"} << true << "Split"
            << false << true << true << true << 2 << two << 51030;
        // The feature word has no 0x prefix. The expected flags fit hexadecimal 100, with bit 8
        // set and bit 6 clear; read as decimal, 100 would have bit 6 set and bit 8 clear.
        QTest::newRow("feature version 2") << QList<QByteArray>{"x\r\n"}
                                           << QList<QByteArray>{"{\"name\":\"V\",\"feature\":\"100\",\"lite\":1,\"versionFeature\":2}"}
                                           << true << "V" << false << false << true << false << 3 << two << 51030;
        QTest::newRow("no server information") << QList<QByteArray>{"password\r\n"} << QList<QByteArray>{} << true
                                               << "unknow device" << true << false << true << true << -1 << two
                                               << 51030;
        // The reply is valid JSON but lacks the feature word, and this ends the attempt without a
        // connect signal. Silence is tolerated in the row above; an answer that cannot be used is
        // not.
        QTest::newRow("unusable server information") << QList<QByteArray>{"x\r\n"}
                                                     << QList<QByteArray>{"{\"name\":\"no feature\"}"} << false << ""
                                                     << false << false << false << false << -1 << two << 51030;
        // 0x10100100 has bits 28, 20 and 8. Bit 28 makes the helper ask for the port table as a
        // third command, and the video port moves from 51030 to 61030.
        QTest::newRow("dynamic ports") << QList<QByteArray>{"x\r\n"}
                                       << QList<QByteArray>{"{\"name\":\"D\",\"feature\":\"0x10100100\"}"} << true << "D"
                                       << false << true << true << false << -1
                                       << QStringList{"GETPASSWORDCONFIG", "getServerInfo", "getListenedPort"} << 61030;
    }
    void typedAddress()
    {
        QFETCH(QList<QByteArray>, passwordReply);
        QFETCH(QList<QByteArray>, infoReply);
        QFETCH(bool, result);
        QFETCH(QString, name);
        QFETCH(bool, havePassword);
        QFETCH(bool, tessmor);
        QFETCH(bool, pro);
        QFETCH(bool, windows);
        QFETCH(int, productType);
        QFETCH(QStringList, commands);
        QFETCH(int, videoPort);

        FakeReceiver receiver(QStringLiteral("127.0.0.1"));
        QVERIFY(receiver.listening);
        receiver.replies["GETPASSWORDCONFIG"] = passwordReply;
        // Silence has to be asked for by name in the fake; the empty reply list stored next is not
        // relied on to mean it.
        if (infoReply.isEmpty())
            receiver.silent << "getServerInfo";
        receiver.replies["getServerInfo"] = infoReply;
        // Scripted for every row, though only the bit 28 row is expected to ask for it. The cut
        // falls inside the number, so 61030 comes out only if both pieces are joined before
        // parsing.
        receiver.replies["getListenedPort"] = {"{\"hasChanged\": true, \"ports\": {\"51030\": 61", "030}}"};

        ConnectServerHelper helper;
        helper.setEndpoints(testEndpoints(receiver.port(), 1500));
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(QStringLiteral("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 15000);
        QVERIFY(!helper.isBusy());

        // A failed row still has to report finish, and in no row may serverInfoError appear: that
        // signal is kept for receivers that cannot be reached or that refuse a code.
        QCOMPARE(rec.has("connect"), result);
        QVERIFY(!rec.has("serverInfoError"));
        QCOMPARE(rec.names().first(), QStringLiteral("connecting"));
        QCOMPARE(rec.names().last(), QStringLiteral("finish"));
        if (result) {
            const QVariantList a = rec.connectArgs();
            QCOMPARE(a.size(), 11);
            QCOMPARE(a[Ip].toString(), QStringLiteral("127.0.0.1"));
            QCOMPARE(a[Name].toString(), name);
            QCOMPARE(a[HavePassword].toBool(), havePassword);
            QCOMPARE(a[Tessmor].toBool(), tessmor);
            QCOMPARE(a[Pro].toBool(), pro);
            QCOMPARE(a[Windows].toBool(), windows);
            QCOMPARE(a[ProductType].toInt(), productType);
            QCOMPARE(a[ByIp].toBool(), true);
            QCOMPARE(a[ByCmd].toBool(), false);
            QCOMPARE(a[Code].toString(), QString());
        }
        QStringList got;
        for (const QByteArray &c : receiver.commands())
            got << QString::fromLatin1(c);
        QCOMPARE(got, commands);
        // A request is a command line, an argument line and an empty line, each ended by CR LF.
        // The exact bytes are compared because the receiver's side depends on them.
        QCOMPARE(receiver.requests.value(0), QByteArray("GETPASSWORDCONFIG\r\nvornix\r\n\r\n"));
        QCOMPARE(receiver.requests.value(1), QByteArray("getServerInfo\r\n1\r\n\r\n"));
        // All questions of one attempt travel over a single connection, the port table included.
        QCOMPARE(receiver.connections, 1);
        QCOMPARE(socketPortTool::getInstance()->getVideoPort(), videoPort);
    }

    void unreachableAddress()
    {
        LogCapture log;
        // A port that was listening a moment ago on another address: nobody at 127.0.0.9.
        FakeReceiver elsewhere(QStringLiteral("127.0.0.1"));
        ConnectServerHelper helper;
        helper.setEndpoints(testEndpoints(elsewhere.port()));
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(QStringLiteral("127.0.0.9"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 10000);
        QCOMPARE(rec.names(), (QStringList{"connecting", "serverInfoError", "finish"}));
        QVERIFY(log.contains(QStringLiteral("connect to 8121 error ip: \"127.0.0.9\"")));
    }

    void eightLetterCode_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("refused") << false;
    }
    void eightLetterCode()
    {
        QFETCH(bool, accept);
        LogCapture log;
        const quint64 k = 0x7A3B19C4D2ULL;
        // Set after init has put the constant back to 0; letters8For below must use the same k, or
        // the code would point at another address.
        setCode8Constant(k);
        QString code = letters8For((127u << 24) | 7u, k);
        code = code.left(4).toLower() + code.mid(4); // entered partly in lower case
        FakeReceiver receiver(QStringLiteral("127.0.0.7"));
        receiver.acceptedSecret = accept ? code : QStringLiteral("other");
        receiver.replies["getServerInfo"] = {"{\"name\":\"Eight\",\"feature\":\"0x200340\",\"productType\":\"TavnLTV B2C\"}"};
        ConnectServerHelper helper;
        helper.setEndpoints(testEndpoints(receiver.port()));
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(code);
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 10000);

        // The code goes out exactly as entered, mixed case included; decoding the address from it
        // must therefore ignore case without changing the text that is sent.
        QCOMPARE(receiver.requests.value(0), "CHECKPASSWORD\r\n" + code.toUtf8() + "\r\n\r\n");
        if (accept) {
            QCOMPARE(rec.names(), (QStringList{"connecting", "connect", "finish"}));
            const QVariantList a = rec.connectArgs();
            QCOMPARE(a[Ip].toString(), QStringLiteral("127.0.0.7"));
            QCOMPARE(a[Name].toString(), QStringLiteral("Eight"));
            QCOMPARE(a[HavePassword].toBool(), false); // the code stands in for the password
            QCOMPARE(a[PreviewV2].toBool(), true);
            QCOMPARE(a[Pro].toBool(), true);
            QCOMPARE(a[Windows].toBool(), true);
            // 0x200340 has bits 21, 9, 8 and 6. Bit 21 shows as PreviewV2, and bit 6 does not lead
            // to a password question because the code was already accepted. The main window
            // receives the code in its entered spelling.
            QCOMPARE(a[Code].toString(), code);
            QCOMPARE(a[ByIp].toBool(), false);
            QCOMPARE(a[ProductType].toInt(), 1);
            QCOMPARE(receiver.commands(), (QList<QByteArray>{"CHECKPASSWORD", "getServerInfo"}));
        } else {
            // After a refusal the server information is not asked for: CHECKPASSWORD stays the
            // only command.
            QCOMPARE(rec.names(), (QStringList{"connecting", "serverInfoError", "finish"}));
            QCOMPARE(receiver.commands(), (QList<QByteArray>{"CHECKPASSWORD"}));
        }
        // The code works as a password: it never reaches the log.
        QVERIFY2(!log.joined().contains(code, Qt::CaseInsensitive), qPrintable(log.joined()));
    }

    // A build without the code constant cannot know where an 8-letter code
    // points (with K = 0 "AAAAAAAA" would be 0.0.0.0, which reaches this host):
    // the attempt is refused before anything is sent.
    void eightLetterCodeWithoutConstant()
    {
        LogCapture log;
        setCode8Constant(0);
        // Listens on this host and would accept the code, so an attempt that decoded it with K = 0
        // would show up as a connection rather than fail unnoticed.
        FakeReceiver receiver(QStringLiteral("127.0.0.1"));
        QVERIFY(receiver.listening);
        receiver.acceptedSecret = QStringLiteral("AAAAAAAA");
        receiver.replies["getServerInfo"] = {"{\"name\":\"Nowhere\",\"feature\":\"0x100\"}"};
        ConnectServerHelper helper;
        helper.setEndpoints(testEndpoints(receiver.port()));
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(QStringLiteral("AAAAAAAA"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 10000);
        QCOMPARE(rec.names(), (QStringList{"connecting", "serverInfoError", "finish"}));
        QTRY_VERIFY(!helper.isBusy());
        QTest::qWait(200); // a connection made anyway would have been accepted by now
        QCOMPARE(receiver.connections, 0);
        QVERIFY2(log.contains(QStringLiteral("no 8-letter code constant")), qPrintable(log.joined()));
    }

    // Candidates are tried in order; the first that accepts the code wins.
    void sixDigitCode()
    {
        LogCapture log;
        FakeReceiver first(QStringLiteral("127.0.3.45"));
        // Takes the port the system gave the first fake, since the helper uses one port for every
        // candidate; the check that follows stops the test if that port is taken at this address.
        FakeReceiver second(QStringLiteral("127.0.3.1"), first.port());
        QVERIFY(second.listening);
        first.acceptedSecret = QStringLiteral("000000");
        second.acceptedSecret = QStringLiteral("999186");
        second.replies["getServerInfo"] = {"{\"name\":\"Six\",\"feature\":\"0x100100\",\"productType\":\"TavnLTV B2B\"}"};
        ConnectServerHelper helper;
        helper.setEndpoints(testEndpoints(first.port()));
        helper.setLocalAddressSource([] { return QStringList{"127.0.9.9"}; });
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(QStringLiteral("999186"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 15000);

        QCOMPARE(rec.names(), (QStringList{"connecting", "connect", "finish"}));
        const QVariantList a = rec.connectArgs();
        QCOMPARE(a[Ip].toString(), QStringLiteral("127.0.3.1"));
        QCOMPARE(a[Code].toString(), QStringLiteral("999186"));
        QCOMPARE(a[HavePassword].toBool(), false);
        QCOMPARE(a[ProductType].toInt(), 0);
        // The first candidate was asked and refused, and nothing more was sent to it; only the one
        // that accepted the code is asked for its server information.
        QCOMPARE(first.commands(), (QList<QByteArray>{"CHECKPASSWORD"}));
        QCOMPARE(second.commands(), (QList<QByteArray>{"CHECKPASSWORD", "getServerInfo"}));
        QVERIFY2(!log.joined().contains(QStringLiteral("999186")), qPrintable(log.joined()));
    }

    void sixDigitCodeNoCandidateAnswers()
    {
        ConnectServerHelper helper;
        FakeReceiver probe(QStringLiteral("127.0.0.1"));
        helper.setEndpoints(testEndpoints(probe.port()));
        // With no local address there is no network to build candidates from, so the attempt must
        // end in an error by itself instead of waiting for a reply. The fake only supplies a port
        // number.
        helper.setLocalAddressSource([] { return QStringList{}; });
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(QStringLiteral("999186"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 10000);
        QCOMPARE(rec.names(), (QStringList{"connecting", "serverInfoError", "finish"}));
    }

    // A picked row: answered from its discovery data, or queried when the
    // feature word asks for it.
    void pickedRow_data()
    {
        QTest::addColumn<QString>("sn");
        QTest::addColumn<bool>("queried");
        // 0x100140 has neither bit 24 nor bit 28, so the row is complete as it stands. Each of
        // those bits, or an empty word, sends the helper to the receiver.
        QTest::newRow("discovery data suffice") << "0x100140" << false;
        QTest::newRow("bit 24 asks for a query") << "0x1000000" << true;
        QTest::newRow("bit 28 asks for a query") << "0x10000000" << true;
        QTest::newRow("no feature word") << "" << true;
    }
    void pickedRow()
    {
        QFETCH(QString, sn);
        QFETCH(bool, queried);
        FakeReceiver receiver(QStringLiteral("127.0.0.1"));
        receiver.replies["getServerInfo"] = {"{\"name\":\"Asked\",\"feature\":\"0x140\"}"};
        ConnectServerHelper helper;
        helper.setEndpoints(testEndpoints(receiver.port()));
        ConnectRecorder rec(&helper);
        helper.on_clicked_connect_device(QStringLiteral("127.0.0.1"), QStringLiteral("Listed"), sn);
        // Waits for connect and not for finish, because only the queried rows are held to a finish
        // signal.
        QTRY_VERIFY_WITH_TIMEOUT(rec.has("connect"), 10000);
        const QVariantList a = rec.connectArgs();
        QCOMPARE(a[ByIp].toBool(), false);
        QCOMPARE(a[ByCmd].toBool(), false);
        QCOMPARE(a[ProductType].toInt(), -1);
        if (queried) {
            QTRY_VERIFY(finished(rec));
            QCOMPARE(a[Name].toString(), QStringLiteral("Asked"));
            QCOMPARE(receiver.connections, 1);
        } else {
            // Everything comes from the row: its name, and from 0x100140 the password (bit 6), Pro
            // (bit 8) and Tessmor (bit 20). No connection may be made.
            QCOMPARE(a[Name].toString(), QStringLiteral("Listed"));
            QCOMPARE(a[HavePassword].toBool(), true);
            QCOMPARE(a[Pro].toBool(), true);
            QCOMPARE(a[Tessmor].toBool(), true);
            QCOMPARE(receiver.connections, 0);
        }
    }

    // A typed address or a command-line address of a listed receiver is
    // answered from the list; the command line keeps its origin.
    void listedReceiver_data()
    {
        QTest::addColumn<bool>("byCmd");
        QTest::newRow("typed") << false;
        QTest::newRow("command line") << true;
    }
    void listedReceiver()
    {
        QFETCH(bool, byCmd);
        FakeReceiver receiver(QStringLiteral("127.0.0.1"));
        FakeDeviceList list;
        list.rows << row(QStringLiteral("127.0.0.1"), QStringLiteral("From list"), QStringLiteral("0x340"));
        ConnectServerHelper helper;
        helper.setEndpoints(testEndpoints(receiver.port()));
        // The helper gets a pointer to a local object. The list is declared before the helper and
        // so is destroyed after it, which keeps the pointer valid for the helper's whole life.
        helper.setDeviceListSource([&list]() -> DeviceListLookup * { return &list; });
        ConnectRecorder rec(&helper);
        if (byCmd)
            helper.connectByCmd(QStringLiteral("127.0.0.1"), QStringLiteral("PIN123"));
        else
            helper.on_btn_enter_clicked(QStringLiteral("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(rec.has("connect"), 10000);
        QTRY_VERIFY(!helper.isBusy());
        const QVariantList a = rec.connectArgs();
        QCOMPARE(a[Name].toString(), QStringLiteral("From list"));
        // 0x340 has bit 6 set, so the list alone is enough to say that a password is needed.
        QCOMPARE(a[HavePassword].toBool(), true);
        QCOMPARE(a[ByCmd].toBool(), byCmd);
        QCOMPARE(a[ByIp].toBool(), !byCmd);
        QCOMPARE(receiver.connections, 0);
        QCOMPARE(list.lookups, 1);
        // An answer from the list gives connect without finish, so a caller cannot count on finish
        // to follow every attempt.
        QVERIFY(!rec.has("finish"));
    }

    void commandLineQueriesAndKeepsPorts()
    {
        FakeReceiver receiver(QStringLiteral("127.0.0.1"));
        receiver.replies["GETPASSWORDCONFIG"] = {"password\r\n"};
        receiver.replies["getServerInfo"] = {"{\"name\":\"Cmd\",\"feature\":\"0x100340\",\"productType\":\"TavnLTV B2B\",\"lite\":1}"};
        // Put in place before the attempt: port 51040 is mapped to 6000. The last check reads it
        // back, so a command-line attempt that reset the table would fail here.
        socketPortTool::getInstance()->pausePortJson("{\"hasChanged\":true,\"ports\":{\"51040\":6000}}");
        ConnectServerHelper helper;
        helper.setEndpoints(testEndpoints(receiver.port()));
        ConnectRecorder rec(&helper);
        // The password holds a CR LF. Requests are made of CR LF lines, so placing it in one would
        // also change how that request is split.
        helper.connectByCmd(QStringLiteral("127.0.0.1"), QStringLiteral("PIN\r\nX"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 10000);
        const QVariantList a = rec.connectArgs();
        QCOMPARE(a[Name].toString(), QStringLiteral("Cmd"));
        QCOMPARE(a[ByCmd].toBool(), true);
        QCOMPARE(a[ByIp].toBool(), false);
        // The reply names a product type and sets lite, yet an attempt from the command line
        // reports -1.
        QCOMPARE(a[ProductType].toInt(), -1);
        QCOMPARE(a[HavePassword].toBool(), true);
        // The command-line password is the main window's to send, not the query's.
        for (const QByteArray &r : qAsConst(receiver.requests))
            QVERIFY(!r.contains("PIN"));
        QCOMPARE(socketPortTool::getInstance()->getRtspPort(), 6000);
    }

    // Cancelled while the receiver keeps silent: nothing is reported and the
    // next attempt runs.
    void cancelInTheMiddle()
    {
        ReceiverPair pair;
        QVERIFY(pair.listen(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")));
        FakeReceiver &slow = *pair.first;
        FakeReceiver &answering = *pair.second;
        slow.silent << "GETPASSWORDCONFIG";
        answering.replies["getServerInfo"] = {"{\"name\":\"Next\",\"feature\":\"0x100\"}"};
        ConnectServerHelper helper;
        // A reply wait of 20 s cannot run out during the test, so only the cancel can end this
        // attempt.
        helper.setEndpoints(testEndpoints(slow.port(), 20000));
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(QStringLiteral("127.0.0.1"));
        // The cancel has to strike while the helper waits for a reply, so the test first sees the
        // request arrive.
        QTRY_COMPARE_WITH_TIMEOUT(slow.requests.size(), 1, 10000);
        QVERIFY(helper.isBusy());
        helper.cancelConnectEvent();
        QVERIFY(!helper.isBusy());
        QTest::qWait(300);
        QVERIFY(!rec.has("connect"));
        QVERIFY(!rec.has("serverInfoError"));
        QCOMPARE(slow.requests.size(), 1); // nothing sent after the cancel

        // The recorder is kept for the next attempt; an old finish left in it would satisfy the
        // wait below before that attempt has done anything.
        rec.events.clear();
        helper.setEndpoints(testEndpoints(slow.port(), 2000));
        helper.on_btn_enter_clicked(QStringLiteral("127.0.0.2"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 10000);
        QCOMPARE(rec.connectArgs().value(Name).toString(), QStringLiteral("Next"));
    }

    // A second entry while one attempt runs is ignored; the first finishes unchanged.
    void secondAttemptWhileOneRuns()
    {
        ReceiverPair pair;
        QVERIFY(pair.listen(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")));
        FakeReceiver &first = *pair.first;
        FakeReceiver &second = *pair.second;
        // Replies in two pieces with a gap between them stretch the first attempt, so that the
        // later entries fall into it.
        first.gapMs = 400;
        first.replies["GETPASSWORDCONFIG"] = {"x", "\r\n"};
        first.replies["getServerInfo"] = {"{\"name\":\"First\",", "\"feature\":\"0x100\"}"};
        ConnectServerHelper helper;
        helper.setEndpoints(testEndpoints(first.port(), 3000));
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(QStringLiteral("127.0.0.1"));
        QTRY_COMPARE_WITH_TIMEOUT(first.requests.size(), 1, 10000);
        // Port 51060 is mapped to 7000 while the first attempt runs. If an ignored entry still
        // reset the table, the heartbeat port checked at the end would no longer be 7000.
        socketPortTool::getInstance()->pausePortJson("{\"hasChanged\":true,\"ports\":{\"51060\":7000}}");
        helper.on_btn_enter_clicked(QStringLiteral("127.0.0.2"));
        helper.on_clicked_connect_device(QStringLiteral("127.0.0.2"), QStringLiteral("x"), QStringLiteral("0x100"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 15000);
        // A single connecting and a single finish: the ignored entries raise no signals of their
        // own, not even an error.
        QCOMPARE(rec.names(), (QStringList{"connecting", "connect", "finish"}));
        QCOMPARE(rec.connectArgs().value(Ip).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(rec.connectArgs().value(Name).toString(), QStringLiteral("First"));
        QCOMPARE(second.connections, 0);
        // The running attempt's port table was not reset under it.
        QCOMPARE(socketPortTool::getInstance()->getHeartbeatPort(), 7000);
    }

    // The helper only passes these requests on as signals, in the same call and with the typed
    // text unchanged, so no event loop is needed.
    void historySignals()
    {
        ConnectServerHelper helper;
        QSignalSpy show(&helper, &ConnectServerHelper::showIPConnectHistorySignal);
        QSignalSpy hide(&helper, &ConnectServerHelper::hideIPConnectHistorySignal);
        helper.showIPConnectHistory(QStringLiteral("192.1"));
        helper.hideIPConnectHistory();
        QCOMPARE(show.size(), 1);
        QCOMPARE(show.first().first().toString(), QStringLiteral("192.1"));
        QCOMPARE(hide.size(), 1);
    }
};

// Sockets and timers need an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestConnectHelper)
#include "tst_connecthelper.moc"
