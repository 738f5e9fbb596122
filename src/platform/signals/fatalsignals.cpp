/*
 * Reports a crash from inside the signal handler, then lets the same signal end the process.
 * configureFatalSignalHandling() copies paths, version and reporter arguments into the static
 * sPrepared, and fatalHandler() later works from these copies with stack and static buffers. The
 * handler passes one list of frames to writeDump() and writeCrashText(), and the offset from the
 * latter to startReporter(). Installing and configuring may come in either order, but nothing is
 * reported until sConfigured is set. sHandling lets only the first thread that arrives write a
 * report.
 */
#include "platform/signals/fatalsignals.h"

#include <QDateTime>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int PathMax = 4096;
constexpr int MaxArgs = 32;
constexpr int MaxFrames = 256;
// Limits the text report only; the dump lists all the frames collected, up to MaxFrames.
constexpr int ReportFrames = 100;
const int Signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Everything the handler reads, filled by configureFatalSignalHandling.
struct Prepared
{
    char logDir[PathMax];
    char crashDir[PathMax];
    char version[64];
    char reporter[PathMax];
    char argStore[MaxArgs][PathMax];
    int argCount;
    // Seconds east of UTC, fixed when configuring because time zone lookups are not meant for
    // signal handlers.
    long utcOffset;
};

Prepared sPrepared;
std::atomic<bool> sConfigured{false};
// Counts entries into the handler and is never reset, so only the entry that finds 0 reports.
std::atomic<int> sHandling{0};
std::atomic<long> sHandlingThread{0}; // kernel id of the thread that is reporting
bool sInstalled = false;
alignas(16) char sAltStack[256 * 1024];
alignas(16) char sChildStack[64 * 1024]; // the reporter's process until it executes

// Bounded string building without the C library's formatted output.
struct Buf
{
    char *p;
    size_t cap;
    // Stays below cap, with p[len] always 0, so the text is terminated after each step. Text that
    // does not fit is dropped silently. cap must be at least 1.
    size_t len = 0;
    Buf(char *data, size_t capacity) : p(data), cap(capacity) { p[0] = 0; }
    Buf &add(const char *s)
    {
        while (s && *s && len + 1 < cap)
            p[len++] = *s++;
        p[len] = 0;
        return *this;
    }
    void put(char c)
    {
        if (len + 1 < cap) {
            p[len++] = c;
            p[len] = 0;
        }
    }
    // Counts bytes, so a multi-byte character can be split at the cut.
    Buf &addCut(const char *s, size_t maxChars)
    {
        size_t n = 0;
        while (s && *s && n < maxChars && len + 1 < cap) {
            p[len++] = *s++;
            ++n;
        }
        p[len] = 0;
        return *this;
    }
    // Negates in unsigned arithmetic, as the smallest long long has no positive counterpart.
    // Digits are collected backwards: -42 is stored as '2', '4', '-' and then put out in reverse.
    Buf &dec(long long v)
    {
        char tmp[24];
        int n = 0;
        const bool neg = v < 0;
        unsigned long long u = neg ? 0ull - (unsigned long long)v : (unsigned long long)v;
        do {
            tmp[n++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (neg)
            tmp[n++] = '-';
        while (n)
            put(tmp[--n]);
        return *this;
    }
    Buf &hex(unsigned long long v)
    {
        char tmp[24];
        crashformat::formatHex8(v, tmp);
        return add(tmp);
    }
};

// Goes on after partial writes and interruptions; on any other error the rest is given up, since a
// crash handler has nobody to report it to.
void writeAll(int fd, const char *data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        data += w;
        n -= size_t(w);
    }
}

void writeStr(int fd, const char *s)
{
    writeAll(fd, s, std::strlen(s));
}

const char *baseName(const char *path)
{
    const char *b = path;
    for (const char *c = path; *c; ++c)
        if (*c == '/')
            b = c + 1;
    return b;
}

// Must run outside the handler, as it allocates. Text longer than cap - 1 bytes is cut there, and
// the result is always terminated.
void copyUtf8(char *out, size_t cap, const QString &text)
{
    const QByteArray bytes = QFile::encodeName(text);
    const size_t n = qMin(size_t(bytes.size()), cap - 1);
    std::memcpy(out, bytes.constData(), n);
    out[n] = 0;
}

// Gives 0 on other processors; no frame then matches it, and the handler falls back to leaving out
// one frame.
unsigned long long programCounter(void *context)
{
#if defined(__x86_64__)
    return (unsigned long long)static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP];
#elif defined(__aarch64__)
    return (unsigned long long)static_cast<ucontext_t *>(context)->uc_mcontext.pc;
#else
    Q_UNUSED(context);
    return 0;
#endif
}

