#pragma once
// A QThread whose thread lives in another network namespace: every socket
// created by objects living in it belongs to that namespace. Used to run a
// ReceiverSim inside a receiver host of the test LAN from the test process.
//
//   testlan::NetnsThread t(lan->receiver(0).netns);
//   QVERIFY(t.startAndWait());
//   auto *sim = new receiversim::ReceiverSim;   // no parent
//   sim->moveToThread(&t);
//   QVERIFY(sim->start(QHostAddress::AnyIPv4));
//   ...
//   sim->stop(); t.deleteLaterInThread(sim); t.quit(); t.wait();

#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QThread>

namespace testlan {

class NetnsThread : public QThread {
    Q_OBJECT
public:
    explicit NetnsThread(const QString &netns, QObject *parent = nullptr);
    ~NetnsThread() override;

    // Starts the thread and waits until it entered the namespace (or failed).
    bool startAndWait();
    QString error() const { return m_error; }
    // Deletes an object that lives in this thread, in this thread, and waits.
    void deleteInThread(QObject *object);

protected:
    void run() override;

private:
    QString m_netns;
    QString m_error;
    bool m_ok = false;
    QSemaphore m_ready;
};

// Moves the calling thread into a namespace for its lifetime and back after.
// Threads started while it is active inherit the namespace.
class NetnsScope {
public:
    explicit NetnsScope(const QString &netns);
    ~NetnsScope();
    NetnsScope(const NetnsScope &) = delete;
    NetnsScope &operator=(const NetnsScope &) = delete;
    bool ok() const { return m_ok; }
    QString error() const { return m_error; }

private:
    int m_original = -1;
    bool m_ok = false;
    QString m_error;
};

// Enters the named namespace on the calling thread; false with *error on failure.
bool enterNetns(const QString &netns, QString *error = nullptr);

} // namespace testlan
