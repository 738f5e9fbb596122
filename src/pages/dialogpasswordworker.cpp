#include "pages/dialogpasswordworker.h"

#include "connect/port8121client.h"
#include "connect/port8121request.h"
#include "shell/logging/qslog.h"

#include <QThread>

DialogPasswordWorker::DialogPasswordWorker(const Attempt &attempt, std::shared_ptr<std::atomic<bool>> cancelled)
    : m_attempt(attempt), m_cancelled(std::move(cancelled))
{
}

int DialogPasswordWorker::check(const Attempt &attempt, const std::function<bool()> &cancelled)
{
    Port8121Client client(cancelled);
    if (!client.connectTo(attempt.address, attempt.port, attempt.connectMs))
        return -1;
    QLOG_DEBUG() << "start send password...";
    bool arrived = false;
    // A password holding a line break gives no request: nothing is sent and it counts as refused.
    const QByteArray reply = client.exchangeText(Port8121Request::checkPassword(attempt.password), attempt.replyMs,
                                                 "success", &arrived);
    QLOG_DEBUG() << QStringLiteral("ret: %1").arg(arrived ? 1 : 0);
    const QString text = Port8121Client::replyText(reply);
    // The receiver's text, escaped and cut as the port-8121 client logs replies.
    QLOG_DEBUG() << qUtf8Printable(Port8121Client::logText(text.toUtf8()));
    client.close();
    return text.contains(QLatin1String("success")) ? 1 : -1;
}

void DialogPasswordWorker::doWork()
{
    const auto cancelled = m_cancelled;
    const int status = check(m_attempt, [cancelled] { return cancelled->load(); });
    emit finished(status, m_attempt.id, status == 1 ? m_attempt.password : QString());
    QThread::currentThread()->quit();
}
