#pragma once
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// One password check: connects to the receiver's port 8121, sends
// CHECKPASSWORD with the password and reads the answer. Runs on its own
// thread; reports once.
class DialogPasswordWorker : public QObject
{
    Q_OBJECT
public:
    struct Attempt
    {
        QString address;
        quint16 port = 8121;
        QString password;
        int connectMs = 4000;
        int replyMs = 4000;
        quint64 id = 0;
    };

    DialogPasswordWorker(const Attempt &attempt, std::shared_ptr<std::atomic<bool>> cancelled);

    // 1 accepted, -1 refused or unreachable.
    static int check(const Attempt &attempt, const std::function<bool()> &cancelled);

signals:
    void finished(int status, quint64 attempt, QString password);

public slots:
    void doWork();

private:
    Attempt m_attempt;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};
