// A code's candidate addresses and the walk over them, with the rule sets of
// both callers: the connection helper (a repeated address stays, a usable
// ServerInfo wins, long waits) and the API's jobs (a repeated or empty address
// goes, the first "success" wins, a 2000 ms wait for the server information).
// The receivers are simulated over real sockets on loopback addresses that
// share one command port, so a candidate list can name several of them.
#include "api/connectdevicehelper.h"
#include "connect/codecandidates.h"
#include "connect/connectserverhelper.h"
#include "connect/port8121client.h"
#include "simthread.h"

#include <QtTest>

#include <memory>

using namespace receiversim;

namespace {
const QString Code = QStringLiteral("999186"); // octets 3.45 in any network
const QString First = QStringLiteral("127.0.3.45");
const QString Gateway = QStringLiteral("127.0.3.1");

enum class Caller { Helper, Api };

CodeCandidateRules candidateRulesOf(Caller caller)
{
    return caller == Caller::Helper ? ConnectServerHelper::candidateRules() : ConnectDeviceHelper::candidateRules();
}

CodeExchangeRules exchangeRulesOf(Caller caller, bool eightLetters, quint16 port)
{
    CodeExchangeRules rules = caller == Caller::Helper
                                  ? ConnectServerHelper::codeRules(ConnectServerHelper::Endpoints(), eightLetters)
                                  : ConnectDeviceHelper::codeRules(eightLetters);
    rules.port = port; // only the port moves: the simulators listen where the test says
    return rules;
}

// How one simulated receiver behaves.
enum class Peer {
    Absent,   // nobody listens
    Good,     // accepts the code, says who it is
    Refuses,  // another code
    Silent,   // reads the check, answers nothing
    NoInfo,   // accepts the code, server information without name and feature
    SlowInfo, // accepts the code, server information after 2600 ms
    LateInfo, // accepts the code, server information only after the caller gave up on it
};
} // namespace
Q_DECLARE_METATYPE(Caller)
Q_DECLARE_METATYPE(Peer)

class TestCodeExchange : public QObject
{
    Q_OBJECT

    // A receiver on address, on the given command port (0: any; the port bound is given back).
    std::unique_ptr<SimThread> receiver(Peer peer, const QString &address, const QString &name, quint16 *port)
    {
        if (peer == Peer::Absent)
            return nullptr;
        auto s = std::make_unique<SimThread>();
        SimIdentity id;
        id.name = name;
        id.requirePassword = true;
        id.password = peer == Peer::Refuses ? QStringLiteral("111111") : Code;
        s->sim->setIdentity(id);
        SimPorts ports = SimPorts::ephemeral();
        ports.command = *port;
        s->sim->setPorts(ports);
        if (peer == Peer::Silent)
            s->sim->setFault(Channel::Command, Fault::Silence);
        if (peer == Peer::NoInfo)
            s->sim->setCommandReply(QStringLiteral("getServerInfo"), QByteArrayLiteral("{\"extraInfo\":\"x\"}"));
        if (peer == Peer::SlowInfo)
            s->sim->setCommandReplyDelay(QStringLiteral("getServerInfo"), 2600);
        if (peer == Peer::LateInfo) // never within the walk, so never within any wait of it
            s->sim->setCommandReply(QStringLiteral("getServerInfo"), QByteArray());
        if (!s->start(address))
            return nullptr;
        *port = s->commandPort();
        return s;
    }

private slots:
    void candidates_data()
    {
        QTest::addColumn<Caller>("caller");
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("expected");
        const QStringList twoNets{"192.168.1.20", "10.0.5.7"};
        const QStringList twoNetsList{"192.168.3.45", "192.168.3.1", "10.0.3.45", "10.0.3.1"};
        QTest::newRow("helper: two networks") << Caller::Helper << twoNets << twoNetsList;
        QTest::newRow("api: two networks") << Caller::Api << twoNets << twoNetsList;
        // Two adapters in one /16: the same code address twice.
        const QStringList sameNet{"192.168.1.20", "192.168.7.9"};
        QTest::newRow("helper: repeated address kept")
            << Caller::Helper << sameNet << QStringList{"192.168.3.45", "192.168.3.1", "192.168.3.45"};
        QTest::newRow("api: repeated address dropped")
            << Caller::Api << sameNet << QStringList{"192.168.3.45", "192.168.3.1"};
        // A local address the code cannot form an address in.
        const QStringList broken{"fe80", "10.0.5.7"};
        QTest::newRow("helper: empty address kept")
            << Caller::Helper << broken << QStringList{"", "10.0.3.45", "10.0.3.1"};
        QTest::newRow("api: empty address skipped") << Caller::Api << broken << QStringList{"10.0.3.45", "10.0.3.1"};
        QTest::newRow("helper: no local address") << Caller::Helper << QStringList() << QStringList();
        QTest::newRow("api: no local address") << Caller::Api << QStringList() << QStringList();
    }
    void candidates()
    {
        QFETCH(Caller, caller);
        QFETCH(QStringList, local);
        QFETCH(QStringList, expected);
        QCOMPARE(codeCandidateAddresses(Code, local, candidateRulesOf(caller)), expected);
        // The callers' own readers give the same list.
        const QStringList own = caller == Caller::Helper ? ConnectServerHelper::candidateAddresses(Code, local)
                                                         : ConnectDeviceHelper::candidateAddresses(Code, local);
        QCOMPARE(own, expected);
    }

