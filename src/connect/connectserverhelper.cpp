/*
 * Turns an address, a connection code, a picked device or a command-line start into one connect
 * attempt and reports its result by signal. The entry points store the target in members, and
 * startFlow copies these into a Flow that a worker thread runs. The worker answers from the
 * discovery list where it can and otherwise asks the receiver over a Port8121Client. m_busy admits
 * one flow at a time, and a cancel flag shared with the flow, checked under m_emitMutex, holds
 * back results after a cancel.
 */
#include "connect/connectserverhelper.h"

#include "connect/codecandidates.h"
#include "connect/codeconversion.h"
#include "connect/port8121client.h"
#include "connect/port8121request.h"
#include "connect/secretmask.h"
#include "connect/serverfeaturebits.h"
#include "connect/serverinfo.h"
#include "shell/common.h"
#include "shell/hardinfomanager.h"
#include "shell/logging/logtext.h"
#include "shell/logging/qslog.h"
#include "shell/socketporttool.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>

// The inputs of one attempt, copied when it starts, so that the worker does not read members the
// GUI thread may change. The cancel flag is shared rather than copied: each new entry makes a
// fresh flag, and an earlier flow goes on watching its own.
struct ConnectServerHelper::Flow
{
    Kind kind = Kind::Address;
    QString ip;
    QString code;
    bool byIp = false;
    Endpoints endpoints;
    LocalAddressSource localAddresses;
    DeviceListSource deviceList;
    std::shared_ptr<std::atomic<bool>> cancelled;

    bool isCancelled() const { return cancelled->load(); }
};

// The arguments of connect_device_signal gathered in one place. A field that a flow does not set
// goes out with its default, for example an empty pincode or ProductUnknown.
struct ConnectServerHelper::Result
{
    QString ip;
    bool isTessmorPro = false;
    QString name;
    bool havePassword = false;
    bool byIp = false;
    bool isPreviewV2 = false;
    bool isProVsion = false;
    QString pincode;
    bool byCmd = false;
    bool isWindows = false;
    int productType = ProductUnknown;

    // Fills what the feature word tells. byIp, byCmd, pincode and productType depend on how the
    // attempt began, so the callers set them afterwards.
    static Result fromFeatures(const QString &ip, const QString &name, const QString &feature)
    {
        const ServerFeatureBits f = ServerFeatureBits::fromText(feature);
        Result r;
        r.ip = ip;
        r.name = name;
        r.isTessmorPro = f.isTessmorPro();
        r.havePassword = f.havePassword();
        r.isPreviewV2 = f.isPreviewV2();
        r.isProVsion = ConnectServerHelper::isProVersion(feature);
        r.isWindows = f.isWindows();
        return r;
    }
};

// The mutex makes two first callers get the same object. As a QObject it belongs to the thread
// that calls first.
ConnectServerHelper *ConnectServerHelper::instance()
{
    static QMutex mutex;
    static ConnectServerHelper *helper = nullptr;
    QMutexLocker lock(&mutex);
    if (!helper)
        helper = new ConnectServerHelper;
    return helper;
}

// The flag exists from the start because cancelConnectEvent dereferences it even when no attempt
// has been made.
ConnectServerHelper::ConnectServerHelper()
    : QObject(nullptr), m_cancelled(std::make_shared<std::atomic<bool>>(false)),
      m_localAddresses(&ConnectServerHelper::defaultLocalAddresses)
{
}

// The worker's lambda holds this, so the flow has to end before the members go. The two waits add
// up to at most about 8 seconds: 3 in cancelConnectEvent and 5 here.
ConnectServerHelper::~ConnectServerHelper()
{
    cancelConnectEvent();
    waitForIdle(5000);
}

// Takes effect with the next startFlow; a running flow keeps the copy it began with.
void ConnectServerHelper::setEndpoints(const Endpoints &endpoints)
{
    QMutexLocker lock(&m_configMutex);
    m_endpoints = endpoints;
}

