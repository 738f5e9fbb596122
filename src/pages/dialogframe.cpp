/*
 * Gives the dialogs a common look and size. contentWidth derives a width from the screen, and
 * applySize, setTitleBandHeight and insetText scale their measures from it; applySize also returns
 * the factor for scaleFont. Around the content lies a 10 pixel margin where paint draws a soft
 * shadow; prepareSurface shapes the dialog instead when seethrough::prepare returns false.
 * ensureResources belongs before a form's setupUi, the other helpers after it, as they work on
 * finished widgets.
 */
#include "pages/dialogframe.h"

#include "widgets/kitresources.h"
#include "widgets/screenmetrics.h"
#include "widgets/seethrough.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerDialogArt()
{
    Q_INIT_RESOURCE(pagesart);
}

namespace dialogframe {

namespace {
const int kPanelRadius = 10;     // the forms' panels
const int kTitleBandHeight = 40; // at the base width
const int kBodyInset = 24;       // text to the panel's side, at the base width
} // namespace

Qt::WindowFlags standardFlags()
{
    return Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
           | Qt::WindowStaysOnTopHint;
}

Qt::WindowFlags toolFlags() { return standardFlags() | Qt::Tool; }

// The base width is the lower limit. With base 490 and factor 0.255, a long side of 1920 gives
// 489.6 and so 490, while 2560 gives 652.8, cut to 652.
int contentWidth(const Spec &spec)
{
    const double x = double(screenLongSide()) * spec.widthFactor;
    return int(x > spec.baseWidth ? x : double(spec.baseWidth));
}

float applySize(QWidget *dialog, const Spec &spec)
{
    const int c = contentWidth(spec);
    // The 20 is the shadow margin, 10 on each side. Multiplying before dividing keeps the integer
    // ratio: a 490 x 395 base at width 980 gives 790, so the dialog becomes 1000 x 810.
    dialog->resize(c + 20, c * spec.baseHeight / spec.baseWidth + 20);
    return float(c) / float(spec.fontDivisor);
}

void scaleFont(QWidget *widget, float scale, int nominalPixels)
{
    if (!widget)
        return;
    QFont f = widget->font();
    // The fraction is dropped: 1.24 times 16 is 19.84 and gives 19. The lower limit of 1 is there
    // because Qt refuses a pixel size of zero or less.
    f.setPixelSize(qMax(1, int(scale * float(nominalPixels))));
    f.setWeight(QFont::Normal);
    widget->setFont(f);
}

void prepareSurface(QWidget *dialog, Form form, QWidget *panel)
{
    // Without the shadow an opaque dialog keeps a one-pixel hair line around its
    // panel (the window's own background), so that it stands apart from a window
    // of the same colour below it.
    if (seethrough::prepare(dialog, QColor(0xD4, 0xD9, 0xE6)))
        return;
    const int radius = form == Form::Square ? 0 : kPanelRadius;
    auto *shaper = new seethrough::Shaper(dialog, [dialog, panel, radius] {
        // Worked out anew on each call, so the shape follows the current size. Without a panel it
        // falls back on the same 10 pixel margin that paint uses.
        const QRect card = panel ? QRect(panel->mapTo(dialog, QPoint(0, 0)), panel->size())
                                 : dialog->rect().adjusted(10, 10, -10, -10);
        // The region grows by one pixel on each side and the radius with it, from 10 to 11, to
        // keep the hair line even round the corners; a square form stays at 0.
        return seethrough::roundedRegion(card.adjusted(-1, -1, 1, 1), radius == 0 ? 0 : radius + 1);
    });
    shaper->watch(panel);
}

void markButtons(QWidget *dialog, std::initializer_list<const char *> primary,
                 std::initializer_list<const char *> secondary)
{
    const auto mark = [dialog](const char *name, const char *role) {
        // Buttons are found by object name, and a name the dialog lacks is skipped silently.
        if (QWidget *button = dialog->findChild<QWidget *>(QLatin1String(name)))
            button->setProperty("buttonRole", QLatin1String(role));
    };
    for (const char *name : primary)
        mark(name, "primary");
    for (const char *name : secondary)
        mark(name, "secondary");
}

void setTitleBandHeight(QWidget *band, const Spec &spec)
{
    band->setFixedHeight(kTitleBandHeight * contentWidth(spec) / spec.baseWidth);
}

void insetText(QWidget *label, const Spec &spec)
{
    const int side = kBodyInset * contentWidth(spec) / spec.baseWidth;
    const QMargins m = label->contentsMargins();
    // Sets both sides outright instead of adding to them, so a second call does no harm. At width
    // 652 on a base of 490 each side is 31.
    label->setContentsMargins(side, m.top(), side, m.bottom());
}

void paint(QWidget *dialog, Form form)
{
    const int w = dialog->width();
    const int h = dialog->height();
    auto shape = [form](QPainterPath &path, int inset, int width, int height) {
        path.setFillRule(Qt::WindingFill);
        if (form == Form::Rounded)
            path.addRoundedRect(QRectF(inset, inset, width, height), 18, 18);
        else
            path.addRect(QRectF(inset, inset, width, height));
    };
    QPainter painter(dialog);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath panel;
    shape(panel, 10, w - 20, h - 20);
    // Only the square form is filled here. The rounded form's brush has alpha 0 and leaves the
    // pixels as they are, so its panel colour has to come from a widget.
    painter.fillPath(panel, QBrush(form == Form::Square ? QColor(Qt::white) : QColor(0, 0, 0, 0)));
    // Ten outlines grow outwards and fade: the first lies at inset 10 with alpha 15, the last at
    // inset 1 with alpha 1.
    for (int i = 0; i < 10; ++i) {
        QPainterPath outline;
        shape(outline, 10 - i, w - 20 + 2 * i, h - 20 + 2 * i);
        painter.setPen(QColor(0, 0, 0, int(15 - 1.5 * i)));
        painter.drawPath(outline);
    }
}

void ensureResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        KitResources::ensureLoaded();
        registerDialogArt();
        // The forms name the family's Windows font; these cover the ten languages here.
        QFont::insertSubstitutions(QStringLiteral("微软雅黑"),
                                   {QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC"),
                                    QStringLiteral("DejaVu Sans")});
    });
}

} // namespace dialogframe
