// The smallest Qt Widgets program: one shown window, nothing else. bench_idle
// measures it beside the client on the same display, as the floor of what any
// Qt Widgets program costs there. With --spinner the window also holds a spinner
// that turns a picture by 10 degrees every 20 ms, as the client's no-device page
// does: the floor for a program that has to show that. It says "first paint" on
// stdout when it has painted its window once.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {
class Window : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        if (mPainted)
            return;
        mPainted = true;
        std::printf("first paint\n");
        std::fflush(stdout);
    }

private:
    bool mPainted = false;
};

class Spinner : public QWidget
{
public:
    explicit Spinner(QWidget *parent) : QWidget(parent), mPicture(120, 120)
    {
        mPicture.fill(Qt::transparent);
        QPainter p(&mPicture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x45, 0x53, 0x82), 10));
        p.drawArc(mPicture.rect().adjusted(8, 8, -8, -8), 0, 270 * 16);
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, QOverload<>::of(&QWidget::update));
        timer->start(20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        mAngle = (mAngle + 10) % 360;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(width() / 2, height() / 2);
        p.rotate(mAngle);
        p.drawPixmap(-mPicture.width() / 2, -mPicture.height() / 2, mPicture);
    }

private:
    QPixmap mPicture;
    int mAngle = 0;
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Window window;
    window.resize(400, 300);
    if (app.arguments().contains(QStringLiteral("--spinner")))
        (new Spinner(&window))->setGeometry(125, 80, 150, 135);
    window.show();
    return app.exec();
}
