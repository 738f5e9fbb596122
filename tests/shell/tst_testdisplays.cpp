// The X displays the tests run on stay up between their clients. An X server that
// resets when its last client leaves refuses connections for a moment; a test that
// closes its last connection and opens the next one at once (a row that ends the
// client program and the next row's first look at the keyboard) would then find no
// display at all.
#include "sender/capture/privatexserver.h"

#include <QProcess>
#include <QtTest>

#include <X11/Xlib.h>

namespace {
// Opens, uses and closes a connection to `display` `rounds` times; the number of
// times it could not be opened.
int refusedConnections(const QByteArray &display, int rounds)
{
    int refused = 0;
    for (int i = 0; i < rounds; ++i) {
        Display *d = XOpenDisplay(display.constData());
        if (!d) {
            ++refused;
            continue;
        }
        XSync(d, False);
        XCloseDisplay(d);
    }
    return refused;
}
constexpr int Rounds = 400;
} // namespace

class TestTestDisplays : public QObject
{
    Q_OBJECT
private slots:
    // The display of scripts/own-display, whose server options the test command's
    // shared display uses too. This program holds no other connection to it.
    void ownDisplayOutlivesItsClients()
    {
        const QByteArray display = qgetenv("DISPLAY");
        if (display.isEmpty())
            QSKIP("DISPLAY is not set: run through scripts/own-display");
        QCOMPARE(refusedConnections(display, Rounds), 0);
    }

    // The display a capture test starts for itself.
    void privateServerOutlivesItsClients()
    {
        const QByteArray before = qgetenv("DISPLAY");
        {
            PrivateXServer server(QSize(640, 480));
            QVERIFY(server.isPrivate());
            const QByteArray display = qgetenv("DISPLAY");
            QVERIFY(display != before);
            QCOMPARE(refusedConnections(display, Rounds), 0);
        }
        qputenv("DISPLAY", before);
    }
};

QTEST_GUILESS_MAIN(TestTestDisplays)
#include "tst_testdisplays.moc"
