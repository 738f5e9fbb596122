/*
 * Holds one table of ports for the whole process, filled with defaults and partly overwritten by a
 * receiver's reply. Each port is atomic, so getters need no lock, but the table as a whole is not
 * switched in one step.
 */
#include "shell/socketporttool.h"

#include "shell/jsonvalue.h"
#include "shell/logging/qslog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

namespace {
// The order is that of the getters' indexes and of kKeys. The seventh entry has no key, so a reply
// cannot change it.
const int kDefaults[7] = {socketPortTool::DefaultVideoPort,       socketPortTool::DefaultRtspPort,
                          socketPortTool::DefaultHeartbeatPort,   socketPortTool::DefaultRemoteControlPort,
                          socketPortTool::DefaultMirrorStatePort, socketPortTool::DefaultMessagePort,
                          socketPortTool::DefaultUnusedPort};
const char *const kKeys[6] = {"51030", "51040", "51060", "52020", "52030", "57395"};
} // namespace

socketPortTool *socketPortTool::getInstance()
{
    static QMutex guard;
    static QAtomicPointer<socketPortTool> instance;
    socketPortTool *p = instance.loadAcquire();
    if (!p) {
        QMutexLocker lock(&guard);
        // Looked at again under the lock, as another thread may have created the object meanwhile.
        // It is never deleted, so the pointer stays valid.
        p = instance.loadAcquire();
        if (!p) {
            p = new socketPortTool;
            instance.storeRelease(p);
        }
    }
    return p;
}

socketPortTool::socketPortTool() { resetPorts(); }

void socketPortTool::resetPorts()
{
    // An applied table otherwise stays in force until a later reply overwrites it.
    for (int i = 0; i < 7; ++i)
        m_ports[i].storeRelease(kDefaults[i]);
}

void socketPortTool::pausePortJson(const QByteArray &reply)
{
    QLOG_DEBUG() << "socketPortTool::pausePortJson" << " content " << reply;
    if (reply.isEmpty())
        return;
    const QJsonDocument doc = jsonFromNetwork(reply);
    if (!doc.isObject())
        return;
    const QJsonObject root = doc.object();
    if (!root.value(QStringLiteral("hasChanged")).toBool(false))
        return;
    const QJsonObject ports = root.value(QStringLiteral("ports")).toObject();
    for (int i = 0; i < 6; ++i) {
        const QJsonValue v = ports.value(QLatin1String(kKeys[i]));
        // A port not named keeps its present value, not its default: {"51030": 51130} changes the
        // video port alone.
        if (v.isUndefined() || v.isNull())
            continue;
        m_ports[i].storeRelease(jsonToInt(v));
    }
}
