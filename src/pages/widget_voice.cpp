/*
 * Shows a frameless pop-up with a volume slider and passes its changes on as a signal. The
 * slider's valueChanged goes to dealSliderMove, which emits sliderMoved, so a value set through
 * setVolume takes the same path as a drag. setScaleFactor resizes the window and rebuilds the
 * slider's style sheet.
 */
#include "pages/widget_voice.h"

#include "pages/dialogframe.h"
#include "shell/logging/qslog.h"
#include "ui_widget_voice.h"
#include "widgets/seethrough.h"

widget_voice::widget_voice(QWidget *parent) : QWidget(parent), ui(new Ui::widget_voice)
{
    dialogframe::ensureResources();
    ui->setupUi(this);
    ui->slider_voice->setMinimum(0);
    ui->slider_voice->setMaximum(100);
    // Connected after the range is set, so setting the limits cannot emit sliderMoved.
    connect(ui->slider_voice, &QSlider::valueChanged, this, &widget_voice::dealSliderMove);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // The slider floats over the connected page. Without a compositing manager a
    // translucent window shows black, so there the pop-up is opaque in the page's
    // own colour and cut to a rounded card, so that it hides no more than it must.
    if (!seethrough::prepare(this, QColor(0xF6, 0xF8, 0xFD)))
        new seethrough::Shaper(this, [this] { return seethrough::roundedRegion(rect(), width() / 4); });
}

widget_voice::~widget_voice() { delete ui; }

void widget_voice::setScaleFactor(float s)
{
    // A factor of 1 or less, or NaN, leaves the current size and style. Products are cut toward
    // zero: 1.5 gives an 84 x 150 window, a groove 9 wide with radius 4 and a 37 pixel handle.
    if (!(s > 1.0f))
        return;
    resize(int(56 * s), int(100 * s));
    const int p = int(10 * s);
    const int w = int(6 * s);
    const int r = int(w * 0.5);
    const int h = int(25 * s);
    const int mx = int(-8 * s);
    const int my = int(-10 * s);
    const QString sheet =
        QStringLiteral("QSlider {padding-bottom:%1px;padding-top:%1px;}\n").arg(p)
        + QStringLiteral("QSlider::add-page:vertical { background: #FA5F33;border-radius:%1px;}\n").arg(r)
        + QStringLiteral("QSlider::sub-page:vertical { background: #A2A9C0;border-radius:%1px;}\n").arg(r)
        + QStringLiteral("QSlider::groove:vertical { border: 1px solid #A2A9C0;border-radius:%1px;width:%2px;}\n").arg(r).arg(w)
        + QStringLiteral("QSlider::handle:vertical { background: #00000000;image:url(:/res/ui/slider_point.png);border:none;")
        + QStringLiteral("width:%1px;height:%1px;").arg(h)
        + QStringLiteral("margin-left:%1px;margin-right:%1px;").arg(mx)
        + QStringLiteral("margin-top:%1px;margin-bottom:%1px;}").arg(my);
    QLOG_DEBUG() << "slider_voice ss::" << sheet;
    ui->slider_voice->setStyleSheet(sheet);
}

// QSlider clamps to 0..100 and stays silent when the value does not change.
void widget_voice::setVolume(int value) { ui->slider_voice->setValue(value); }

void widget_voice::dealSliderMove(int value)
{
    QLOG_DEBUG() << "slide value " << value;
    emit sliderMoved(value);
}
