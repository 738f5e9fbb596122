// The smallest Qt Widgets program that turns the client's spinner: one shown
// window of the no-device page's colour with the spinner (Rotate_Widget, its 20 ms
// timer) where the page has it. bench_idle measures it beside the client on the
// no-device page: what the spinner itself costs there.
#include "widgets/rotate_widget.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setStyleSheet(QStringLiteral("background-color:#F6F8FD;"));
    // The page's cell for the spinner at a 1920-pixel screen (scale 1).
    window.resize(880, 750);
    Rotate_Widget spinner(&window);
    spinner.setGeometry(355, 120, 150, 127);
    window.show();
    return app.exec();
}