ConnectServerHelper::Endpoints ConnectServerHelper::endpoints() const
{
    QMutexLocker lock(&m_configMutex);
    return m_endpoints;
}

// An empty source brings back the default, so a flow gets a callable one.
void ConnectServerHelper::setLocalAddressSource(LocalAddressSource source)
{
    QMutexLocker lock(&m_configMutex);
    m_localAddresses = source ? std::move(source) : LocalAddressSource(&ConnectServerHelper::defaultLocalAddresses);
}

// An empty source is allowed and turns the discovery shortcut off.
void ConnectServerHelper::setDeviceListSource(DeviceListSource source)
{
    QMutexLocker lock(&m_configMutex);
    m_deviceList = std::move(source);
}

// Polls every 5 ms and blocks the calling thread meanwhile. A timeout of 0 just reports the
// present state, and -1 waits without limit. The result is read afresh, so a flow that ends right
// at the deadline still counts as idle.
bool ConnectServerHelper::waitForIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_busy.load() && !deadline.hasExpired())
        QThread::msleep(5);
    return !m_busy.load();
}

QStringList ConnectServerHelper::defaultLocalAddresses()
{
    // The PC's IPv4 addresses on adapters with a gateway: the networks a code may live in.
    HardInfoManager identity;
    return identity.getLocalIpList();
}

QStringList ConnectServerHelper::candidateAddresses(const QString &code, const QStringList &localAddresses)
{
    return codeCandidateAddresses(code, localAddresses, candidateRules());
}

bool ConnectServerHelper::havePassword(const QString &sn)
{
    return ServerFeatureBits::fromText(sn).havePassword();
}

bool ConnectServerHelper::isProVersion(const QString &sn)
{
    const ServerFeatureBits f = ServerFeatureBits::fromText(sn);
    QLOG_DEBUG() << "the hex is :::" << f.word();
    return f.isProVersion();
}

bool ConnectServerHelper::isWindows(const QString &sn)
{
    return ServerFeatureBits::fromText(sn).isWindows();
}

bool ConnectServerHelper::isTessmorPro(const QString &sn)
{
    return ServerFeatureBits::fromText(sn).isTessmorPro();
}

bool ConnectServerHelper::isPreviewV2(const QString &sn)
{
    return ServerFeatureBits::fromText(sn).isPreviewV2();
}

bool ConnectServerHelper::isDynamicPort(const QString &sn)
{
    return ServerFeatureBits::fromText(sn).isDynamicPort();
}

bool ConnectServerHelper::needsServerQuery(const QString &sn)
{
    return ServerFeatureBits::fromText(sn).needsServerQuery();
}

void ConnectServerHelper::showIPConnectHistory(QString text)
{
    emit showIPConnectHistorySignal(text);
}

void ConnectServerHelper::hideIPConnectHistory()
{
    emit hideIPConnectHistorySignal();
}

// ---- entry points (GUI thread) ----

void ConnectServerHelper::on_btn_enter_clicked(QString pincode)
{
    on_btn_enter_clicked(pincode, false);
}

