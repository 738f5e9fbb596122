// A modal dialog shown and hidden again before the X server's map notice came in:
// Qt's X platform sets the input focus on it when the late notice arrives, the
// server refuses (BadMatch, SetInputFocus) and Qt prints the error. With the
// client's guard the late notice is dropped, and a window shown again still maps.
#include "platform/window/windowmapguard.h"

#include <QApplication>
#include <QDialog>
#include <QMutex>
#include <QStringList>
#include <QtTest>

namespace {
QMutex gLock;
QStringList gXcbMessages;
QtMessageHandler gPrevious = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category).startsWith("qt.qpa.xcb")) {
        QMutexLocker hold(&gLock);
        gXcbMessages << message;
    }
    if (gPrevious)
        gPrevious(type, context, message);
}

QStringList xcbMessages()
{
    QMutexLocker hold(&gLock);
    return gXcbMessages;
}
} // namespace

class TestWindowMapGuard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X platform");
        gPrevious = qInstallMessageHandler(collect);
    }
    void cleanupTestCase() { qInstallMessageHandler(gPrevious); }

    void modalShownAndHiddenAtOnce_data()
    {
        QTest::addColumn<bool>("guarded");
        // Qt alone shows the fault the guard is for (were Qt mended, this row would say
        // the guard is no longer needed).
        QTest::newRow("Qt alone") << false;
        QTest::newRow("guarded") << true;
    }
    void modalShownAndHiddenAtOnce()
    {
        QFETCH(bool, guarded);
        if (guarded)
            platform::installWindowMapGuard();
        QWidget owner;
        owner.resize(300, 200);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QDialog dialog(&owner);
        dialog.setModal(true);
        const int before = xcbMessages().size();
        dialog.show();
        dialog.hide();
        // The server's answers (the notice, then the refused focus) come within a
        // round trip; two make sure both were read and handled.
        QTest::qWait(200);
        QGuiApplication::sync();
        QTest::qWait(200);
        const QStringList seen = xcbMessages().mid(before);
        if (guarded) {
            QVERIFY2(seen.isEmpty(), qPrintable(seen.join('\n')));
            // The dropped notice keeps nothing from the next showing.
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            dialog.hide();
        } else {
            QVERIFY2(seen.join('\n').contains(QLatin1String("BadMatch")), qPrintable(seen.join('\n')));
        }
    }
};

QTEST_MAIN(TestWindowMapGuard)
#include "tst_windowmapguard.moc"
