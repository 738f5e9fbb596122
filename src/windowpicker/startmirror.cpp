#include "windowpicker/startmirror.h"

#include "platform/desktopcapabilities.h"
#include "platform/window/windowcatalog.h"
#include "platform/window/windowstacking.h"
#include "sender/capture/desktop_pwcapture.h"
#include "shell/logging/qslog.h"
#include "widgets/resizetool.h"
#include "widgets/screenmetrics.h"
#include "widgets/vlabel.h"
#include "widgets/seethrough.h"
#include "widgets/vpushbutton.h"
#include "widgets/vwidgetbutton.h"
#include "windowpicker/mirroritem.h"
#include "windowpicker/windowmirror.h"

#include "ui_startmirror.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QListWidget>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::atomic<int> g_queryBoundMs{StartMirror::DefaultQueryBoundMs};
std::atomic<int> g_screenshotBoundMs{StartMirror::DefaultScreenshotBoundMs};

// Windows of the shell and the system that are never offered.
const char *const kSkippedClasses[] = {"Shell_TrayWnd", "Program", "ApplicationFrameWindow",
                                       "Windows.UI.Core.CoreWindow", "TaskManagerWindow"};

bool skippedClass(const QString &name)
{
    const QByteArray bytes = name.toLocal8Bit();
    for (const char *c : kSkippedClasses)
        if (bytes == c)
            return true;
    return false;
}

// A stock picture for a window that has no icon of its own or of its class.
QImage stockWindowIcon()
{
    static const QImage icon = QImage(QStringLiteral(":/res/picker/window_icon.png"))
                                   .convertToFormat(QImage::Format_ARGB32);
    return icon;
}

bool defaultChecked(const QWidget *button)
{
    return button->styleSheet().contains(QLatin1String("default-checked:true"));
}

// Design width of a screen choice, its border and the room its one-line label keeps free on each side.
constexpr int kChoiceWidth = 114;
constexpr int kChoiceBorder = 3;
constexpr int kChoiceLabelMargin = 6;

} // namespace