// Sorts the text into a kind and starts the flow for it. The busy test comes before any member is
// written, and a refused text still gets connectFinishSignal to match the connecttingSignal
// already sent. formDeviceList marks an address that came from a pick, which then does not count
// as typed by IP.
void ConnectServerHelper::on_btn_enter_clicked(QString pincode, bool formDeviceList)
{
    if (m_busy.load()) {
        // A second attempt would overwrite the running one's target and port table.
        QLOG_DEBUG() << "a connect attempt is already running; entry ignored";
        return;
    }
    emit connecttingSignal();
    socketPortTool::getInstance()->resetPorts();
    // A new object instead of resetting the old one: clearing the shared flag would revive a
    // cancelled flow that still holds it.
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    m_code = pincode;
    Kind kind;
    if (pincode.size() == 8 && isAllLetters(pincode)) {
        if (!hasCode8Constant()) {
            // The placeholder build cannot tell where a code points: refuse it
            // rather than dial an arbitrary address.
            QLOG_ERROR() << "8-letter code refused: this build has no 8-letter code constant";
            emit signalGetServerInforError();
            emit connectFinishSignal();
            return;
        }
        m_ip = code8ToIp(pincode.toUpper());
        m_byIp = false;
        kind = Kind::Code8;
    } else if (pincode.size() == 6 && isAllDigits(pincode)) {
        // Just the last two octets, such as 1.5, and used for the log line. runCode6Flow works out
        // the full addresses from the code itself.
        m_ip = code6ToOctets(pincode);
        m_byIp = false;
        kind = Kind::Code6;
    } else if (isIpAddress(pincode)) {
        m_ip = pincode;
        m_byIp = !formDeviceList;
        kind = Kind::Address;
    } else {
        emit signalIPError();
        emit connectFinishSignal();
        return;
    }
    QLOG_DEBUG() << "ip is " << m_ip;
    // A code gives access to a receiver, so it is masked; a plain address is logged as typed.
    QLOG_DEBUG() << "pincode " << (kind == Kind::Address ? pincode : maskSecret(pincode));
    startFlow(kind);
}

// A feature word that needs no further query answers the pick at once, on the calling thread and
// without a worker. An empty word, or one that asks for a query, sends the address through the
// normal entry, where it is checked and dialled.
void ConnectServerHelper::on_clicked_connect_device(QString ip, QString name, QString sn)
{
    if (m_busy.load()) {
        QLOG_DEBUG() << "a connect attempt is already running; pick ignored";
        return;
    }
    m_byIp = false;
    socketPortTool::getInstance()->resetPorts();
    if (sn.isEmpty() || needsServerQuery(sn))
        on_btn_enter_clicked(ip, true);
    else
        emitFromDiscovery(ip, name, sn);
}

// The password is kept as the flow's code, but the address flow does not send it. The result
// carries byCmd instead, which tells the receiver of the signal where the attempt came from. The
// address is not checked here; a bad one ends as a failed connection.
void ConnectServerHelper::connectByCmd(QString ip, QString password)
{
    if (m_busy.load()) {
        QLOG_DEBUG() << "a connect attempt is already running; command line ignored";
        return;
    }
    emit connecttingSignal();
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    m_byIp = false;
    m_ip = ip;
    m_code = password;
    startFlow(Kind::Command);
}

void ConnectServerHelper::cancelConnectEvent()
{
    {
        // Taking the mutex lets an emission in progress finish first; once the flag is set under
        // it, that flow emits no result or error. The lock ends with this block because the flow
        // needs the same mutex in emitResult, and waiting below while holding it would stall the
        // worker.
        QMutexLocker lock(&m_emitMutex);
        m_cancelled->store(true);
    }
    // The flow checks the flag between short waits; let it wind down so the
    // next entry finds the helper idle.
    if (m_worker && m_worker->isRunning())
        m_worker->wait(3000);
}

void ConnectServerHelper::emitFromDiscovery(const QString &ip, const QString &name, const QString &sn)
{
    Result r = Result::fromFeatures(ip, name, sn);
    r.byIp = m_byIp;
    emit connect_device_signal(r.ip, r.isTessmorPro, r.name, r.havePassword, r.byIp, r.isPreviewV2, r.isProVsion,
                               r.pincode, r.byCmd, r.isWindows, r.productType);
}

// This starter and the three below use the target, code and cancel flag as the members stand, and
// announce nothing themselves.
void ConnectServerHelper::doConnectDeviceIP()
{
    startFlow(Kind::Address);
}

void ConnectServerHelper::doConnectDevice8BitLetter()
{
    startFlow(Kind::Code8);
}

void ConnectServerHelper::doConnectDevice6BitDigital()
{
    startFlow(Kind::Code6);
}

void ConnectServerHelper::doConnectDeviceByCmd()
{
    startFlow(Kind::Command);
}

// ---- flows (worker thread) ----

