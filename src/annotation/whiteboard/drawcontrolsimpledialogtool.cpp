/*
 * Shows eight colours and five pen widths in a window that opens and closes by animating its
 * height. Animation() toggles it at the bar's position, and moveToPos() keeps it attached when the
 * bar moves. A click passes through a button group, whose id becomes a colour name or a pen width
 * in the outgoing signal.
 */
#include "annotation/whiteboard/drawcontrolsimpledialogtool.h"

#include "annotation/annotationresources.h"
#include "ui_drawcontrolsimpledialogtool.h"
#include "widgets/screenmetrics.h"

#include <QPropertyAnimation>

DrawControlSimpleDialogTool::DrawControlSimpleDialogTool(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DrawControlSimpleDialogTool)
    , colours{QColor("black"), QColor("red"),    QColor("blue"),  QColor("#008000"),
              QColor("#ffA500"), QColor("yellow"), QColor("white"), QColor("#00ff7f")}
{
    AnnotationResources::ensureLoaded();
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_StyledBackground);

    const double x = qMax(250.0, primaryScreenSize().width() * 0.1302);
    const int w = int(x);
    // With a width of 333 the height is int(77.256) = 77.
    h = int(w * 0.232);
    collapsed = QSize(w, 0);
    full = QSize(w, h);
    resize(collapsed);
    ui->widget_context->setFixedSize(w, h);

    QAbstractButton *colourButtons[] = {ui->btn_color_1, ui->btn_color_2, ui->btn_color_3, ui->btn_color_4,
                                        ui->btn_color_5, ui->btn_color_6, ui->btn_color_7, ui->btn_color_8};
    // The id is the index into colours, so both lists must keep the same order.
    for (int i = 0; i < 8; ++i)
        colourGroup.addButton(colourButtons[i], i);
    colourGroup.setExclusive(true);
    const int widths[] = {3, 7, 13, 16, 20};
    QAbstractButton *sizeButtons[] = {ui->btn_size_1, ui->btn_size_2, ui->btn_size_3, ui->btn_size_4, ui->btn_size_5};
    // Here the id is the pen width itself, so SizeButtonJudge() can pass it on unchanged.
    for (int i = 0; i < 5; ++i)
        sizeGroup.addButton(sizeButtons[i], widths[i]);
    sizeGroup.setExclusive(true);
    connect(&colourGroup, &QButtonGroup::idClicked, this,
            &DrawControlSimpleDialogTool::ColorButtonJudge);
    connect(&sizeGroup, &QButtonGroup::idClicked, this,
            &DrawControlSimpleDialogTool::SizeButtonJudge);
    show(); // shown once, with no height, so the first toggle can grow it
}

DrawControlSimpleDialogTool::~DrawControlSimpleDialogTool()
{
    delete ui;
}

// Empty so that Escape does not hide the picker.
void DrawControlSimpleDialogTool::reject()
{
}

void DrawControlSimpleDialogTool::ColorButtonJudge(int id)
{
    if (id < 0 || id >= colours.size())
        return;
    // name() gives text such as "#008000" for id 3, which the bar parses back into a colour.
    emit colorJudge(id, colours.at(id).name());
}

void DrawControlSimpleDialogTool::SizeButtonJudge(int id)
{
    emit sizeJudge(id);
}

void DrawControlSimpleDialogTool::moveToPos(QPoint barPos)
{
    // The + 1 makes the picker's last row share the bar's first one: with h = 77 and the bar at y
    // = 900 the top is 824 and the last row 824 + 77 - 1 = 900.
    move(barPos.x(), barPos.y() - h + 1);
}

void DrawControlSimpleDialogTool::Animation(QPoint p)
{
    // A picker hidden by the bar may still have its full height, so it is collapsed first and the
    // test below then opens it.
    if (isHidden()) {
        resize(collapsed);
        show();
    }
    const QRect closed(p, collapsed);
    const QRect open(QPoint(p.x(), p.y() - h + 1), full);
    auto *animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(300);
    // The height alone tells the direction: 0 opens, anything else closes.
    if (height() == 0) {
        move(p);
        raise(); // above the board it belongs to

        animation->setStartValue(closed);
        animation->setEndValue(open);
    } else {
        animation->setStartValue(open);
        animation->setEndValue(closed);
    }
    // Every toggle makes a new animation, which deletes itself at the end.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
