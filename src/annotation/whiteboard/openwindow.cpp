/*
 * Tells a drag from a click on one button that fills both roles. The event filter notes where and
 * when the press happened and moves the window with the mouse, while the button still gets its
 * events and reports a click. The click slot then lets through a short press only.
 */
#include "annotation/whiteboard/openwindow.h"

#include "annotation/annotationresources.h"
#include "platform/tick.h"
#include "ui_openwindow.h"
#include "widgets/screenmetrics.h"

#include <QDebug>
#include <QMouseEvent>

int OpenWindow::sideFor(int screenWidth)
{
    // Screens narrower than 1600 use the floor: 0.11 * 400 = 44. A width of 1920 gives 480 and a
    // side of 52.
    return int(0.11 * qMax(400, screenWidth / 4));
}

OpenWindow::OpenWindow(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::OpenWindow)
{
    AnnotationResources::ensureLoaded();
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    const int side = sideFor(primaryScreenSize().width());
    setFixedSize(side, side);
    ui->pushButton->installEventFilter(this);
}

OpenWindow::~OpenWindow()
{
    delete ui;
}

bool OpenWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->pushButton) {
        const QEvent::Type t = event->type();
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseMove || t == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->buttons() == Qt::LeftButton) {
                if (t == QEvent::MouseButtonPress) {
                    // Kept in global coordinates, since the button moves along with the window.
                    dragOffset = mouse->globalPos() - pos();
                    pressTime = platform::tickMs();
                    qDebug() << "Left pressed";
                } else if (t == QEvent::MouseMove) {
                    move(mouse->globalPos() - dragOffset);
                    qDebug() << "Left move";
                } else {
                    qDebug() << "Left released";
                }
                event->accept();
            }
        }
    }
    // accept() does not hold the event back; the base filter's result decides whether the button
    // sees it.
    return QDialog::eventFilter(watched, event);
}

void OpenWindow::on_pushButton_clicked()
{
    // The unsigned difference survives a wrap of the counter: pressed at 4294967290 and clicked at
    // 100 gives 106 ms. Exactly 200 still counts as a click.
    if (quint32(platform::tickMs() - pressTime) > 200)
        return; // held too long: that was a drag
    // Hidden first, so receivers run with the button already gone.
    hide();
    emit SignalClick();
}