void ConnectServerHelper::startFlow(Kind kind)
{
    // This exchange is what claims the helper; the load() tests in the entry points are early
    // exits that spare the members. It happens before the thread exists, so an entry made right
    // after this call already finds the helper busy.
    bool expected = false;
    if (!m_busy.compare_exchange_strong(expected, true))
        return; // one attempt at a time; the running one goes on unchanged
    // Shared with the lambda below, which keeps the Flow alive until the thread is done with it.
    auto flow = std::make_shared<Flow>();
    flow->kind = kind;
    flow->ip = m_ip;
    flow->code = m_code;
    flow->byIp = m_byIp;
    flow->cancelled = m_cancelled;
    {
        // The sources are copied under the lock but called later on the worker without it, so
        // whatever they touch must bear use from that thread.
        QMutexLocker lock(&m_configMutex);
        flow->endpoints = m_endpoints;
        flow->localAddresses = m_localAddresses;
        flow->deviceList = m_deviceList;
    }
    QThread *thread = QThread::create([this, flow] { runFlow(*flow); });
    // The thread has no parent, so it deletes itself once it has finished.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_worker = thread;
    thread->start(QThread::InheritPriority);
}

// Tries the discovery list first for an address or a command-line start; code kinds go straight to
// the receiver, which has to accept the code. m_busy is cleared as the last step, after the
// signals, so a true waitForIdle means this flow has nothing more to emit.
void ConnectServerHelper::runFlow(Flow &flow)
{
    if ((flow.kind == Kind::Address || flow.kind == Kind::Command) && discoveryShortcut(flow)) {
        m_busy.store(false);
        return;
    }
    {
        // Lives in its own block so that the connection is closed and the client destroyed on this
        // thread before the helper reports the end and turns idle. Its cancel check reads the
        // flow's flag, which ends waits early.
        Port8121Client client([&flow] { return flow.isCancelled(); });
        switch (flow.kind) {
        case Kind::Address:
        case Kind::Command:
            runAddressFlow(flow, client);
            break;
        case Kind::Code8:
            runCode8Flow(flow, client);
            break;
        case Kind::Code6:
            runCode6Flow(flow, client);
            break;
        }
        client.close();
    }
    emit connectFinishSignal();
    m_busy.store(false);
}

// True means the attempt is settled here, by a result or by a cancel; false means the receiver
// must be asked. A missing list, an unknown address, an empty feature word and a word that needs a
// server query all lead to false.
bool ConnectServerHelper::discoveryShortcut(Flow &flow)
{
    DeviceListLookup *list = flow.deviceList ? flow.deviceList() : nullptr;
    DiscoveredDevice row;
    if (!list || !list->findDevice(flow.ip, &row) || row.sn.isEmpty())
        return false;
    QLOG_DEBUG() << "get server infor from VornixDeviceListView !";
    // Returns true although nothing is emitted, so that runFlow does not dial for a cancelled
    // attempt.
    if (flow.isCancelled())
        return true;
    if (needsServerQuery(row.sn))
        return false;
    Result r = Result::fromFeatures(flow.ip, row.name, row.sn);
    r.byIp = flow.byIp;
    // A command-line start keeps its origin, so the main window uses the
    // password that came with it.
    r.byCmd = flow.kind == Kind::Command;
    emitResult(flow, r);
    return true;
}

// Stores the receiver's port table when its feature word announces dynamic ports. It runs before
// the result is emitted, so a listener finds the table in place. False comes back just for a
// cancel during the exchange; with fixed ports nothing is sent.
bool ConnectServerHelper::fetchPortTable(Flow &flow, Port8121Client &client, const QString &feature)
{
    if (!ServerFeatureBits::fromText(feature).isDynamicPort())
        return true;
    const QByteArray reply = client.exchangeJson(Port8121Request::getListenedPort(), flow.endpoints.portTableMs);
    if (flow.isCancelled())
        return false;
    socketPortTool::getInstance()->pausePortJson(reply);
    return true;
}