StartMirror::StartMirror(QWidget *parent) : QWidget(parent), ui(new Ui::StartMirror)
{
    ensurePickerResources();
    ui->setupUi(this); // also connects the on_..._clicked slots
    startButton = ui->pushButton_start_mirror;
    otherMirror = ui->widget_other_mirror;

    // A frameless tool window that does not take the focus from what is to be cast.
    setWindowTitle(QStringLiteral("Palvento"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    // Its rounded card is see-through around the corners only with a compositing
    // manager; without one the window is cut to the card.
    seethrough::prepare(this, Qt::white);
    seethrough::shapeToCard(this, ui->widget_start_mirror_background, 12);
    setAttribute(Qt::WA_ShowWithoutActivating);

    // Sized as a share of the primary screen, so it looks the same at any resolution.
    const QSize screen = primaryScreenSize();
    const int W = screen.width(), H = screen.height();
    const bool landscape = W >= H;
    const float hBase = landscape ? 1920.0f : 1080.0f;
    const float vBase = landscape ? 1080.0f : 1920.0f;
    const int w = 850, h = 470;
    int newWidth, newHeight;
    if (W <= 1920) {
        newWidth = int(double(float(W * w) / hBase) * 1.01);
        newHeight = int(double(float(H * h) / vBase) * 1.01);
    } else {
        newWidth = int(float(W * w) / hBase);
        newHeight = int(float(H * h) / vBase);
    }
    resize(newWidth, newHeight);
    move(W / 2 - newWidth / 2, H / 2 - newHeight / 2);

    // Fonts grow with the window, or the texts would shrink on large screens.
    const float factor = float(W) / hBase;
    ResizeTool::getInstance()->resizeLabels(this, factor);
    ResizeTool::getInstance()->resizePushButtons(this, factor);

    // The buttons fill the cells the form gives them, so their art is drawn at the
    // form's proportions (a push button otherwise keeps its text's height, and the
    // close cross is squashed flat).
    for (QPushButton *b : {ui->pushButton_close, ui->pushButton_start_mirror, ui->pushButton_start_return}) {
        QSizePolicy policy = b->sizePolicy();
        policy.setVerticalPolicy(QSizePolicy::Ignored);
        if (b == ui->pushButton_close)
            policy.setHorizontalPolicy(QSizePolicy::Ignored);
        b->setSizePolicy(policy);
    }
    fitChoiceLabel(ui->label_expand_screen);

    // The picker opens at its first page, where there is nothing to go back to.
    ui->pushButton_start_return->hide();
    QSizePolicy titlePolicy = ui->label_title->sizePolicy();
    titlePolicy.setRetainSizeWhenHidden(true);
    ui->label_title->setSizePolicy(titlePolicy);

    // On a Wayland desktop the X11 window list holds only XWayland windows and
    // has no pictures of the others: the desktop's own dialog picks the window
    // when the cast starts, and there is no extended screen to offer.
    const platform::DesktopCapabilities desktop = platform::desktopCapabilities();
    m_desktopPicksWindow = !desktop.liveWindows;
    ui->widget_wayland_note->setVisible(m_desktopPicksWindow);
    ui->widget_window_mirror->setVisible(!m_desktopPicksWindow);
    if (!desktop.extendedScreen)
        ui->widget_expand_screen->hide();
    // The desktop's portal may say later that it adds a monitor for the cast.
    connect(platform::DesktopProbe::instance(), &platform::DesktopProbe::changed, this,
            [this] { ui->widget_expand_screen->setVisible(platform::desktopCapabilities().extendedScreen); });

    // The two screen choices start as their sheets say; window items arrive from
    // the listing thread and are queued into this one.
    toolButtons.insert(MIRROR_TOOL_SCREEN, ui->widget_screen_mirror_body);
    toolButtons.insert(MIRROR_TOOL_EXTEND, ui->widget_expand_screen_body);
    for (auto it = toolButtons.cbegin(); it != toolButtons.cend(); ++it) {
        setToolChecked(it.key(), defaultChecked(it.value()));
        connect(it.value(), &VWidgetButton::checked, this, &StartMirror::OnMirrorTool, Qt::UniqueConnection);
    }
    connect(this, &StartMirror::signalAddWinItem, this, &StartMirror::OnNewWindowUpdate, Qt::QueuedConnection);
    connect(this, &StartMirror::signalUpdateWindowList, ui->widget_window_mirror, &WindowMirror::OnUpdateWindowList,
            Qt::QueuedConnection);

    // A soft edge sets the frameless window off the desktop behind it.
    auto *shadow = new QGraphicsDropShadowEffect(ui->widget_shadow);
    shadow->setOffset(0, 0);
    shadow->setColor(Qt::gray);
    shadow->setBlurRadius(8);
    ui->widget_shadow->setGraphicsEffect(shadow);

    // Window handles and lists cross threads in queued signals.
    registerPickerMetaTypes();
}

int StartMirror::choiceLabelRoom()
{
    return pickerScaledX(kChoiceWidth - 2 * (kChoiceBorder + kChoiceLabelMargin));
}

void StartMirror::fitChoiceLabel(VLabel *label)
{
    // The label is one line: a text wider than its choice would widen the choice
    // over its neighbour. Such a text (a long translation) gets a smaller font;
    // one that fits keeps the size of the label's sheet.
    QSizePolicy policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    label->setSizePolicy(policy);
    label->setContentsMargins(pickerScaledX(kChoiceLabelMargin), 0, pickerScaledX(kChoiceLabelMargin), 0);
    const int room = choiceLabelRoom();
    label->ensurePolished(); // the sheet's (scaled) font
    const int sheetPx = QFontInfo(label->font()).pixelSize();
    int px = sheetPx;
    QFont font = label->font();
    while (px > 1) {
        font.setPixelSize(px);
        if (QFontMetrics(font).horizontalAdvance(label->text()) <= room)
            break;
        --px;
    }
    if (px != sheetPx)
        label->setFontSize(px);
}

void StartMirror::setQueryBounds(int queryMs, int screenshotMs)
{
    g_queryBoundMs.store(queryMs > 0 ? queryMs : DefaultQueryBoundMs);
    g_screenshotBoundMs.store(screenshotMs > 0 ? screenshotMs : DefaultScreenshotBoundMs);
}

StartMirror::~StartMirror()
{
    // A walk still queued or running uses this object.
    QMutexLocker lock(&m_walkEnd);
    while (m_runningWalks > 0)
        m_walkEnded.wait(&m_walkEnd);
}

WindowMirror *StartMirror::windowList() const
{
    return ui->widget_window_mirror;
}

int StartMirror::currentMirrorTool() const
{
    QMutexLocker lock(&m_state);
    return currentTool;
}

QMap<platform::WindowHandle, WindowInfo> StartMirror::windows() const
{
    QMutexLocker lock(&m_state);
    return windowMap;
}

bool StartMirror::waitForWalks(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_undeliveredWalks > 0) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The reports were posted before the end mark; let the ones that post more (tiles) run.
    QCoreApplication::processEvents();
    return true;
}

void StartMirror::setToolChecked(MirrorTool tool, bool checked)
{
    if (VWidgetButton *b = toolButtons.value(tool))
        b->setChecked(checked);
    QMutexLocker lock(&m_state);
    m_toolChecked[tool] = checked;
}

QList<WindowInfo> StartMirror::clearSelections()
{
    QList<WindowInfo> cleared;
    QMutexLocker lock(&m_state);
    for (auto it = windowMap.begin(); it != windowMap.end(); ++it) {
        if (it->selected) {
            it->selected = false;
            cleared << *it;
        }
    }
    return cleared;
}

void StartMirror::announceCleared(const QList<WindowInfo> &cleared)
{
    for (const WindowInfo &info : cleared)
        emit signalUpdateWinItem(info);
}

void StartMirror::uncheckAllWindow()
{
    announceCleared(clearSelections());
}

void StartMirror::ShowIt(bool fullConfig)
{
    // "Please select an app window" asks for a window: it heads the window-only
    // form, not the screen choices. Its place stays, so the close button does not move.
    ui->label_title->setVisible(!fullConfig);
    if (fullConfig) {
        ui->widget_other_mirror->show();
        ui->widget_space->show();
    } else {
        setToolChecked(MIRROR_TOOL_SCREEN, false);
        setToolChecked(MIRROR_TOOL_EXTEND, false);
        {
            QMutexLocker lock(&m_state);
            currentTool = MIRROR_TOOL_APP;
        }
        ui->widget_other_mirror->hide();
        ui->widget_space->hide();
    }
    startUpdateListAsync();
    show();
    platform::setWindowAbove(platform::WindowHandle(winId()), true);
}

void StartMirror::HideIt()
{
    ui->widget_other_mirror->show();
    hide();
    emit signalUpdateWindowList();
}

void StartMirror::closeOrReturn()
{
    if (ui->widget_other_mirror->isHidden()) {
        uncheckAllWindow();
        setToolChecked(MIRROR_TOOL_EXTEND, false);
        setToolChecked(MIRROR_TOOL_SCREEN, true);
        {
            QMutexLocker lock(&m_state);
            currentTool = MIRROR_TOOL_SCREEN;
        }
        emit signalStartMirrorTool(MIRROR_TOOL_SCREEN);
    }
    HideIt();
}

void StartMirror::on_pushButton_close_clicked()
{
    closeOrReturn();
}

void StartMirror::on_pushButton_start_return_clicked()
{
    closeOrReturn();
}

void StartMirror::on_pushButton_start_mirror_clicked()
{
    HideIt();
}

void StartMirror::OnMirrorTool(bool checked)
{
    QObject *from = sender();
    for (auto it = toolButtons.cbegin(); it != toolButtons.cend(); ++it) {
        if (it.value() == from) {
            emit signalStartMirrorTool(it.key());
            setToolChecked(it.key(), true); // clicking the chosen one keeps it chosen
        } else if (checked) {
            setToolChecked(it.key(), false);
        }
    }
    uncheckAllWindow();
}

platform::WindowHandle StartMirror::GetSelectedWindow()
{
    return 0;
}

void StartMirror::MirrorToolChanged(MirrorTool tool)
{
    if (int(tool) > 2)
        return;
    switch (tool) {
    case MIRROR_TOOL_SCREEN:
        uncheckAllWindow();
        setToolChecked(MIRROR_TOOL_EXTEND, false);
        setToolChecked(MIRROR_TOOL_SCREEN, true);
        break;
    case MIRROR_TOOL_EXTEND:
        uncheckAllWindow();
        setToolChecked(MIRROR_TOOL_EXTEND, true);
        setToolChecked(MIRROR_TOOL_SCREEN, false);
        break;
    case MIRROR_TOOL_APP:
        setToolChecked(MIRROR_TOOL_SCREEN, false);
        setToolChecked(MIRROR_TOOL_EXTEND, false);
        break;
    }
    QMutexLocker lock(&m_state);
    currentTool = tool;
}

void StartMirror::OnWindowSelected(platform::WindowHandle selected)
{
    platform::WindowCatalog *catalog = platform::windowCatalog();
    if (selected == catalog->desktopWindow()) {
        uncheckAllWindow();
        emit signalStartMirrorTool(MIRROR_TOOL_SCREEN);
        setToolChecked(MIRROR_TOOL_EXTEND, false);
        setToolChecked(MIRROR_TOOL_SCREEN, true);
        QMutexLocker lock(&m_state);
        currentTool = MIRROR_TOOL_SCREEN;
        return;
    }
    if (catalog->isWindow(selected, GuiQueryBoundMs)) {
        emit signalSelectedWindowChange(selected);
        {
            QMutexLocker lock(&m_state);
            for (auto it = windowMap.begin(); it != windowMap.end(); ++it)
                it->selected = it.key() == selected;
        }
        setToolChecked(MIRROR_TOOL_SCREEN, false);
        setToolChecked(MIRROR_TOOL_EXTEND, false);
        return;
    }
    // The window has gone since the walk listed it.
    {
        QMutexLocker lock(&m_state);
        windowMap.remove(selected);
    }
    emit signalUpdateWindowList();
    startUpdateListAsync();
    uncheckAllWindow();
    setToolChecked(MIRROR_TOOL_EXTEND, false);
    setToolChecked(MIRROR_TOOL_SCREEN, true);
}

void StartMirror::startUpdateListAsync()
{
    if (m_desktopPicksWindow) {
        // Nothing to list; the start needs no chosen tile.
        ui->pushButton_start_mirror->setEnabled(true);
        return;
    }
    QThreadPool *pool = QThreadPool::globalInstance();
    const int active = pool->activeThreadCount();
    if (active == pool->maxThreadCount()) {
        QLOG_INFO() << QStringLiteral("reach max thread in pool %1, add more").arg(active);
        pool->setMaxThreadCount(pool->maxThreadCount() + 1);
    } else {
        QLOG_INFO() << QStringLiteral("max thread: %1, active thread: %2").arg(pool->maxThreadCount()).arg(active);
    }
    {
        // What the walk needs to know of the widgets, taken here on the GUI thread.
        QMutexLocker lock(&m_state);
        m_mainWindowHandle = mainWindow ? platform::WindowHandle(mainWindow->window()->winId()) : 0;
    }
    {
        QMutexLocker lock(&m_walkEnd);
        ++m_runningWalks;
    }
    ++m_undeliveredWalks;
    pool->start([this] {
        updateWindowList();
        QMetaObject::invokeMethod(this, [this] { --m_undeliveredWalks; }, Qt::QueuedConnection);
        QMutexLocker lock(&m_walkEnd);
        --m_runningWalks;
        m_walkEnded.wakeAll();
    });
}

QString StartMirror::titleOf(platform::WindowHandle window)
{
    QString title;
    platform::windowCatalog()->title(window, &title, TitleMaxChars, g_queryBoundMs.load());
    return title;
}

QImage StartMirror::iconOf(platform::WindowHandle window)
{
    platform::WindowCatalog *catalog = platform::windowCatalog();
    QImage icon;
    if (catalog->smallIcon(window, &icon, g_queryBoundMs.load()) != platform::QueryStatus::Ok || icon.isNull())
        if (catalog->classIcon(window, &icon, g_queryBoundMs.load()) != platform::QueryStatus::Ok || icon.isNull())
            icon = stockWindowIcon();
    return icon.convertToFormat(QImage::Format_ARGB32);
}

QImage StartMirror::screenshotOf(platform::WindowHandle window)
{
    platform::WindowCatalog *catalog = platform::windowCatalog();
    if (catalog->providesScreenshots()) {
        QImage shot;
        catalog->screenshot(window, &shot, g_screenshotBoundMs.load());
        return shot.isNull() ? shot : shot.convertToFormat(QImage::Format_RGB32);
    }
    // The capturer runs on a thread of its own, so the walk goes on when it
    // does not come back in time; a late capturer cleans up after itself.
    struct Shot
    {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        QImage image;
    };
    auto shot = std::make_shared<Shot>();
    std::thread([shot, window] {
        QImage image;
        {
            desktop_pwcapture capturer(window);
            if (capturer.grab())
                image = capturer.image();
        }
        std::lock_guard<std::mutex> lock(shot->lock);
        shot->image = image;
        shot->finished = true;
        shot->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shot->lock);
    if (!shot->done.wait_for(lock, std::chrono::milliseconds(g_screenshotBoundMs.load()), [&] { return shot->finished; })) {
        QLOG_DEBUG() << "window did not give a screenshot in time:" << window;
        return QImage();
    }
    // The capturer's pixels carry no meaningful alpha: every pixel is opaque.
    return shot->image.convertToFormat(QImage::Format_RGB32);
}

void StartMirror::updateWindowList()
{
    QLOG_DEBUG() << "concurrent started";
    QMutexLocker walk(&listMutex);
    platform::WindowCatalog *catalog = platform::windowCatalog();
    const platform::WindowHandle desktop = catalog->desktopWindow();
    platform::WindowHandle mainHandle = 0;
    QMap<MirrorTool, bool> checked;
    QList<platform::WindowHandle> known;
    bool anySelected = false;
    {
        QMutexLocker lock(&m_state);
        mainHandle = m_mainWindowHandle;
        checked = m_toolChecked;
        for (auto it = windowMap.cbegin(); it != windowMap.cend(); ++it) {
            known << it.key();
            anySelected = anySelected || it->selected;
        }
    }

    // Purge records of windows that are gone.
    QList<platform::WindowHandle> gone;
    for (platform::WindowHandle w : known)
        if (!catalog->isWindow(w, g_queryBoundMs.load()))
            gone << w;
    if (!anySelected)
        for (auto it = checked.cbegin(); it != checked.cend(); ++it)
            if (it.value())
                emit signalStartMirrorTool(it.key());
    {
        QMutexLocker lock(&m_state);
        for (platform::WindowHandle w : gone)
            windowMap.remove(w);
    }
    emit signalUpdateWindowList();

    auto drop = [this](platform::WindowHandle w) {
        QMutexLocker lock(&m_state);
        windowMap.remove(w);
    };
    int counter = 1;
    for (platform::WindowHandle w : catalog->zOrder(g_queryBoundMs.load())) {
        if (w == mainHandle || w == desktop) {
            drop(w);
            continue;
        }
        platform::WindowFacts facts;
        const platform::QueryStatus status = catalog->facts(w, &facts, g_queryBoundMs.load());
        // A window that does not tell what it is, or has gone, is not offered.
        if (status != platform::QueryStatus::Ok || facts.owner || !facts.visible || facts.parent
            || skippedClass(facts.className) || facts.toolWindow) {
            drop(w);
            continue;
        }

        WindowInfo info;
        bool existed = false;
        {
            QMutexLocker lock(&m_state);
            auto it = windowMap.constFind(w);
            if (it != windowMap.constEnd()) {
                existed = true;
                info = *it;
            }
        }
        if (!existed) {
            info.hwnd = w;
            info.title = titleOf(w);
            QLOG_DEBUG() << "win title:" << info.title;
            info.icon = iconOf(w);
            info.index = counter++;
            info.screenshot = screenshotOf(w);
        } else {
            info.screenshot = screenshotOf(w);
            info.index = counter++;
        }

        QList<WindowInfo> cleared;
        bool chosen = false;
        {
            QMutexLocker lock(&m_state);
            // The GUI thread may have chosen meanwhile: the record's flag counts.
            auto it = windowMap.constFind(w);
            info.selected = it != windowMap.constEnd() && it->selected;
            if (info.selected) {
                for (auto r = windowMap.begin(); r != windowMap.end(); ++r)
                    if (r->selected) {
                        r->selected = false;
                        cleared << *r;
                    }
                chosen = true;
            } else if (info.index == 1 && currentTool == MIRROR_TOOL_APP) {
                info.selected = true;
                chosen = true;
            }
            windowMap.insert(w, info);
        }
        announceCleared(cleared);
        if (chosen)
            emit signalSelectedWindowChange(w);
        emit signalAddWinItem(info);
    }
    QLOG_DEBUG() << "thread stop";

    WindowInfo lone;
    {
        QMutexLocker lock(&m_state);
        if (windowMap.size() == 1 && currentTool == MIRROR_TOOL_APP) {
            windowMap.first().selected = true;
            lone = windowMap.first();
        }
    }
    if (lone.hwnd) {
        emit signalUpdateWindowList();
        emit signalAddWinItem(lone);
        emit signalSelectedWindowChange(lone.hwnd);
    }
    QMetaObject::invokeMethod(this, "CheckStartMirrorBtnStatus", Qt::QueuedConnection);
    emit signalUpdateListPos();
}

void StartMirror::CheckStartMirrorBtnStatus()
{
    bool empty;
    {
        QMutexLocker lock(&m_state);
        empty = windowMap.isEmpty();
    }
    ui->pushButton_start_mirror->setEnabled(!(empty && ui->widget_other_mirror->isHidden()));
}

void StartMirror::OnNewWindowUpdate(WindowInfo info)
{
    QListWidget *list = ui->widget_window_mirror->listWidget();
    auto *item = new QListWidgetItem;
    auto *tile = new MirrorItem(info, this);
    item->setSizeHint(tile->size());
    connect(tile, &MirrorItem::signalWindowSelected, this, &StartMirror::OnWindowSelected);
    connect(tile, &MirrorItem::signalWindowSelected, ui->widget_window_mirror, &WindowMirror::OnItemSelected);
    connect(ui->widget_window_mirror, &WindowMirror::signalDeleteItem, tile, &QObject::deleteLater);
    connect(this, &StartMirror::signalUpdateWinItem, tile, &MirrorItem::UpdateWinInfo, Qt::QueuedConnection);
    ui->widget_window_mirror->addTile(item, tile);
    list->repaint();
    if (info.selected) {
        // A walk may hand out two chosen records (the topmost, then the one
        // chosen before); the last one wins, so the earlier tiles lose the check.
        ui->widget_window_mirror->checkOnly(tile);
        OnWindowSelected(info.hwnd);
    }
}
