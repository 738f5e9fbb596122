/*
 * Keeps a window system in memory: windows by handle, plus a stacking list, both guarded by one
 * mutex. Queries about one window's properties pass through answerable(), which sleeps on
 * m_released while that window is hung. Changing the hung state or removing a window wakes the
 * sleepers, so a test can release a query that blocks another thread. Stacking order, active
 * window and existence are answered without regard to hung windows.
 */
#include "doubles/simulatedwindowcatalog.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

namespace platform {
namespace {
// Ids above any X resource id (29 bits), so they never name a real window.
const WindowHandle kDesktop = 0xE0000000ULL;
} // namespace

// Handles count up from here and are not reused, so the handle of a removed window stays unknown.
SimulatedWindowCatalog::SimulatedWindowCatalog() : m_next(kDesktop + 0x10) {}

SimulatedWindowCatalog::~SimulatedWindowCatalog()
{
    QMutexLocker lock(&m_lock);
    m_hung.clear();
    m_released.wakeAll();
}

WindowHandle SimulatedWindowCatalog::addWindow(const SimulatedWindow &window)
{
    QMutexLocker lock(&m_lock);
    const WindowHandle h = m_next++;
    m_windows.insert(h, window);
    m_stack.append(h);
    return h;
}

void SimulatedWindowCatalog::removeWindow(WindowHandle window)
{
    QMutexLocker lock(&m_lock);
    m_windows.remove(window);
    m_stack.removeAll(window);
    // Forgetting the hung state and waking the waiters lets a blocked query return NoWindow at
    // once instead of running into its bound.
    m_hung.remove(window);
    m_released.wakeAll();
}

void SimulatedWindowCatalog::raise(WindowHandle window)
{
    QMutexLocker lock(&m_lock);
    // removeAll() returns how many entries it took out, so an unknown handle is not pushed onto
    // the stack. activeWindow() relies on each stacked handle having an entry in m_windows.
    if (m_stack.removeAll(window))
        m_stack.append(window);
}

void SimulatedWindowCatalog::setTitle(WindowHandle window, const QString &title)
{
    QMutexLocker lock(&m_lock);
    auto it = m_windows.find(window);
    if (it != m_windows.end())
        it->title = title;
}

void SimulatedWindowCatalog::setVisible(WindowHandle window, bool visible)
{
    QMutexLocker lock(&m_lock);
    auto it = m_windows.find(window);
    if (it != m_windows.end())
        it->visible = visible;
}

void SimulatedWindowCatalog::setMinimised(WindowHandle window, bool minimised)
{
    QMutexLocker lock(&m_lock);
    auto it = m_windows.find(window);
    if (it != m_windows.end())
        it->minimised = minimised;
}

void SimulatedWindowCatalog::setHung(WindowHandle window, bool hung)
{
    QMutexLocker lock(&m_lock);
    if (hung)
        m_hung.insert(window, true);
    else
        m_hung.remove(window);
    // One condition serves all windows, so everyone is woken and each waiter checks its own window
    // again.
    m_released.wakeAll();
}

QueryStatus SimulatedWindowCatalog::answerable(WindowHandle window, int timeoutMs)
{
    // The deadline is set once, so wake-ups meant for other windows do not extend it: a query with
    // 200 ms that is woken after 150 ms has 50 ms left. A timeout of -1 never expires.
    const QDeadlineTimer deadline(timeoutMs);
    ++m_waiting;
    while (m_hung.contains(window) && m_windows.contains(window)) {
        // wait() gives up m_lock while sleeping; without that, setHung() and removeWindow() could
        // not get in to end the wait.
        if (!m_released.wait(&m_lock, deadline)) {
            --m_waiting;
            ++m_timedOut;
            return QueryStatus::TimedOut;
        }
    }
    --m_waiting;
    // Looked up after the wait, because the window may have been removed during it.
    return m_windows.contains(window) ? QueryStatus::Ok : QueryStatus::NoWindow;
}

WindowHandle SimulatedWindowCatalog::desktopWindow()
{
    return kDesktop;
}

QList<WindowHandle> SimulatedWindowCatalog::zOrder(int)
{
    QMutexLocker lock(&m_lock);
    QList<WindowHandle> list;
    // The stack is bottom first and the result topmost first: windows added as A, B, C come out as
    // C, B, A. Hidden and minimised ones are included.
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it)
        list << *it;
    return list;
}