// Asks two questions on one connection, first the password setting and then the server
// information. Cancellation is tested after each reply, so a late answer has no effect.
void ConnectServerHelper::runAddressFlow(Flow &flow, Port8121Client &client)
{
    const bool byCmd = flow.kind == Kind::Command;
    const Endpoints &ep = flow.endpoints;
    if (!client.connectTo(flow.ip, ep.commandPort, ep.addressConnectMs)) {
        if (!byCmd)
            QLOG_DEBUG() << "connect to 8121 error ip:" << flow.ip;
        emitServerInfoError(flow);
        return;
    }
    QLOG_DEBUG() << "start get server info...";
    const QByteArray ps = client.exchangeText(Port8121Request::getPasswordConfig(), ep.addressReplyMs, "password");
    const QString psText = Port8121Client::replyText(ps);
    QLOG_DEBUG() << "ps content" << qUtf8Printable(Port8121Client::logText(ps));
    // Used where no server information arrives; otherwise the password bit of the feature word
    // decides.
    const bool passwordAnswer = !psText.isEmpty() && psText.contains(QLatin1String("password"));
    if (flow.isCancelled())
        return;

    const QByteArray rect =
        client.exchangeJson(Port8121Request::getServerInfo(), ep.addressReplyMs);
    const QString rectText = Port8121Client::replyText(rect);
    QLOG_DEBUG() << "rect content" << qUtf8Printable(Port8121Client::logText(rect));
    if (flow.isCancelled())
        return;

    // A receiver that accepts the connection but sends no server information is still offered, as
    // a nameless Pro version on Windows with fixed ports. The password flag then rests on the
    // first reply alone.
    if (rectText.isEmpty()) {
        Result r;
        r.ip = flow.ip;
        r.name = tr("unknow device");
        r.havePassword = passwordAnswer;
        r.byIp = byCmd ? false : flow.byIp;
        r.isProVsion = true;
        r.byCmd = byCmd;
        r.isWindows = true;
        emitResult(flow, r);
        return;
    }
    const ServerInfo info = ServerInfo::parse(rect);
    if (info.isObject())
        QLOG_DEBUG() << "the productType "
                     << qUtf8Printable(boundedForLog(info.productTypeText().toUtf8(), Port8121Client::LoggedReplyBytes));
    if (!info.isUsable()) {
        QLOG_DEBUG() << "server information unusable from" << flow.ip;
        return;
    }
    // False means cancelled, so there is nothing to report.
    if (!fetchPortTable(flow, client, info.featureText()))
        return;
    if (!byCmd)
        QLOG_DEBUG() << "ConnectServerHelper::doConnectDeviceIP"
                     << " dynamicPort " << (info.features().isDynamicPort() ? "true" : "false") << " feature "
                     << info.featureText();
    Result r = Result::fromFeatures(flow.ip, info.name(), info.featureText());
    r.byIp = byCmd ? false : flow.byIp;
    r.byCmd = byCmd;
    // A command-line start reports ProductUnknown even though the reply was parsed.
    r.productType = byCmd ? ProductUnknown : info.productTypeWithVariants();
    emitResult(flow, r);
}

// Builds the log lines and the winning step of a code walk. Six-digit codes log each candidate, as
// there may be several; eight-letter codes log the information reply instead. The won hook holds
// flow by reference, which works because the walk ends before runFlow returns.
CodeExchangeHooks ConnectServerHelper::codeHooks(Flow &flow, bool logCandidates, bool checkAsNumber)
{
    CodeExchangeHooks hooks;
    if (logCandidates)
        hooks.trying = [](const QString &candidate) { QLOG_DEBUG() << "slipce ip is::" << candidate; };
    hooks.checked = [checkAsNumber](bool arrived, const QByteArray &reply, bool accepted) {
        if (checkAsNumber)
            QLOG_DEBUG() << QStringLiteral("ret: %1").arg(arrived ? 1 : 0)
                         << qUtf8Printable(Port8121Client::logText(reply));
        else
            QLOG_DEBUG() << (arrived ? "true" : "false") << qUtf8Printable(Port8121Client::logText(reply));
        if (accepted)
            QLOG_DEBUG() << "start get server info...";
    };
    if (!logCandidates)
        hooks.informed = [](const QByteArray &reply) {
            if (!reply.isEmpty())
                QLOG_DEBUG() << "rect content" << qUtf8Printable(Port8121Client::logText(reply));
        };
    hooks.won = [this, &flow](Port8121Client &client, const ServerInfo &info) {
        return fetchPortTable(flow, client, info.featureText());
    };
    return hooks;
}