void writeDump(const char *path, int sig, const siginfo_t *info, unsigned long long pc,
               void *const *frames, int count)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // Large enough for the whole header, as the version is at most 63 bytes long.
    char line[512];
    Buf b(line, sizeof line);
    b.add("PALVENTO-DUMP 1\nsignal=").dec(sig).add("\ncode=").dec(info->si_code);
    b.add("\naddress=").hex((unsigned long long)info->si_addr).add("\npc=").hex(pc);
    b.add("\npid=").dec(::getpid()).add("\ntid=").dec((long long)::syscall(SYS_gettid));
    b.add("\nversion=").add(sPrepared.version).add("\nframes=").dec(count).add("\n");
    writeAll(fd, line, b.len);
    for (int i = 0; i < count; ++i) {
        Buf f(line, sizeof line);
        f.hex((unsigned long long)frames[i]).add("\n");
        writeAll(fd, line, f.len);
    }
    // The memory map lets the frames be matched with modules later.
    writeStr(fd, "maps:\n");
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(maps, chunk, sizeof chunk)) > 0)
            writeAll(fd, chunk, size_t(n));
        ::close(maps);
    }
    ::close(fd);
}

// Returns the offset where this report starts in the crash log, or -1.
long long writeCrashText(const char *path, int sig, const siginfo_t *info, void *const *frames,
                         int count)
{
    // Appends, because file names have a resolution of one second and a second crash in that
    // second lands in the same file.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    struct stat st;
    // Must be read before the first write: if the file already holds 500 bytes, this report starts
    // at 500, and the reporter is told so.
    const long long offset = ::fstat(fd, &st) == 0 ? (long long)st.st_size : 0;
    // A frame line needs at most 2071 bytes: two names cut to 1023 and 25 bytes of fixed text.
    char line[3 * 1024 + 64];
    Buf b(line, sizeof line);
    b.add("ErrorCode:").hex((unsigned long long)sig).add("\r\n");
    b.add("Address:").hex((unsigned long long)info->si_addr).add("\r\n");
    // Going through unsigned keeps a negative code at 32 bits: -6 is written as FFFFFFFA instead
    // of sixteen digits.
    b.add("Flags:").hex((unsigned long long)(unsigned)info->si_code).add("\r\n");
    b.add("Version:").add(sPrepared.version).add("\r\n");
    b.add("CallStack:\r\n");
    writeAll(fd, line, b.len);
    for (int i = 0; i < count && i < ReportFrames; ++i) {
        Dl_info dl;
        std::memset(&dl, 0, sizeof dl);
        // An address can lie in a known module without a known symbol, so module and function fall
        // back to "N/A" separately.
        const bool found = ::dladdr(frames[i], &dl) != 0;
        const char *module = found && dl.dli_fname && *dl.dli_fname ? baseName(dl.dli_fname) : "N/A";
        const char *function = found && dl.dli_sname ? dl.dli_sname : "N/A";
        Buf f(line, sizeof line);
        f.addCut(function, 1023).add("():[").addCut(module, 1023);
        f.add("](File:N/A@LineN/A)\r\n");
        writeAll(fd, line, f.len);
    }
    ::close(fd);
    return offset;
}

// Runs in the reporter's process before it executes: descriptors of ours (instance
// locks, sockets) must die with this process, not live on in the reporter.
int reporterChild(void *arg)
{
    char **argv = static_cast<char **>(arg);
    // The descriptor table is a copy, as clone() is called without CLONE_FILES, so closing here
    // leaves the crashing process's own descriptors open. The loop serves kernels that lack
    // close_range.
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
        for (int fd = 3; fd < 65536; ++fd)
            ::close(fd);
    }
    ::execve(argv[0], argv, environ);
    ::_exit(127);
}