QueryStatus SimulatedWindowCatalog::facts(WindowHandle window, WindowFacts *out, int timeoutMs)
{
    *out = WindowFacts();
    QMutexLocker lock(&m_lock);
    // The lock is held again when answerable() returns and stays held through the reads below, so
    // the window cannot vanish in between. The Ok check matters too: operator[] on a missing
    // handle would insert an empty window.
    const QueryStatus status = answerable(window, timeoutMs);
    if (status != QueryStatus::Ok)
        return status;
    const SimulatedWindow &w = m_windows[window];
    out->owner = w.owner;
    out->parent = w.parent;
    out->visible = w.visible;
    out->minimised = w.minimised;
    // A minimised window still counts as visible but is not viewable.
    out->viewable = w.visible && !w.minimised;
    out->className = w.className;
    out->toolWindow = w.toolWindow;
    return QueryStatus::Ok;
}

QueryStatus SimulatedWindowCatalog::title(WindowHandle window, QString *out, int maxChars, int timeoutMs)
{
    out->clear();
    QMutexLocker lock(&m_lock);
    const QueryStatus status = answerable(window, timeoutMs);
    // Longer titles are cut: with maxChars 4, "Notes" becomes "Note".
    if (status == QueryStatus::Ok)
        *out = m_windows[window].title.left(maxChars);
    return status;
}

QueryStatus SimulatedWindowCatalog::smallIcon(WindowHandle window, QImage *out, int timeoutMs)
{
    *out = QImage();
    QMutexLocker lock(&m_lock);
    const QueryStatus status = answerable(window, timeoutMs);
    if (status == QueryStatus::Ok)
        *out = m_windows[window].smallIcon;
    return status;
}

QueryStatus SimulatedWindowCatalog::classIcon(WindowHandle window, QImage *out, int timeoutMs)
{
    *out = QImage();
    QMutexLocker lock(&m_lock);
    const QueryStatus status = answerable(window, timeoutMs);
    if (status == QueryStatus::Ok)
        *out = m_windows[window].classIcon;
    return status;
}

bool SimulatedWindowCatalog::isWindow(WindowHandle window, int)
{
    QMutexLocker lock(&m_lock);
    // The desktop has no entry in m_windows, so it exists here while the property queries answer
    // NoWindow for it.
    return window == kDesktop || m_windows.contains(window);
}

QueryStatus SimulatedWindowCatalog::geometry(WindowHandle window, QRect *out, int timeoutMs)
{
    *out = QRect();
    QMutexLocker lock(&m_lock);
    const QueryStatus status = answerable(window, timeoutMs);
    if (status == QueryStatus::Ok)
        *out = m_windows[window].geometry;
    return status;
}

WindowHandle SimulatedWindowCatalog::activeWindow(int)
{
    QMutexLocker lock(&m_lock);
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it) {
        const SimulatedWindow &w = m_windows[*it];
        if (w.visible && !w.minimised)
            return *it;
    }
    // Zero means that no window is both visible and not minimised.
    return 0;
}

qint64 SimulatedWindowCatalog::processId(WindowHandle window, int timeoutMs)
{
    QMutexLocker lock(&m_lock);
    // A result of -1 covers a timeout, a missing window and a window whose process id was never
    // set; the caller cannot tell them apart.
    return answerable(window, timeoutMs) == QueryStatus::Ok ? m_windows[window].processId : -1;
}

QueryStatus SimulatedWindowCatalog::screenshot(WindowHandle window, QImage *out, int timeoutMs)
{
    *out = QImage();
    QMutexLocker lock(&m_lock);
    const QueryStatus status = answerable(window, timeoutMs);
    // The content is returned even for a hidden or minimised window.
    if (status == QueryStatus::Ok)
        *out = m_windows[window].content;
    return status;
}

} // namespace platform
