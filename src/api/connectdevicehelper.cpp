/*
 * Runs one network job at a time on a thread of its own and reports through a signal. The public
 * methods store their input in m_address and m_code, then startJob() sets m_busy and starts the
 * matching do... method. That method talks to the receiver through a local Port8121Client, closes
 * it, clears m_busy and emits the result. m_busy takes the place of a lock: the two strings are
 * written only when it is false. Ports learned on the way go to the shared socketPortTool.
 */
#include "api/connectdevicehelper.h"

#include "connect/codecandidates.h"
#include "connect/codeconversion.h"
#include "connect/port8121client.h"
#include "connect/port8121request.h"
#include "connect/serverinfo.h"
#include "shell/common.h"
#include "shell/hardinfomanager.h"
#include "shell/jsonvalue.h"
#include "shell/logging/qslog.h"
#include "shell/socketporttool.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

ConnectDeviceHelper::ConnectDeviceHelper(QObject *parent) : QObject(parent) {}

ConnectDeviceHelper::~ConnectDeviceHelper()
{
    // A job holds only its own socket; let a running one finish (its waits are bounded).
    for (QThread *t : qAsConst(m_threads))
        if (t)
            t->wait(15000);
}

void ConnectDeviceHelper::startJob(void (ConnectDeviceHelper::*job)())
{
    // Set before the thread exists, so a second request made right after this one is already
    // turned away.
    m_busy = true;
    auto *thread = new QThread;
    // started is emitted in the new thread, and a direct connection runs the job there. A queued
    // one would run it in this object's own thread and block that thread for the network waits.
    connect(thread, &QThread::started, this, job, Qt::DirectConnection);
    // Slots run in the order they were connected, so this is reached only when the job has
    // returned. It then ends the thread's event loop, which has no other work.
    connect(thread, &QThread::started, thread, &QThread::quit, Qt::DirectConnection);
    // Runs in this object's thread, and ahead of the deleteLater below, so the list never keeps a
    // pointer to a deleted thread.
    connect(thread, &QThread::finished, this, [this, thread] { m_threads.removeAll(thread); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_threads << thread;
    thread->start(QThread::InheritPriority);
}

// True means the text was dealt with and a result signal has been or will be emitted. False means
// a job is running and no signal follows from this call.
bool ConnectDeviceHelper::connectDevice(const QString &text)
{
    // The lengths keep the two kinds of code apart: eight letters or six digits, while anything
    // else has to pass isIpAddress().
    const bool letters = text.size() == 8 && isAllLetters(text);
    const bool digits = text.size() == 6 && isAllDigits(text);
    if (!letters && !digits && !isIpAddress(text)) {
        // A text that is neither a code nor an address is refused at once, also while
        // a job runs. That job's port table stays: a reset now would wipe what its
        // getDynamicPort may just have filled in.
        if (!m_busy)
            socketPortTool::getInstance()->resetPorts();
        emit connectResultSignal(0, QStringLiteral("0.0.0.0"), QString());
        return true;
    }
    if (m_busy)
        return false;
    // Must come before startJob(), because the job may fill the port table and a later reset would
    // lose those ports.
    socketPortTool::getInstance()->resetPorts();
    m_code = text;
    if (letters) {
        // Eight letters hold a complete address. Only this conversion uses upper case, and m_code
        // keeps the letters as typed for the exchange.
        m_address = code8ToIp(text.toUpper());
        QLOG_DEBUG() << "ip is " << m_address;
        startJob(&ConnectDeviceHelper::doConnectDevice8BitLetter);
    } else if (digits) {
        // Six digits give only two octets of the address. The job completes them from this PC's
        // own addresses, so this value is just the fallback for the result.
        m_address = code6ToOctets(text);
        QLOG_DEBUG() << "ip is " << m_address;
        startJob(&ConnectDeviceHelper::doConnectDevice6BitDigital);
    } else {
        m_address = text;
        QLOG_DEBUG() << "ip is " << m_address;
        // This job reports through the two-argument connectResultSignal. The code jobs use the one
        // that also carries the address, as the caller does not know it.
        startJob(&ConnectDeviceHelper::doConnectDeviceIP);
    }
    return true;
}

bool ConnectDeviceHelper::checkPassword(const QString &address, const QString &password)
{
    if (m_busy)
        return false;
    m_address = address;
    // m_code holds the password for this job. Unlike connectDevice(), this call leaves the port
    // table as it is.
    m_code = password;
    startJob(&ConnectDeviceHelper::doCheckPassword);
    return true;
}

bool ConnectDeviceHelper::getExtraInfo(const QString &address)
{
    if (m_busy)
        return false;
    m_address = address;
    startJob(&ConnectDeviceHelper::doGetExtraInfor);
    return true;
}

QStringList ConnectDeviceHelper::candidateAddresses(const QString &code, const QStringList &localIps)
{
    return codeCandidateAddresses(code, localIps, candidateRules());
}

// candidateAddresses() applies these rules on each call, so a change here alters which addresses
// the six-digit job tries.
CodeCandidateRules ConnectDeviceHelper::candidateRules()
{
    CodeCandidateRules rules;
    rules.keepRepeated = false;
    rules.skipEmpty = true;
    return rules;
}

CodeExchangeRules ConnectDeviceHelper::codeRules(bool eightLetters)
{
    CodeExchangeRules rules;
    rules.port = Port8121Request::Port;
    // Waits are in milliseconds. The eight-letter job has a single address to try and gets the
    // longer ones, while the six-digit job may have to go through several candidates.
    rules.connectMs = eightLetters ? 4000 : 3000;
    rules.checkMs = eightLetters ? 4000 : 3000;
    rules.infoMs = 2000;
    rules.win = CodeExchangeRules::Win::Accepted; // the first "success" wins
    return rules;
}

// Returns an empty name when the reply is not usable. *needsPassword is then left untouched, so
// the caller must set it beforehand.
QString ConnectDeviceHelper::readServerInfo(Port8121Client &client, int waitMs, bool *needsPassword)
{
    const ServerInfo info = ServerInfo::parse(client.exchangeJson(Port8121Request::getServerInfo(), waitMs));
    if (!info.isUsable())
        return QString();
    if (needsPassword)
        *needsPassword = info.features().havePassword();
    // Asked on the same client, which must still be connected at this point.
    if (info.features().isDynamicPort())
        getDynamicPort(client);
    return info.name();
}

void ConnectDeviceHelper::getDynamicPort(Port8121Client &client)
{
    const QByteArray reply = client.exchangeJson(Port8121Request::getListenedPort(), 2000);
    QLOG_DEBUG() << "ConnectDeviceHelper::getDynamicPort" << "rect content"
                 << qUtf8Printable(Port8121Client::logText(reply));
    socketPortTool::getInstance()->pausePortJson(reply);
}

bool ConnectDeviceHelper::checkCode(Port8121Client &client, const QString &code, int waitMs)
{
    const QByteArray request = Port8121Request::checkPassword(code);
    bool arrived = false;
    // An empty request is not sent. The reply then stays empty and the check fails below like a
    // wrong password.
    const QByteArray reply = request.isEmpty() ? QByteArray()
                                               : client.exchangeText(request, waitMs, "success", &arrived);
    qDebug("ret: %d", arrived ? 1 : 0);
    // The verdict comes from the reply text, where "success" may stand anywhere. The arrived flag
    // only feeds the debug output.
    if (!Port8121Client::replyText(reply).contains(QLatin1String("success"))) {
        QLOG_DEBUG() << "get password error!";
        return false;
    }
    return true;
}

void ConnectDeviceHelper::doConnectDeviceIP()
{
    int result = 0;
    QString name;
    Port8121Client client;
    if (!client.connectTo(m_address, Port8121Request::Port, 2000)) {
        QLOG_DEBUG() << "connect to 8121 error ip:" << m_address;
    } else {
        QLOG_DEBUG() << "start get server info...";
        // The result is 0 without a connection, 1 when connected and 2 when a password is needed.
        // It stays 1 with an empty name if the server information cannot be used.
        result = 1;
        bool password = false;
        name = readServerInfo(client, 2000, &password);
        if (password)
            result = 2;
    }
    client.close();
    // Cleared before the signal, so that a slot reacting to the result can start the next job at
    // once.
    m_busy = false;
    emit connectResultSignal(result, name);
}

CodeExchangeResult ConnectDeviceHelper::exchangeCode(const QStringList &candidates, bool eightLetters)
{
    CodeExchangeHooks hooks;
    if (!eightLetters)
        hooks.trying = [](const QString &candidate) { QLOG_DEBUG() << "slipce ip is::" << candidate; };
    hooks.checked = [](bool arrived, const QByteArray &, bool) { qDebug("ret: %d", arrived ? 1 : 0); };
    // The ports are asked for inside this hook because the client is still connected to the
    // winning receiver here. After the walk it is closed.
    hooks.won = [this](Port8121Client &client, const ServerInfo &info) {
        if (info.isUsable() && info.features().isDynamicPort())
            getDynamicPort(client);
        return true;
    };
    Port8121Client client;
    // The leading :: is required, since this member function hides the free function of the same
    // name.
    const CodeExchangeResult result = ::exchangeCode(client, candidates, m_code, codeRules(eightLetters), hooks);
    client.close();
    return result;
}

void ConnectDeviceHelper::doConnectDevice8BitLetter()
{
    // The address is already complete, so the walk has one candidate.
    const CodeExchangeResult tried = exchangeCode(QStringList{m_address}, true);
    const bool won = tried.outcome == CodeExchangeResult::Outcome::Won;
    m_busy = false;
    // A win does not depend on the server information: without usable information the result is
    // still 1, with an empty name.
    emit connectResultSignal(won ? 1 : 0, m_address, tried.info.isUsable() ? tried.info.name() : QString());
}

void ConnectDeviceHelper::doConnectDevice6BitDigital()
{
    HardInfoManager info;
    // The local addresses are read when the job runs, so the candidates match the networks the PC
    // is on now.
    const CodeExchangeResult tried = exchangeCode(candidateAddresses(m_code, info.getLocalIpList()), false);
    const bool won = tried.outcome == CodeExchangeResult::Outcome::Won;
    // The last candidate tried; the code's two octets when the PC had none.
    const QString address = tried.address.isEmpty() ? m_address : tried.address;
    m_busy = false;
    emit connectResultSignal(won ? 1 : 0, address, tried.info.isUsable() ? tried.info.name() : QString());
}

void ConnectDeviceHelper::doCheckPassword()
{
    int result = 0;
    Port8121Client client;
    // The password is sent only after a successful connect. A receiver that cannot be reached and
    // a rejected password both report 0.
    if (client.connectTo(m_address, Port8121Request::Port, 3000) && checkCode(client, m_code, 3000))
        result = 1;
    client.close();
    m_busy = false;
    emit checkPsResultSignal(result);
}

void ConnectDeviceHelper::doGetExtraInfor()
{
    QString extra;
    Port8121Client client;
    if (client.connectTo(m_address, Port8121Request::Port, 3000)) {
        const QByteArray reply = client.exchangeJson(Port8121Request::getServerInfo(), 3000);
        qDebug() << "rect content" << qUtf8Printable(Port8121Client::logText(reply));
        const QJsonDocument doc = jsonFromNetwork(Port8121Client::replyText(reply).toUtf8());
        if (doc.isObject() && doc.object().contains(QStringLiteral("extraInfo"))) {
            const QJsonValue v = doc.object().value(QStringLiteral("extraInfo"));
            // A value that is no string is turned into text, so the number 5 gives "5", while an
            // object or array gives an empty text. Double quotes are removed from the result.
            extra = (v.isString() ? v.toString() : v.toVariant().toString()).remove(QLatin1Char('"'));
            QLOG_DEBUG() << "ConnectDeviceHelper::doGetExtraInfor" << " get extraInfo " << extra;
        }
    }
    client.close();
    m_busy = false;
    // Emitted on failure too, with an empty text, so each job that started is answered.
    emit getExtraInfoSignal(extra);
}
