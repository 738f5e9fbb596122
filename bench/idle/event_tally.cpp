// Counts the events a Qt program delivers, by thread, kind and receiver, so that
// bench_idle can say what wakes an idle client. Loaded with LD_PRELOAD into the
// program under test; it changes nothing the program does.
//
//   BENCH_IDLE_TALLY=FILE LD_PRELOAD=libbench_idle_tally.so PROGRAM
//
// Each SIGUSR2 toggles counting: the first clears the tally and starts it, the next
// stops it and writes FILE (then FILE.done, empty, once FILE is complete). A line
// of FILE is "COUNT<TAB>THREAD<TAB>EVENT<TAB>SOURCE". A thread of its own waits on a
// pipe for the signal handler's byte, so the tally costs no wake-up of its own.
//
// BENCH_IDLE_MARKS="Show:ClassA Hide:ClassB" also creates FILE.mark-Show-ClassA the
// first time an object of ClassA receives a Show event (counting or not): how the
// benchmark learns that a receiver's row is on screen or that the window went away.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QMetaEnum>
#include <QMutex>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace {

std::atomic<bool> counting{false};
QMutex tallyMutex;
QHash<QByteArray, quint64> *tally = nullptr;
int wakePipe[2] = {-1, -1};
QByteArray *outputPath = nullptr; // set before any other use, by installTally
struct Mark
{
    QEvent::Type type;
    QByteArray className;
    bool seen = false;
};
QVector<Mark> *marks = nullptr;
std::atomic<int> marksLeft{0};

QByteArray threadName()
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        return "GUI";
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

QByteArray eventName(QEvent::Type type)
{
    static const QMetaEnum names = QMetaEnum::fromType<QEvent::Type>();
    const char *name = names.valueToKey(type);
    return name ? QByteArray(name) : QByteArray::number(int(type));
}

// The object an event goes to, as "Class(objectName)", with its parent for the
// anonymous helpers (timers, socket notifiers) and what sets them apart.
QByteArray objectLabel(const QObject *o)
{
    if (!o)
        return "-";
    QByteArray label = o->metaObject()->className();
    if (!o->objectName().isEmpty())
        label += '(' + o->objectName().toUtf8() + ')';
    return label;
}

QByteArray sourceOf(QObject *receiver, QEvent *event)
{
    QByteArray source = objectLabel(receiver);
    if (auto *timer = qobject_cast<QTimer *>(receiver))
        source += ' ' + QByteArray::number(timer->interval()) + " ms";
    else if (auto *notifier = qobject_cast<QSocketNotifier *>(receiver))
        source += notifier->type() == QSocketNotifier::Read ? " read" : notifier->type() == QSocketNotifier::Write ? " write" : " exception";
    else if (event->type() == QEvent::Timer)
        source += " timer " + QByteArray::number(static_cast<QTimerEvent *>(event)->timerId());
    if (QObject *parent = receiver ? receiver->parent() : nullptr) {
        source += " in " + objectLabel(parent);
        if (QObject *grand = parent->parent())
            source += " in " + objectLabel(grand);
    }
    return source;
}

void checkMarks(QObject *receiver, QEvent *event)
{
    for (Mark &m : *marks) {
        if (m.seen || m.type != event->type() || !receiver || m.className != receiver->metaObject()->className())
            continue;
        m.seen = true;
        --marksLeft;
        QFile file(QFile::decodeName(*outputPath + ".mark-" + eventName(m.type) + '-' + m.className));
        file.open(QFile::WriteOnly);
    }
}

bool countEvent(void **data)
{
    auto *receiver = static_cast<QObject *>(data[0]);
    auto *event = static_cast<QEvent *>(data[1]);
    if (marksLeft.load(std::memory_order_relaxed) > 0 && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread())
        checkMarks(receiver, event);
    if (!counting.load(std::memory_order_relaxed))
        return false;
    const QByteArray key = threadName() + '\t' + eventName(event->type()) + '\t' + sourceOf(receiver, event);
    QMutexLocker lock(&tallyMutex);
    ++(*tally)[key];
    return false; // the event goes on as usual
}

void writeTally()
{
    QByteArray text;
    {
        QMutexLocker lock(&tallyMutex);
        for (auto it = tally->cbegin(); it != tally->cend(); ++it)
            text += QByteArray::number(it.value()) + '\t' + it.key() + '\n';
    }
    QFile out(QFile::decodeName(*outputPath));
    if (out.open(QFile::WriteOnly | QFile::Truncate))
        out.write(text);
    out.close();
    QFile done(QFile::decodeName(*outputPath + ".done"));
    done.open(QFile::WriteOnly);
}

void *waitForToggles(void *)
{
    char byte;
    while (::read(wakePipe[0], &byte, 1) == 1) {
        if (!counting.load()) {
            QMutexLocker lock(&tallyMutex);
            tally->clear();
            QFile::remove(QFile::decodeName(*outputPath + ".done"));
            counting.store(true);
        } else {
            counting.store(false);
            writeTally();
        }
    }
    return nullptr;
}

void onToggle(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakePipe[1], &byte, 1);
}

__attribute__((constructor)) void installTally()
{
    // Plain pointers only: this runs before the library's own static objects exist.
    const QByteArray path = qgetenv("BENCH_IDLE_TALLY");
    if (path.isEmpty() || ::pipe(wakePipe) != 0)
        return;
    outputPath = new QByteArray(path);
    marks = new QVector<Mark>;
    const QMetaEnum names = QMetaEnum::fromType<QEvent::Type>();
    for (const QByteArray &word : qgetenv("BENCH_IDLE_MARKS").split(' ')) {
        const QList<QByteArray> parts = word.split(':');
        bool known = false;
        const int type = parts.size() == 2 ? names.keyToValue(parts[0].constData(), &known) : -1;
        if (known)
            marks->append(Mark{QEvent::Type(type), parts[1]});
    }
    marksLeft = marks->size();
    tally = new QHash<QByteArray, quint64>;
    QInternal::registerCallback(QInternal::EventNotifyCallback, countEvent);
    pthread_t thread;
    pthread_create(&thread, nullptr, waitForToggles, nullptr);
    pthread_setname_np(thread, "bench-tally");
    pthread_detach(thread);
    struct sigaction action = {};
    action.sa_handler = onToggle;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR2, &action, nullptr);
}

} // namespace