// Returns once the reporter has been executed or has failed to start, not when it ends, so it may
// still be running after this process is gone.
void startReporter(const char *crashLog, long long offset)
{
    if (!sPrepared.reporter[0])
        return;
    static char offsetText[24];
    static char pidText[24];
    Buf(offsetText, sizeof offsetText).dec(offset);
    Buf(pidText, sizeof pidText).dec(::getpid());
    // Exactly enough: the program, up to 32 prepared arguments, six added here and the closing
    // null make 40.
    static char *argv[MaxArgs + 8];
    int n = 0;
    argv[n++] = sPrepared.reporter;
    for (int i = 0; i < sPrepared.argCount; ++i)
        argv[n++] = sPrepared.argStore[i];
    argv[n++] = const_cast<char *>("--crash-log");
    argv[n++] = const_cast<char *>(crashLog);
    argv[n++] = const_cast<char *>("--offset");
    argv[n++] = offsetText;
    argv[n++] = const_cast<char *>("--pid");
    argv[n++] = pidText;
    argv[n] = nullptr;

    // The child shares our memory and we wait until it has executed, as with vfork,
    // so no fork handlers run (they could wait on a lock the crashed thread holds).
    // Unlike vfork it runs on a stack of its own: the handler itself may be on the
    // alternate signal stack, and nothing in the child may write over its frames.
    ::clone(reporterChild, sChildStack + sizeof sChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD, argv);
}

// Ends the process at once as sig would have without a handler.
[[noreturn]] void dieBy(int sig)
{
    // The default action has to be in place before the signal is unblocked and sent, or it would
    // enter fatalHandler() again.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
    // The kernel blocks a signal while its handler runs, so one sent now would stay pending until
    // it is unblocked.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), sig);
    // Only reached for a signal whose default action does not end the process.
    ::_exit(128 + sig);
}

void fatalHandler(int sig, siginfo_t *info, void *context)
{
    const long self = long(::syscall(SYS_gettid));
    if (sHandling.fetch_add(1) != 0) {
        // A fault inside our own report: there is nothing left to trust, end now.
        if (sHandlingThread.load() == self)
            dieBy(sig);
        // Another thread is already reporting; it ends the process.
        for (;;)
            ::pause();
    }
    // A second thread arriving before this store reads 0, which is no thread's id, and so waits
    // like any other.
    sHandlingThread.store(self);
    if (sConfigured.load()) {
        void *frames[MaxFrames];
        int count = ::backtrace(frames, MaxFrames);
        // Start at the faulting instruction, leaving out the handler's own frames.
        const unsigned long long pc = programCounter(context);
        // Used when the faulting address is not in the list: only the handler's own frame is left
        // out. With the address at index 2 of 4 frames, first becomes 2 and two frames are
        // written.
        int first = count > 1 ? 1 : 0;
        for (int i = 0; i < count; ++i) {
            if ((unsigned long long)frames[i] == pc) {
                first = i;
                break;
            }
        }

        timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        // Nineteen characters and the terminating 0.
        char stamp[20];
        crashformat::formatTime(now.tv_sec, sPrepared.utcOffset, stamp);

        ::mkdir(sPrepared.logDir, 0755);
        // The 64 extra bytes leave room for the file name, so even a directory of full length is
        // not cut.
        char dumpPath[PathMax + 64];
        Buf(dumpPath, sizeof dumpPath).add(sPrepared.logDir).add("/Palvento_").add(stamp).add(".dmp");
        writeDump(dumpPath, sig, info, pc, frames + first, count - first);

        ::mkdir(sPrepared.crashDir, 0755);
        char logPath[PathMax + 64];
        Buf(logPath, sizeof logPath).add(sPrepared.crashDir).add("/crash-").add(stamp).add(".log");
        const long long offset = writeCrashText(logPath, sig, info, frames + first, count - first);
        // Without a crash text there is nothing to hand over, so the reporter is not started.
        if (offset >= 0)
            startReporter(logPath, offset);
    }
    // End as the signal would have ended us (core dump, exit status).
    struct sigaction dfl;
    // The signal is still blocked here, so raise() leaves it pending; it takes its default action
    // as soon as the handler returns.
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long long z, int *y, int *m, int *d)
{
    // Counts from 1 March of year 0, so that a leap day is the last day of its year. Day 0 becomes
    // 719468: era 4, doe 135080, yoe 369 and doy 306, which is month index 10 and day 1. Index 10
    // is January, and January and February belong to the next civil year, so 1969 becomes 1970.
    z += 719468;
    // Rounds down for negative values too, which keeps doe within 0 to 146096, the days of a
    // 400-year cycle.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(yy + (*m <= 2 ? 1 : 0));
}

} // namespace