    void exchange_data()
    {
        QTest::addColumn<Caller>("caller");
        QTest::addColumn<bool>("eightLetters"); // the 8-letter waits, one candidate
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<Peer>("first");   // on 127.0.3.45
        QTest::addColumn<Peer>("gateway"); // on 127.0.3.1
        QTest::addColumn<QStringList>("tried");
        QTest::addColumn<QString>("winner"); // empty: none won
        QTest::addColumn<QString>("name");   // the winner's name as read
        const QStringList one{"127.0.77.5"};
        const QStringList repeated{"127.0.77.5", "127.0.88.6"};
        const QStringList withEmpty{"fe80", "127.0.77.5"};
        const QStringList both{First, Gateway};
        for (Caller c : {Caller::Helper, Caller::Api}) {
            const bool helper = c == Caller::Helper;
            const char *who = helper ? "helper" : "api";
            QTest::addRow("%s: nobody at the first, the gateway answers", who)
                << c << false << one << Peer::Absent << Peer::Good << both << Gateway << "Gateway";
            QTest::addRow("%s: the first refuses the code", who)
                << c << false << one << Peer::Refuses << Peer::Good << both << Gateway << "Gateway";
            QTest::addRow("%s: the first never answers the check", who)
                << c << false << one << Peer::Silent << Peer::Good << both << Gateway << "Gateway";
            // The API takes the first "success"; the helper wants to know who it is.
            QTest::addRow("%s: the first accepts but does not say who it is", who)
                << c << false << one << Peer::NoInfo << Peer::Good << (helper ? both : QStringList{First})
                << (helper ? Gateway : First) << (helper ? "Gateway" : "");
            // 4000 ms against 2000 ms for the server information: the helper hears
            // an answer after 2600 ms; the API gives up after its own wait and
            // takes the first without a name. Whether a 2600 ms answer still
            // beats a 2000 ms wait on a loaded machine is the scheduler's call,
            // so the API's late answer is one that comes after its wait ended.
            const Peer late = helper ? Peer::SlowInfo : Peer::LateInfo;
            QTest::addRow("%s: the first says who it is late", who)
                << c << false << one << late << Peer::Good << QStringList{First} << First << (helper ? "First" : "");
            QTest::addRow("%s: eight letters, late server information", who)
                << c << true << QStringList() << late << Peer::Absent << QStringList{First} << First
                << (helper ? "First" : "");
            QTest::addRow("%s: nobody wins", who)
                << c << false << one << Peer::Absent << Peer::Refuses << both << QString() << QString();
            QTest::addRow("%s: repeated address", who)
                << c << false << repeated << Peer::Absent << Peer::Refuses
                << (helper ? QStringList{First, Gateway, First} : both) << QString() << QString();
            QTest::addRow("%s: empty address", who)
                << c << false << withEmpty << Peer::Absent << Peer::Good
                << (helper ? QStringList{"", First, Gateway} : both) << Gateway << "Gateway";
        }
    }
    void exchange()
    {
        QFETCH(Caller, caller);
        QFETCH(bool, eightLetters);
        QFETCH(QStringList, local);
        QFETCH(Peer, first);
        QFETCH(Peer, gateway);
        QFETCH(QStringList, tried);
        QFETCH(QString, winner);
        QFETCH(QString, name);

        // Both simulators share one port, the first one's.
        quint16 port = 0;
        std::unique_ptr<SimThread> a = receiver(first, First, QStringLiteral("First"), &port);
        QVERIFY(first == Peer::Absent || a);
        std::unique_ptr<SimThread> b = receiver(gateway, Gateway, QStringLiteral("Gateway"), &port);
        QVERIFY(gateway == Peer::Absent || b);

        const QStringList candidates =
            eightLetters ? QStringList{First} : codeCandidateAddresses(Code, local, candidateRulesOf(caller));
        QStringList seen;
        CodeExchangeHooks hooks;
        hooks.trying = [&seen](const QString &address) { seen << address; };
        // How long the last server information was waited for.
        QElapsedTimer sinceCheck;
        qint64 infoWaitMs = -1;
        hooks.checked = [&sinceCheck](bool, const QByteArray &, bool) { sinceCheck.start(); };
        hooks.informed = [&sinceCheck, &infoWaitMs](const QByteArray &) { infoWaitMs = sinceCheck.elapsed(); };
        Port8121Client client;
        const CodeExchangeRules rules = exchangeRulesOf(caller, eightLetters, port);
        const CodeExchangeResult r = exchangeCode(client, candidates, Code, rules, hooks);

        QCOMPARE(seen, tried);
        QCOMPARE(r.outcome == CodeExchangeResult::Outcome::Won, !winner.isEmpty());
        QCOMPARE(r.address, winner.isEmpty() ? tried.last() : winner);
        QCOMPARE(r.info.isUsable() ? r.info.name() : QString(), name);
        if (first == Peer::LateInfo) {
            // The caller's own wait, whole, and not the helper's longer one.
            QVERIFY2(infoWaitMs >= rules.infoMs, qPrintable(QString::number(infoWaitMs)));
            QVERIFY2(infoWaitMs < exchangeRulesOf(Caller::Helper, eightLetters, port).infoMs,
                     qPrintable(QString::number(infoWaitMs)));
        }
        // A receiver that refused or never answered the code was asked nothing more.
        for (SimThread *s : {a.get(), b.get()}) {
            if (s && s->commandNames().contains(QStringLiteral("getServerInfo")))
                QVERIFY(s->commandNames().contains(QStringLiteral("CHECKPASSWORD")));
        }
        if (gateway == Peer::Good && winner == First)
            QVERIFY(b->commandNames().isEmpty()); // the walk stopped at the winner
    }

    // A cancel between the steps ends the walk without a winner and without the next candidate.
    void cancelEndsTheWalk()
    {
        quint16 port = 0;
        std::unique_ptr<SimThread> a = receiver(Peer::Silent, First, QStringLiteral("First"), &port);
        std::unique_ptr<SimThread> b = receiver(Peer::Good, Gateway, QStringLiteral("Gateway"), &port);
        QVERIFY(a && b);
        std::atomic<bool> cancelled{false};
        Port8121Client client([&cancelled] { return cancelled.load(); });
        CodeExchangeHooks hooks;
        hooks.trying = [&cancelled](const QString &address) {
            if (address == First)
                cancelled = true; // the user cancels while the first is dialled
        };
        const CodeExchangeResult r =
            exchangeCode(client, {First, Gateway}, Code, exchangeRulesOf(Caller::Helper, false, port), hooks);
        QCOMPARE(int(r.outcome), int(CodeExchangeResult::Outcome::Cancelled));
        QVERIFY(b->commandNames().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCodeExchange)
#include "tst_codeexchange.moc"
