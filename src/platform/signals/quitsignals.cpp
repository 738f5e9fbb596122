#include "platform/signals/quitsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The handler's end and the event loop's end of a socket pair: writing one byte is
// all a signal handler may safely do.
int gPipe[2] = {-1, -1};
// The signals this process took over; one the starter ignored (nohup) is not ours
// to reset.
bool gCaught[sizeof(kSignals) / sizeof(kSignals[0])] = {};

extern "C" void onQuitSignal(int sig)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    const ssize_t n = ::write(gPipe[0], &byte, 1);
    (void)n;
    errno = saved;
}
} // namespace

void quitOnTerminationSignals(std::function<void(int signal)> onQuit)
{
    if (gPipe[0] >= 0 || !QCoreApplication::instance())
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gPipe) != 0)
        return;
    ::fcntl(gPipe[0], F_SETFL, ::fcntl(gPipe[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(gPipe[1], F_SETFL, ::fcntl(gPipe[1], F_GETFL) | O_NONBLOCK);
    auto *notifier = new QSocketNotifier(gPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    auto readSignals = [onQuit = std::move(onQuit), asked = false]() mutable {
        unsigned char byte = 0;
        while (::read(gPipe[1], &byte, 1) == 1) {
            // From now on these signals do what they do by default: a program that
            // does not end by itself can still be ended.
            for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i)
                if (gCaught[i])
                    std::signal(kSignals[i], SIG_DFL);
            if (!asked && onQuit) {
                asked = true;
                onQuit(int(byte));
            }
        }
    };
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, readSignals);
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
        struct sigaction before = {};
        // A signal the starter chose to ignore (nohup) stays ignored.
        if (::sigaction(kSignals[i], nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        gCaught[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

} // namespace platform
