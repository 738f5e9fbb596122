/*
 * Runs the bar as one window and its picker as a second one, tied together by signals. The pen
 * button toggles the picker, a move of the bar carries it along, and its colour and width choices
 * are sent on as the bar's own signals. Dragging the handle shrinks the bar to a square, and the
 * release animates it back to full width.
 */
#include "annotation/whiteboard/drawcontrolsimpledialog.h"

#include "annotation/annotationresources.h"
#include "annotation/whiteboard/drawcontrolsimpledialogtool.h"
#include "ui_drawcontrolsimpledialog.h"
#include "widgets/screenmetrics.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPropertyAnimation>

DrawControlSimpleDialog::DrawControlSimpleDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DrawControlSimpleDialog)
    , board(parent)
{
    AnnotationResources::ensureLoaded();
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

    // The height is a fifth of the width. A 2560 pixel screen gives x = 333.312, so the bar is 333
    // by 66 and the context part 266 wide; below about 1920 the floor of 250 gives 250 by 50.
    const double x = qMax(250.0, primaryScreenSize().width() * 0.1302);
    const int a = int(float(x));
    const int b = int(float(float(x) * 0.2f));
    normal = QSize(a, b);
    minimum = QSize(b, b);
    resize(normal);
    ui->widget_context->move(b, 0);
    ui->widget_context->setFixedSize(int(x * 0.8), b);
    ui->widget_move->resize(b, b);
    ui->btn_move->installEventFilter(this);

    tool = new DrawControlSimpleDialogTool(this);
    connect(this, &DrawControlSimpleDialog::StartAnimation, tool, &DrawControlSimpleDialogTool::Animation);
    connect(this, &DrawControlSimpleDialog::MoveSignal, tool, &DrawControlSimpleDialogTool::moveToPos);
    connect(tool, &DrawControlSimpleDialogTool::colorJudge, this, &DrawControlSimpleDialog::ColorButtonJudge);
    connect(tool, &DrawControlSimpleDialogTool::sizeJudge, this, &DrawControlSimpleDialog::SizeButtonJudge);
    hide(); // the board shows it
}

DrawControlSimpleDialog::~DrawControlSimpleDialog()
{
    delete ui;
}

// Left empty so that Escape, which QDialog turns into reject(), does not hide the bar.
void DrawControlSimpleDialog::reject()
{
}

void DrawControlSimpleDialog::hideTool()
{
    tool->hide();
}

// The on_btn_ slots are connected by name in setupUi(), so renaming one or its button breaks the
// link without a build error.
void DrawControlSimpleDialog::on_btn_pen_clicked()
{
    emit StartAnimation(pos());
}

void DrawControlSimpleDialog::SizeButtonJudge(int id)
{
    emit SignalValue(id);
}

void DrawControlSimpleDialog::ColorButtonJudge(int, QString name)
{
    emit SignalColor(QColor(name));
}

void DrawControlSimpleDialog::on_btn_clear_clicked()
{
    // Without a parent there is no board, and a hidden board is not cleared.
    if (board && !board->isHidden())
        emit SignalClear();
}

void DrawControlSimpleDialog::on_btn_hide_clicked()
{
    tool->hide();
    hide();
    emit SignalClose();
}

void DrawControlSimpleDialog::on_btn_save_clicked()
{
    // The whiteboard keeps nothing: there is nothing to save.
}

void DrawControlSimpleDialog::AnimationResizeToMin()
{
    if (!tool->isHidden())
        tool->hide();
    resize(minimum);
}

void DrawControlSimpleDialog::AnimationResizeToNormal()
{
    // Built on first use and then reused; stop() lets a second release restart it from the square.
    if (!animation) {
        animation = new QPropertyAnimation(this, "size", this);
        animation->setDuration(200);
    }
    animation->stop();
    animation->setStartValue(minimum);
    animation->setEndValue(normal);
    animation->start();
}

bool DrawControlSimpleDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->btn_move) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                qDebug() << "Left pressed";
                // Global positions are used because the button moves with the bar. A press at (60,
                // 920) on a bar at (50, 900) keeps (10, 20), so a move to (100, 950) puts the bar
                // at (90, 930).
                dragOffset = mouse->globalPos() - pos();
                event->accept();
                if (!tool->isHidden())
                    tool->hide();
                resize(minimum);
            }
        } else if (event->type() == QEvent::MouseMove) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // The comparison is exact, so the drag pauses while a second button is held as well.
            if (mouse->buttons() == Qt::LeftButton) {
                qDebug() << "Left move";
                move(mouse->globalPos() - dragOffset);
                event->accept();
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // On a release buttons() no longer holds the released button, so button() is asked
            // instead.
            if (mouse->button() == Qt::LeftButton) {
                qDebug() << "Left released";
                event->accept();
                AnimationResizeToNormal();
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void DrawControlSimpleDialog::moveEvent(QMoveEvent *event)
{
    QDialog::moveEvent(event);
    emit MoveSignal(pos());
}
