#pragma once
#include "windowpicker/windowinfo.h"

#include <QMap>
#include <QMutex>
#include <QWaitCondition>
#include <QWidget>

#include <memory>

class QPushButton;
class VLabel;
class VWidgetButton;
class WindowMirror;
namespace Ui {
class StartMirror;
}

// The panel in which the user chooses what to cast: the whole desktop, the
// extended screen, or one window from a list of live tiles. Opened full (the
// two screen choices above the list) or window-only (the list alone).
//
// The list is rebuilt by a walk over the top-level windows on a thread of the
// global pool. Two locks: listMutex runs walks one at a time and is held for a
// whole walk; a short one guards the records, the mode and the values the walk
// reads of the widgets, and is never held while a window is asked anything.
class StartMirror : public QWidget
{
    Q_OBJECT
public:
    // Bounds of the walk's questions to one window.
    static constexpr int DefaultQueryBoundMs = 250;
    static constexpr int DefaultScreenshotBoundMs = 1500;
    // Tests stretch them to tell a bounded wait from a blocked thread.
    static void setQueryBounds(int queryMs, int screenshotMs);
    // Bound of the one question the GUI thread asks (does a chosen window still exist).
    static constexpr int GuiQueryBoundMs = 100;
    static constexpr int TitleMaxChars = 4095;

    explicit StartMirror(QWidget *parent = nullptr);
    ~StartMirror() override;

    QPushButton *startButton = nullptr;
    // Set by the main window right after it made the panel; its window is never listed.
    QWidget *mainWindow = nullptr;
    QWidget *otherMirror = nullptr;

    WindowMirror *windowList() const;
    VWidgetButton *toolButton(MirrorTool tool) const { return toolButtons.value(tool); }
    int currentMirrorTool() const;
    QMap<platform::WindowHandle, WindowInfo> windows() const;
    // Waits, spinning the event loop, until every requested walk has ended and
    // its reports have been delivered; false when that took longer than timeoutMs.
    bool waitForWalks(int timeoutMs);

signals:
    void signalStartMirrorTool(MirrorTool index);
    void signalSelectedWindowChange(platform::WindowHandle);
    void signalAddWinItem(WindowInfo);
    void signalUpdateWindowList();
    void signalUpdateWinItem(WindowInfo);
    void signalUpdateListPos();

public slots:
    void ShowIt(bool fullConfig);
    void HideIt();
    void OnMirrorTool(bool checked);
    platform::WindowHandle GetSelectedWindow();
    void OnWindowSelected(platform::WindowHandle selected);
    void startUpdateListAsync();
    void MirrorToolChanged(MirrorTool tool);
    void uncheckAllWindow();

private slots:
    void on_pushButton_close_clicked();
    void on_pushButton_start_mirror_clicked();
    void updateWindowList();
    void CheckStartMirrorBtnStatus();
    void OnNewWindowUpdate(WindowInfo info);
    void on_pushButton_start_return_clicked();

private:
    void closeOrReturn();
    // Width a one-line screen-choice label may take, margins and border kept free.
    static int choiceLabelRoom();
    static void fitChoiceLabel(VLabel *label);
    void setToolChecked(MirrorTool tool, bool checked);
    // Clears every selected record; the cleared records, for their signals.
    QList<WindowInfo> clearSelections();
    void announceCleared(const QList<WindowInfo> &cleared);
    QString titleOf(platform::WindowHandle window);
    QImage iconOf(platform::WindowHandle window);
    QImage screenshotOf(platform::WindowHandle window);

    std::unique_ptr<Ui::StartMirror> ui;
    QMutex listMutex;
    QMap<MirrorTool, VWidgetButton *> toolButtons;
    QMap<platform::WindowHandle, WindowInfo> windowMap;
    int currentTool = MIRROR_TOOL_SCREEN;
    // Set once in the constructor: where the desktop has no live windows for the
    // client (a Wayland desktop), its own chooser picks one and the note stands in
    // for the tiles.
    bool m_desktopPicksWindow = false;

    // Guarded by m_state: windowMap, currentTool and what the walk reads of the widgets.
    mutable QMutex m_state;
    QMap<MirrorTool, bool> m_toolChecked;
    platform::WindowHandle m_mainWindowHandle = 0;

    // Walks queued or running (the destructor waits for them), and walks
    // whose reports the GUI thread has not had yet.
    int m_runningWalks = 0;
    QMutex m_walkEnd;
    QWaitCondition m_walkEnded;
    int m_undeliveredWalks = 0;
};