namespace crashformat {

void formatTime(long long epochSeconds, long offsetSeconds, char out[20])
{
    long long t = epochSeconds + offsetSeconds;
    long long days = t / 86400;
    long long rem = t % 86400;
    // Division rounds towards zero, so times before the epoch need a correction: t = -1 gives day
    // 0 and rem -1, which become day -1 and 86399, that is 23-59-59.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    int y, m, d;
    civilFromDays(days, &y, &m, &d);
    const int hh = int(rem / 3600), mm = int(rem % 3600 / 60), ss = int(rem % 60);
    auto two = [](char *p, int v) {
        p[0] = char('0' + v / 10 % 10);
        p[1] = char('0' + v % 10);
    };
    // Only the last four digits of the year are kept, so the text always has the same length.
    out[0] = char('0' + y / 1000 % 10);
    out[1] = char('0' + y / 100 % 10);
    two(out + 2, y % 100);
    out[4] = '-';
    two(out + 5, m);
    out[7] = '-';
    two(out + 8, d);
    out[10] = ' ';
    two(out + 11, hh);
    out[13] = '-';
    two(out + 14, mm);
    out[16] = '-';
    two(out + 17, ss);
    out[19] = 0;
}

// Collects digits from the lowest up, pads, then reverses: 0x1F gives 'F', '1' and six zeros,
// hence "0000001F". Zero still yields one digit before padding, and larger values get up to
// sixteen.
void formatHex8(unsigned long long value, char out[24])
{
    char tmp[24];
    int n = 0;
    do {
        const int digit = int(value & 0xF);
        tmp[n++] = char(digit < 10 ? '0' + digit : 'A' + digit - 10);
        value >>= 4;
    } while (value);
    while (n < 8)
        tmp[n++] = '0';
    int i = 0;
    while (n)
        out[i++] = tmp[--n];
    out[i] = 0;
}

} // namespace crashformat

void installFatalSignalHandlers()
{
    if (sInstalled)
        return;
    sInstalled = true;
    // backtrace loads its unwinder on first use; do that now, not inside a crash.
    void *warm[4];
    ::backtrace(warm, 4);

    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    ss.ss_sp = sAltStack;
    ss.ss_size = sizeof sAltStack;
    ::sigaltstack(&ss, nullptr);

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = fatalHandler;
    // SA_ONSTACK uses the alternate stack of the thread that faults; a thread without one runs the
    // handler on its normal stack, which fails after a stack overflow.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // Other fatal signals stay deliverable during a report, so an abort while a SIGSEGV is being
    // handled reaches fatalHandler() again and is ended by dieBy().
    sigemptyset(&sa.sa_mask);
    for (int s : Signals)
        ::sigaction(s, &sa, nullptr);
}

namespace {
// Owns the alternate stack of one thread: the constructor maps and registers it, and the
// destructor undoes both. On the thread that installed the handlers it takes the place of
// sAltStack.
struct ThreadAltStack
{
    void *memory = nullptr;
    size_t size = 0;
    ThreadAltStack()
    {
        size = 128 * 1024;
        memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            // Null marks that nothing was registered, so the destructor leaves the thread's signal
            // stack alone.
            memory = nullptr;
            return;
        }
        stack_t ss;
        std::memset(&ss, 0, sizeof ss);
        ss.ss_sp = memory;
        ss.ss_size = size;
        ::sigaltstack(&ss, nullptr);
    }
    ~ThreadAltStack()
    {
        if (!memory)
            return;
        stack_t ss;
        std::memset(&ss, 0, sizeof ss);
        // Has to be switched off before the memory is unmapped, or a later signal in this thread
        // would be run on memory that is gone.
        ss.ss_flags = SS_DISABLE;
        ::sigaltstack(&ss, nullptr);
        ::munmap(memory, size);
    }
};
} // namespace

void prepareThreadForFatalSignals()
{
    // Built on a thread's first call and destroyed when that thread ends; further calls in the
    // same thread do nothing.
    static thread_local ThreadAltStack stack;
    Q_UNUSED(stack);
}

void configureFatalSignalHandling(const FatalSignalConfig &config)
{
    // Cleared while the buffers are rewritten, so that a crash in between ends the process without
    // a report instead of using half-written paths.
    sConfigured = false;
    copyUtf8(sPrepared.logDir, PathMax, config.logDir);
    copyUtf8(sPrepared.crashDir, PathMax, config.logDir + QStringLiteral("/Vornix_Log"));
    copyUtf8(sPrepared.version, sizeof sPrepared.version, config.version);
    copyUtf8(sPrepared.reporter, PathMax, config.reporterProgram);
    sPrepared.argCount = 0;
    for (const QString &a : config.reporterArguments) {
        // Arguments past the first 32 are dropped, which keeps argStore and the argv in
        // startReporter() within bounds.
        if (sPrepared.argCount >= MaxArgs)
            break;
        copyUtf8(sPrepared.argStore[sPrepared.argCount++], PathMax, a);
    }
    sPrepared.utcOffset = QDateTime::currentDateTime().offsetFromUtc();
    sConfigured = true;
}

} // namespace platform
