#pragma once
#include "platform/window/windowcatalog.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include <atomic>

namespace platform {

// One window of the simulated window system, with Windows-style class names,
// owners, parents and styles.
struct SimulatedWindow
{
    QString title;
    QString className = QStringLiteral("SimulatedWindow");
    WindowHandle owner = 0;
    WindowHandle parent = 0;
    bool visible = true;
    bool minimised = false;
    bool toolWindow = false;
    QImage smallIcon;
    QImage classIcon;
    QImage content; // what a screenshot of the window shows
    QRect geometry;
    qint64 processId = -1;
};

// A window system of the test's making. Windows are stacked in the order they
// were added (the last one topmost) unless raised. A hung window answers none
// of its queries: each waits until the caller's bound runs out or the window
// is released, the way a window whose thread stopped answering does.
class SimulatedWindowCatalog : public WindowCatalog
{
public:
    SimulatedWindowCatalog();
    ~SimulatedWindowCatalog() override;

    WindowHandle addWindow(const SimulatedWindow &window); // topmost
    void removeWindow(WindowHandle window);
    void raise(WindowHandle window);
    void setTitle(WindowHandle window, const QString &title);
    void setVisible(WindowHandle window, bool visible);
    void setMinimised(WindowHandle window, bool minimised);
    void setHung(WindowHandle window, bool hung);
    // Queries that ran into their bound so far.
    int timedOutQueries() const { return m_timedOut.load(); }
    // Queries that were waiting on a hung window right now.
    int waitingQueries() const { return m_waiting.load(); }

    WindowHandle desktopWindow() override;
    QList<WindowHandle> zOrder(int timeoutMs) override;
    QueryStatus facts(WindowHandle window, WindowFacts *out, int timeoutMs) override;
    QueryStatus title(WindowHandle window, QString *out, int maxChars, int timeoutMs) override;
    QueryStatus smallIcon(WindowHandle window, QImage *out, int timeoutMs) override;
    QueryStatus classIcon(WindowHandle window, QImage *out, int timeoutMs) override;
    bool isWindow(WindowHandle window, int timeoutMs) override;
    QueryStatus geometry(WindowHandle window, QRect *out, int timeoutMs) override;
    // The topmost shown window that is not minimised.
    WindowHandle activeWindow(int timeoutMs) override;
    qint64 processId(WindowHandle window, int timeoutMs) override;
    bool providesScreenshots() const override { return true; }
    QueryStatus screenshot(WindowHandle window, QImage *out, int timeoutMs) override;

private:
    // Under m_lock: waits while the window is hung; false when the bound ran out
    // or the window is gone.
    QueryStatus answerable(WindowHandle window, int timeoutMs);

    mutable QMutex m_lock;
    QWaitCondition m_released;
    QHash<WindowHandle, SimulatedWindow> m_windows;
    QHash<WindowHandle, bool> m_hung;
    QList<WindowHandle> m_stack; // bottom first
    WindowHandle m_next;
    std::atomic<int> m_timedOut{0};
    std::atomic<int> m_waiting{0};
};

} // namespace platform
