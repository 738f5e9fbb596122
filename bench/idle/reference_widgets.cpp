// The smallest Qt Widgets program: one shown window, nothing else. bench_idle
// measures it beside the client on the same display, as the floor of what any
// Qt Widgets program costs there. It says "first paint" on stdout when it has
// painted its window once.
#include <QApplication>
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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Window window;
    window.resize(400, 300);
    window.show();
    return app.exec();
}
