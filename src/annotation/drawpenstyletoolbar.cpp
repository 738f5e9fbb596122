/*
 * Runs the pen panel and announces each choice of colour, width or opacity as a signal. Colour and
 * opacity are kept apart: a colour button takes its shade from the palette and its alpha from
 * penOpacity, and the slider changes the alpha of the current colour. Both paths send the complete
 * colour, so receivers need not combine anything. Widths are sent on without being stored.
 */
#include "annotation/drawpenstyletoolbar.h"

#include "annotation/annotationgeometry.h"
#include "annotation/annotationresources.h"
#include "annotation/penpalette.h"
#include "annotation/roundedmask.h"
#include "ui_drawpenstyletoolbar.h"
#include "widgets/resizetool.h"
#include "widgets/screenmetrics.h"

DrawPenStyleToolBar::DrawPenStyleToolBar(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DrawPenStyleToolBar)
{
    AnnotationResources::ensureLoaded();
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_TranslucentBackground);

    const QSize screen = primaryScreenSize();
    // size() is still the form's size; the resize further down must stay after this call.
    move(annotationgeometry::cornerPlacement(screen, size(), 203, 176));
    ui->label_rgba_value->setText(percentText(penOpacity));

    QAbstractButton *colourButtons[] = {ui->btn_color_1, ui->btn_color_2, ui->btn_color_3, ui->btn_color_4,
                                        ui->btn_color_5, ui->btn_color_6, ui->btn_color_7, ui->btn_color_8};
    // Starts with the second palette entry. No signal goes out here, so users must read
    // currentColor() for the initial value.
    currentColour = penpalette::colours().at(1);
    currentColour.setAlpha(penOpacity);
    for (int i = 0; i < 8; ++i) {
        // The opacity is read at the click, so each button has one choice bound to it.
        connect(colourButtons[i], &QAbstractButton::clicked, this, [this, i]() {
            currentColour = penpalette::colours().at(i);
            currentColour.setAlpha(penOpacity);
            emit draw_style_color(currentColour);
        });
        // The index doubles as group id and palette position, so the button array must follow the
        // palette's order.
        colourGroup.addButton(colourButtons[i], i);
    }
    connect(ui->btn_width_1, &QAbstractButton::clicked, this, [this]() { emit draw_style_width(5); });
    connect(ui->btn_width_2, &QAbstractButton::clicked, this, [this]() { emit draw_style_width(8); });
    connect(ui->btn_width_3, &QAbstractButton::clicked, this, [this]() { emit draw_style_width(11); });
    // Exclusive groups keep a single button checked in each, provided the buttons are checkable.
    colourGroup.setExclusive(true);
    widthGroup.addButton(ui->btn_width_1, 0);
    widthGroup.addButton(ui->btn_width_2, 1);
    widthGroup.addButton(ui->btn_width_3, 2);
    widthGroup.setExclusive(true);

    resize(annotationgeometry::widthScaled(screen, QSize(235, 213)));
    // The labels are scaled by the design width of the orientation: 1920 wide in landscape or 1080
    // wide in portrait both give 1.0.
    const float scale = screen.width() >= screen.height() ? float(screen.width()) / 1920.0f
                                                          : float(screen.width()) / 1080.0f;
    ResizeTool::getInstance()->resizeLabels(ui->widget_opacity_selector, scale);
    ui->widget_slider->setFixedWidth(screen.width() * 130 / 1920);
    hide(); // the overlay shows it
}

DrawPenStyleToolBar::~DrawPenStyleToolBar()
{
    delete ui;
}

QString DrawPenStyleToolBar::percentText(int opacity)
{
    // Multiplies before dividing and drops the fraction: 255 gives 100%, 128 gives 12800 / 255 =
    // 50%.
    return QString::number(opacity * 100 / 255) + QLatin1Char('%');
}

// Expects 0 to 255, the alpha range of QColor. The new opacity also applies to colours picked
// later.
void DrawPenStyleToolBar::on_horizontalSlider_valueChanged(int value)
{
    penOpacity = qint16(value);
    currentColour.setAlpha(value);
    emit draw_style_color(currentColour);
    ui->label_rgba_value->setText(percentText(penOpacity));
}

// Takes the colour with its own alpha. penOpacity, slider and label stay as they are, so the next
// colour button applies penOpacity again.
void DrawPenStyleToolBar::setPenColor(QColor colour)
{
    currentColour = colour;
    emit draw_style_color(currentColour);
}

void DrawPenStyleToolBar::setPenWidth(int width)
{
    emit draw_style_width(width);
}

void DrawPenStyleToolBar::resizeEvent(QResizeEvent *event)
{
    // The corner radius follows the width: 15 pixels at the design width of 235, 30 at 470. The
    // mask has to be rebuilt at every size change.
    QWidget::resizeEvent(event);
    roundedmask::apply(this, 15.0 * width() / 235.0);
}
