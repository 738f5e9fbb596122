/*
 * Shows one window as a tile with its title, icon and still screenshot, over which a live
 * thumbnail is placed. moveEvent works out where the screenshot label sits in the owner window and
 * registers or drops the thumbnail; a timer asks for it again when the window returns to view.
 * Clicks come from the tile button and leave as signalWindowSelected, while SetChecked and
 * UpdateWinInfo bring in state from outside. m_thumbnail is zero while nothing is registered.
 */
#include "windowpicker/mirroritem.h"

#include "platform/window/windowcatalog.h"
#include "shell/logging/qslog.h"
#include "widgets/resizetool.h"
#include "widgets/vlabel.h"
#include "widgets/vwidgetbutton.h"
#include "windowpicker/startmirror.h"

#include "ui_mirroritem.h"

#include <QMoveEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

namespace {
const int kTitleChars = 24;
} // namespace

MirrorItem::MirrorItem(WindowInfo info, StartMirror *owner_, QWidget *parent)
    : QWidget(parent), m_window(info.hwnd), ui(new Ui::MirrorItem), owner(owner_)
{
    ensurePickerResources();
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    ResizeTool::getInstance()->resizeLabels(this, pickerFontFactor());
    resize(pickerScaledX(193), pickerScaledY(162));

    // The lower bound of 1 keeps a tiny screen factor from asking for a zero width.
    m_screenshot = QPixmap::fromImage(info.screenshot)
                       .scaledToWidth(qMax(1, pickerScaledX(160)), Qt::FastTransformation);
    const QSize iconSize(pickerScaledX(22), pickerScaledY(22));
    m_icon = QPixmap::fromImage(info.icon).scaled(iconSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);

    m_title = info.title;
    ui->widget_background->setStyleSheet(QStringLiteral("background: transparent;"));
    ui->label_win_title->setText(shortTitle(m_title));

    iconLabel = new VLabel(this);
    iconLabel->setStyleSheet(QStringLiteral("background: transparent;"));
    iconLabel->resize(iconSize);
    iconLabel->move(0, 0);
    if (!m_icon.isNull())
        iconLabel->setPixmap(m_icon.scaled(iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    m_tileButton = ui->widget_window_preview;
    // Runs ahead of the first paint, so it makes the button read its form sheet now unless it is
    // already checkable.
    m_tileButton->setChecked(info.selected);
    showScreenshot();
    connect(m_tileButton, &VWidgetButton::checked, this, &MirrorItem::OnWindowSelected);

    bool shown = false;
    // When the window is already showing, the flag starts true and the ticks leave the thumbnail
    // to moveEvent.
    m_thumbnailShown = windowShown(&shown) && shown;
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &MirrorItem::refreshTick);
    timer->start(TickMs);

    m_index = info.index;
    m_selected = info.selected;
}

MirrorItem::~MirrorItem()
{
    // The thumbnail is registered on the owner's window, not the tile's, so it has to be released
    // here.
    unregisterThumbnail();
}

int MirrorItem::shownHeight()
{
    // The form's rows: 140 of card over a gap of 22.
    return pickerScaledY(162) * 140 / 162;
}

// Up to 23 characters stay as they are; from 24 on, the first 24 are kept and three dots bring the
// length to 27.
QString MirrorItem::shortTitle(const QString &title)
{
    QString s = title.left(kTitleChars);
    if (s.size() == kTitleChars)
        s += QStringLiteral("...");
    return s;
}

QString MirrorItem::shownTitle() const
{
    return ui->label_win_title->text();
}

void MirrorItem::showScreenshot()
{
    const QSize box(pickerScaledX(160), pickerScaledY(90));
    if (m_screenshot.isNull())
        ui->label_screenshot->clear();
    else
        ui->label_screenshot->setPixmap(m_screenshot.scaled(box, Qt::KeepAspectRatio, Qt::FastTransformation));
}

// Returns false, with shown untouched, only when there is no window handle. A failed query returns
// true with shown false, so the tick treats it like a hidden window.
bool MirrorItem::windowShown(bool *shown) const
{
    platform::WindowFacts facts;
    const platform::WindowHandle w = m_window;
    if (!w)
        return false;
    if (platform::windowCatalog()->facts(w, &facts, StateQueryMs) != platform::QueryStatus::Ok) {
        *shown = false;
        return true; // gone or not answering: nothing to show either way
    }
    *shown = facts.visible && !facts.minimised;
    return true;
}

// Acts only on the change from hidden to shown, so a steady window costs no thumbnail call. Hiding
// clears the flag but keeps the registration.
void MirrorItem::refreshTick()
{
    bool shown = false;
    if (!windowShown(&shown))
        return;
    if (!shown) {
        m_thumbnailShown = false;
    } else if (!m_thumbnailShown) {
        m_thumbnailShown = true;
        updateThumbnail();
    }
}

void MirrorItem::registerThumbnail()
{
    if (!owner)
        return;
    const int result = platform::thumbnailCompositor()->registerThumbnail(platform::WindowHandle(owner->winId()), m_window,
                                                                          &m_thumbnail);
    if (result != platform::ThumbnailOk) {
        m_thumbnail = 0;
        QLOG_DEBUG() << QStringLiteral("failed with: %1").arg(result);
    }
}

void MirrorItem::updateThumbnail()
{
    if (!m_thumbnail)
        registerThumbnail();
    if (m_thumbnail) {
        platform::ThumbnailProperties p;
        // QRect's corner constructor counts both corners as inside, hence the - 1: left 10 and
        // right 170 give a width of 160.
        p.destination = QRect(QPoint(m_thumbnailRect.left, m_thumbnailRect.top),
                              QPoint(m_thumbnailRect.right - 1, m_thumbnailRect.bottom - 1));
        p.opacity = 255;
        p.visible = true;
        p.sourceClientAreaOnly = false;
        const int result = platform::thumbnailCompositor()->updateThumbnail(m_thumbnail, p);
        if (result != platform::ThumbnailOk) {
            QLOG_DEBUG() << QStringLiteral("failed: %1").arg(result);
            // Dropping the handle makes the next call start with a fresh registration.
            unregisterThumbnail();
        }
    }
    iconLabel->raise();
}

void MirrorItem::unregisterThumbnail()
{
    if (!m_thumbnail)
        return;
    platform::thumbnailCompositor()->unregisterThumbnail(m_thumbnail);
    m_thumbnail = 0;
}

void MirrorItem::moveEvent(QMoveEvent *e)
{
    QWidget::moveEvent(e);
    const QPoint at = e->pos();
    // A tile at or beyond the left or top edge of its parent gives up the live picture; the still
    // screenshot stays in the label.
    if (at.x() <= 0 || at.y() <= 0) {
        unregisterThumbnail();
        return;
    }
    if (!owner)
        return;
    QWidget *viewport = parentWidget();
    if (!viewport)
        return;
    // Where the screenshot label sits, in the tile and in the picker window.
    const QPoint inTile = ui->label_screenshot->mapTo(this, QPoint(0, 0));
    const int topInViewport = at.y() + inTile.y();
    const double height = pickerScaledY(90);
    if (topInViewport > viewport->height() - 1 || topInViewport + height < 0) {
        unregisterThumbnail();
        return;
    }
    // mapTo needs owner to be an ancestor of the viewport. The rectangle is in owner coordinates
    // because the thumbnail is registered on that window.
    const QPoint inWindow = viewport->mapTo(owner, at + inTile);
    const double left = inWindow.x();
    const double top = inWindow.y();
    m_thumbnailRect.left = int(left);
    m_thumbnailRect.top = int(top);
    m_thumbnailRect.right = int(left + pickerScaledX(160));
    m_thumbnailRect.bottom = int(top + height);
    updateThumbnail();
}

void MirrorItem::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// The button has already flipped itself by now. A click on a selected tile arrives as false and is
// put back; setChecked emits nothing, so this does not loop.
void MirrorItem::OnWindowSelected(bool checked)
{
    if (checked)
        emit signalWindowSelected(m_window);
    else
        m_tileButton->setChecked(true); // a tile cannot be unchecked by clicking it
}

void MirrorItem::SetChecked(bool checked)
{
    m_tileButton->setChecked(checked);
    m_selected = checked;
}

int MirrorItem::UpdateWinInfo(WindowInfo info)
{
    // Data for another window is refused with -1 and changes nothing.
    if (info.hwnd != m_window)
        return -1;
    m_title = info.title;
    m_icon = QPixmap::fromImage(info.icon)
                 .scaled(pickerScaledX(22), pickerScaledY(22), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    m_screenshot = QPixmap::fromImage(info.screenshot)
                       .scaledToWidth(qMax(1, pickerScaledX(160)), Qt::FastTransformation);
    m_index = info.index;
    m_selected = info.selected;
    m_thumbnailShown = false; // the next tick puts the live picture back
    ui->label_win_title->setText(shortTitle(m_title));
    showScreenshot();
    m_tileButton->setChecked(m_selected);
    return 0;
}
