/*
 * Turns the signals of a ConnectServerHelper into named events in one list, so a test can check
 * their order and the arguments of a connect. The names given in the constructor are the ones that
 * names() returns and connectArgs() searches for.
 */
#include "connectrecorder.h"

ConnectRecorder::ConnectRecorder(ConnectServerHelper *helper)
{
    using Full = QOverload<QString, bool, QString, bool, bool, bool, bool, QString, bool, bool, int>;
    // With this as the context object, the lambda runs in the recorder's thread even when the
    // signal is emitted in another.
    connect(helper, Full::of(&ConnectServerHelper::connect_device_signal), this,
            [this](QString ip, bool tessmor, QString name, bool pw, bool byIp, bool v2, bool pro, QString code,
                   bool byCmd, bool win, int type) {
                events << Event{"connect", {ip, tessmor, name, pw, byIp, v2, pro, code, byCmd, win, type}};
            });
    connect(helper, &ConnectServerHelper::signalGetServerInforError, this,
            [this] { events << Event{"serverInfoError", {}}; });
    connect(helper, &ConnectServerHelper::signalIPError, this, [this] { events << Event{"ipError", {}}; });
    connect(helper, &ConnectServerHelper::connecttingSignal, this, [this] { events << Event{"connecting", {}}; });
    connect(helper, &ConnectServerHelper::connectFinishSignal, this, [this] { events << Event{"finish", {}}; });
}

QStringList ConnectRecorder::names() const
{
    QStringList out;
    for (const Event &e : events)
        out << e.signal;
    return out;
}

// Gives the arguments of the first connect; an empty list means none was recorded.
QVariantList ConnectRecorder::connectArgs() const
{
    for (const Event &e : events)
        if (e.signal == QLatin1String("connect"))
            return e.args;
    return {};
}
