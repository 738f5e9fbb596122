#pragma once
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

namespace platform {

// The receiver's input calls to the desktop portal's RemoteDesktop interface, one at
// a time: the next call goes out only once the previous one is answered.
// xdg-desktop-portal handles each incoming call on a thread of its own and hands them
// to the desktop in whatever order those finish, so calls sent without waiting arrive
// reordered (a key's release before its press, a click at the previous position).
// The calls are made from a thread of the queue's own with its own event loop; who
// queues never waits. While a call is out, a queued move of a pointer or contact is
// replaced by a newer one of the same (with no press or release queued behind it),
// presses and releases keep their order, and over QueueBound waiting calls only
// releases of what a queued press holds down are still taken.
namespace portalnotify {

enum class Kind { Move, Press, Release, Other };

struct Call
{
    QString service; // the portal's bus name
    QString handle;  // the session object
    QString method;  // a Notify* method of org.freedesktop.portal.RemoteDesktop
    QList<QVariant> args; // after the session handle and the options
    Kind kind = Kind::Other;
    // Move: the pointer or contact it moves; Press, Release: what goes down or up.
    QString what;
};

// Calls waiting at most (releases of what is held come on top): what the remote
// input's flood bound lets through at once (512 messages, up to three calls each).
constexpr int QueueBound = 2048;

// Queues the calls in order. False when any was dropped (the queue is full).
bool enqueue(const QVector<Call> &calls);
// Closes the portal session once every call queued before is answered.
void closeAfter(const QString &service, const QString &handle);
// Waits at most timeoutMs until every queued call is answered; true when it is.
bool drain(int timeoutMs);

} // namespace portalnotify
} // namespace platform