// Shared by both code kinds. With no candidates, or none that won, it reports the server error; a
// cancelled walk stays silent.
void ConnectServerHelper::runCodeFlow(Flow &flow, Port8121Client &client, const QStringList &candidates,
                                      const CodeExchangeRules &rules, const CodeExchangeHooks &hooks)
{
    const CodeExchangeResult tried = exchangeCode(client, candidates, flow.code, rules, hooks);
    if (tried.outcome == CodeExchangeResult::Outcome::Cancelled)
        return;
    if (tried.outcome == CodeExchangeResult::Outcome::NoneWon) {
        emitServerInfoError(flow);
        return;
    }
    Result r = Result::fromFeatures(tried.address, tried.info.name(), tried.info.featureText());
    // Overrides the feature word: the receiver has already accepted this code, and it travels
    // along as the pincode.
    r.havePassword = false;
    r.pincode = flow.code;
    r.productType = tried.info.productType();
    emitResult(flow, r);
}

// Both code kinds use the same port and win rule and differ in their waits.
CodeExchangeRules ConnectServerHelper::codeRules(const Endpoints &ep, bool eightLetters)
{
    CodeExchangeRules rules;
    rules.port = ep.commandPort;
    rules.connectMs = eightLetters ? ep.code8ConnectMs : ep.code6ConnectMs;
    rules.checkMs = eightLetters ? ep.code8CheckMs : ep.code6CheckMs;
    rules.infoMs = eightLetters ? ep.code8InfoMs : ep.code6InfoMs;
    // An accepted code is not enough: the receiver must say who it is.
    rules.win = CodeExchangeRules::Win::UsableInfo;
    return rules;
}

CodeCandidateRules ConnectServerHelper::candidateRules()
{
    CodeCandidateRules rules;
    rules.keepRepeated = true; // "even when it is already in the list"
    rules.skipEmpty = false;
    return rules;
}

// The letters hold the whole address, so there is a single candidate and the local addresses play
// no part.
void ConnectServerHelper::runCode8Flow(Flow &flow, Port8121Client &client)
{
    runCodeFlow(flow, client, QStringList{flow.ip}, codeRules(flow.endpoints, true), codeHooks(flow, false, true));
}

void ConnectServerHelper::runCode6Flow(Flow &flow, Port8121Client &client)
{
    // Read on the worker at the time of the attempt. An empty list leaves no candidates and ends
    // in the server error.
    const QStringList local = flow.localAddresses ? flow.localAddresses() : QStringList();
    runCodeFlow(flow, client, candidateAddresses(flow.code, local), codeRules(flow.endpoints, false),
                codeHooks(flow, true, false));
}

// The test and the emission share the mutex with cancelConnectEvent, so a cancel cannot slip in
// between them. A directly connected slot runs inside this lock.
void ConnectServerHelper::emitResult(Flow &flow, const Result &r)
{
    QMutexLocker lock(&m_emitMutex);
    if (flow.isCancelled())
        return;
    emit connect_device_signal(r.ip, r.isTessmorPro, r.name, r.havePassword, r.byIp, r.isPreviewV2, r.isProVsion,
                               r.pincode, r.byCmd, r.isWindows, r.productType);
}

// Follows the same rule as emitResult: a cancelled attempt does not show up as a failure.
void ConnectServerHelper::emitServerInfoError(Flow &flow)
{
    QMutexLocker lock(&m_emitMutex);
    if (flow.isCancelled())
        return;
    emit signalGetServerInforError();
}
