#pragma once
#include <QAtomicInt>
#include <QMap>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

class qMDNS;

// Collects the receivers that the mDNS listener hears and hands them to the
// GUI thread about once a second, as a DiscoveredDeviceList without feature word.
class desktop_mdns_cross : public QThread
{
    Q_OBJECT
public:
    struct Config
    {
        quint32 startDelayMs = 2000;
        quint32 publishIntervalMs = 900;
    };

    desktop_mdns_cross();
    // listener: null takes qMDNS::instance().
    explicit desktop_mdns_cross(qMDNS *listener);
    desktop_mdns_cross(qMDNS *listener, const Config &config);
    ~desktop_mdns_cross() override;

    void start();
    void stop();
    void setPause(bool paused);
    bool isPaused() const { return m_paused.loadRelaxed() != 0; }

signals:
    // list: DiscoveredDeviceList* owned by the receiving slot (see takeDeviceList).
    void notifyCrossResults(void *list);

public slots:
    void hostNameFound(QString ip, QString name);

protected:
    void run() override;

private:
    bool sleepWhileRunning(quint32 ms);

    Config m_config;
    qMDNS *m_listener = nullptr;
    QAtomicInt m_running;
    QAtomicInt m_paused;
    QMutex m_mutex;
    QWaitCondition m_wake; // a name, a pause change or a stop
    QMap<QString, QString> m_found;
};
