// The annotation overlay with its pen ball: opening and closing, the public
// annotatorPen setting, drawing and a snapshot written to a temporary path.
#include "annotation/boardsnapshot.h"
#include "annotation/drawboardtoolbar.h"
#include "annotation/drawerasertoolbar.h"
#include "annotation/drawpenstyletoolbar.h"
#include "annotation/drawsuspendball.h"
#include "annotation/remotedrawwindow.h"
#include "annotation/remotescribblearea.h"
#include "annotation/savepathchooser.h"
#include "annotationtestkit.h"
#include "platform/backends.h"
#include "platform/folders/publicfolder.h"
#include "platform/window/compositing.h"
#include "shell/globalconfig/globalvarstorage.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace annotationtest;

namespace {

// Answers the save dialog with a fixed path and remembers what it was offered.
class RecordedChooser : public SavePathChooser
{
public:
    // Left empty, it plays the part of a user who cancels the dialog.
    QString answer;
    // One entry for each dialog, so its size also tells how many were opened.
    QStringList proposed;
    QString chooseSavePath(QWidget *, const QString &, const QString &proposedPath, const QString &) override
    {
        proposed << proposedPath;
        return answer;
    }
};

// Finds a button by its object name at any depth. The result is null if no such button exists, so
// a renamed one shows up at the place of use.
QPushButton *button(QWidget *root, const char *name)
{
    return root->findChild<QPushButton *>(QString::fromLatin1(name));
}

QString picturesFolder() { return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation); }

} // namespace

// The tests share one overlay window and one ball, both singletons, so each must leave them as it
// found them; cleanup closes the overlay and restores pen mode 1 after every test and row. Fixed
// positions and sizes are those of a 1920x1080 display.
class TstAnnotationOverlay : public QObject
{
    Q_OBJECT

    QTemporaryDir publicDir;
    QTemporaryDir outDir;
    // Shared with SavePathChooser; the test keeps its own reference to set the answer and read the
    // proposals.
    std::shared_ptr<RecordedChooser> chooser = std::make_shared<RecordedChooser>();
    RemoteDrawWindow *window = nullptr;

    // Changes the mode while the overlay exists: the value takes the way through a file and
    // readRecord, and then only annotatorPen is copied into the current values, leaving the other
    // settings alone.
    void setPen(int value)
    {
        // Through a public settings file as the store reads it.
        const QString file = outDir.filePath(QString("pen%1.ini").arg(value));
        {
            // The destructor at the end of this block writes the file, before the second QSettings
            // reads it.
            QSettings s(file, QSettings::IniFormat);
            s.setValue("annotatorPen", value);
        }
        QSettings s(file, QSettings::IniFormat);
        GlobalVarStorage::instance()->get()->values->annotatorPen =
            GlobalVarStorage::readRecord(s)->values->annotatorPen;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(publicDir.isValid() && outDir.isValid());
        platform::setPublicFolderOverride(publicDir.path());
        platform::updateBackends([&](platform::Backends &b) { b.compositing = 0; });
        QDir().mkpath(publicDir.filePath("VornixClient"));
        {
            // Written before the overlay is first asked for, so that the store finds the file when
            // it loads. The comparison with 1 further down checks that it was read.
            QSettings s(publicDir.filePath("VornixClient/Palvento.ini"), QSettings::IniFormat);
            s.setValue("annotatorPen", 1);
        }
        SavePathChooser::setCurrent(chooser);
        window = RemoteDrawWindow::instance();
        QCOMPARE(GlobalVarStorage::instance()->get()->values->annotatorPen, 1);
        QCOMPARE(RemoteDrawWindow::instance(), window);
        QCOMPARE(window->penBall(), DrawSuspendBall::instance());
        // The test makes this connection itself; without it a click on the ball would emit its
        // signal but not reopen the overlay.
        QObject::connect(DrawSuspendBall::instance(), &DrawSuspendBall::signalLocalShowDraw, window,
                         &RemoteDrawWindow::LocalShowDrawBoard);
    }

    void cleanup()
    {
        // The mode goes back first, so that closing the overlay already happens in pen mode,
        // whatever the test had set.
        setPen(1);
        window->LocalShowDrawBoard(false);
        // After the closing, so that a ball still on the screen does not reach the next test.
        DrawSuspendBall::instance()->hide();
        chooser->proposed.clear();
        chooser->answer.clear();
    }

    void constructionRegistersTheWindow()
    {
        // Test functions run in the order they are declared, so no test has opened the overlay
        // before this one.
        QVERIFY(window->isHidden());
        QVERIFY(window->boardBar()->isHidden());
        QVERIFY(window->eraserBar()->isHidden());
        QCOMPARE(window->size(), QSize(1920, 1080));
        // 0x40000 for staying on top, 0x800 for frameless and 0xB for a tool window add up to
        // 264203. Tool itself has several bits, and comparing the masked value makes sure that all
        // are set.
        QCOMPARE(int(window->windowFlags() & (Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)), 264203);
        // The overlay enters its own handle in the shared map, where others can look it up by this
        // id.
        QCOMPARE(GlobalVarStorage::instance()->get()->maps->windowHandles.value(GlobalVarStorage::AnnotationWindowId),
                 platform::WindowHandle(window->winId()));
    }

    void openingTwiceIsOpeningOnce()
    {
        window->setPencilWidth(11);
        // The second round opens an overlay that is already open and must end in the same state.
        for (int i = 0; i < 2; ++i) {
            window->LocalShowDrawBoard(true);
            QVERIFY(window->isVisible());
            QVERIFY(window->boardBar()->isVisible());
            QVERIFY(window->eraserBar()->isHidden());
            QVERIFY(DrawSuspendBall::instance()->isHidden());
            QVERIFY(window->drawCanvas()->isDrawingEnabled());
            QVERIFY(!window->drawCanvas()->isEraserMode());
            QCOMPARE(window->drawCanvas()->pen(), QColor(255, 0, 0, 255));
            QCOMPARE(window->drawCanvas()->penWidth, 11); // the width is kept
            // Changed to green so that the second opening has something to reset: the colour goes
            // back to red while the width of 11 stays.
            window->drawCanvas()->setPenColor(QColor(16, 183, 41));
        }
    }

    void annotatorPen_data()
    {
        QTest::addColumn<int>("pen");
        QTest::addColumn<bool>("boardShown");
        QTest::addColumn<bool>("drawing");
        QTest::addColumn<bool>("hiddenByRelease");
        // Only value 1 shows the bar and draws. With 0 and 2 the overlay opens without it, and the
        // release at the end of the stroke closes it.
        QTest::newRow("0 passive") << 0 << false << false << true;
        QTest::newRow("1 pen") << 1 << true << true << false;
        QTest::newRow("2 nothing") << 2 << false << false << true;
    }
    void annotatorPen()
    {
        QFETCH(int, pen);
        QFETCH(bool, boardShown);
        QFETCH(bool, drawing);
        QFETCH(bool, hiddenByRelease);
        setPen(pen);
        // Shown first, so that the check below can tell whether opening the overlay hid it.
        DrawSuspendBall::instance()->show();
        window->LocalShowDrawBoard(true);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->boardBar()->isVisible(), boardShown);
        QCOMPARE(window->drawCanvas()->isDrawingEnabled(), drawing);
        QCOMPARE(DrawSuspendBall::instance()->isVisible(), pen != 1); // only the pen mode hides the ball
        // The same stroke serves all modes: it leaves one line in pen mode, and in the others no
        // line but a closed overlay.
        stroke(window->drawCanvas(), QPoint(300, 300), QPoint(600, 300));
        QCOMPARE(window->isHidden(), hiddenByRelease);
        QCOMPARE(window->drawCanvas()->lineCount(), drawing ? 1 : 0);
        if (pen == 0) {
            // The passive overlay closes itself and never shows the ball.
            DrawSuspendBall::instance()->hide();
            // Asks for the ball outright: in mode 0 even this request must leave it hidden.
            DrawSuspendBall::instance()->setBallVisible(true);
            QVERIFY(DrawSuspendBall::instance()->isHidden());
        }
    }

    void closeButtonShowsTheBall()
    {
        window->LocalShowDrawBoard(true);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        stroke(window->drawCanvas(), QPoint(300, 300), QPoint(600, 300));
        // Called for its effect on the canvas: it switches the eraser on, as the next check
        // confirms. Together with the stroke this gives the close button both ink and a mode to
        // reset.
        window->EraserToolBarIsHidden();
        QVERIFY(window->drawCanvas()->isEraserMode());
        QTest::mouseClick(button(window->boardBar(), "btn_close"), Qt::LeftButton);
        QVERIFY(window->isHidden());
        QVERIFY(window->boardBar()->isHidden());
        QVERIFY(window->penStyleBar()->isHidden());
        QVERIFY(DrawSuspendBall::instance()->isVisible());
        QVERIFY(!window->drawCanvas()->isDrawingEnabled());
        QVERIFY(!window->drawCanvas()->isEraserMode());
        QCOMPARE(window->drawCanvas()->lineCount(), 0);
        // (450, 300) is the middle of the stroke drawn above.
        QCOMPARE(window->drawCanvas()->committed().pixel(450, 300), QRgb(RemoteScribbleArea::BlankPixel));
    }

    // The two panels exclude each other, and a second click on the same button hides its panel.
    // Eraser mode is a state of its own: it outlasts the eraser panel and ends only when the pen
    // button is clicked.
    void panelToggles()
    {
        window->LocalShowDrawBoard(true);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QPushButton *pen = button(window->boardBar(), "btn_open");
        QPushButton *eraser = button(window->boardBar(), "btn_clear");
        QTest::mouseClick(eraser, Qt::LeftButton);
        QVERIFY(window->eraserBar()->isVisible());
        QVERIFY(window->drawCanvas()->isEraserMode());
        QVERIFY(button(window->eraserBar(), "btn_eraser_clean")->isChecked());
        QVERIFY(window->penStyleBar()->isHidden());
        QTest::mouseClick(eraser, Qt::LeftButton);
        QVERIFY(window->eraserBar()->isHidden());
        QVERIFY(window->drawCanvas()->isEraserMode()); // hiding the panel keeps the eraser
        QTest::mouseClick(pen, Qt::LeftButton);
        QVERIFY(window->penStyleBar()->isVisible());
        QVERIFY(window->eraserBar()->isHidden());
        QVERIFY(!window->drawCanvas()->isEraserMode()); // the pen button turns it off
        // Opens one panel while the other is still up, which must close the first.
        QTest::mouseClick(eraser, Qt::LeftButton);
        QVERIFY(window->penStyleBar()->isHidden());
        QVERIFY(window->eraserBar()->isVisible());
        QTest::mouseClick(pen, Qt::LeftButton);
        QVERIFY(window->penStyleBar()->isVisible());
        QTest::mouseClick(pen, Qt::LeftButton);
        QVERIFY(window->penStyleBar()->isHidden());
        // A stroke hides both panels.
        QTest::mouseClick(pen, Qt::LeftButton);
        stroke(window->drawCanvas(), QPoint(300, 300), QPoint(600, 300));
        QVERIFY(window->penStyleBar()->isHidden());
        // Undo and redo looks follow the canvas.
        QVERIFY(button(window->boardBar(), "btn_last")->styleSheet().contains("btn_last_on.png"));
        // Undoing the only line empties the canvas and gives redo something to do, so its button
        // changes to the active picture.
        QTest::mouseClick(button(window->boardBar(), "btn_last"), Qt::LeftButton);
        QCOMPARE(window->drawCanvas()->lineCount(), 0);
        QVERIFY(button(window->boardBar(), "btn_next")->styleSheet().contains("btn_next_on.png"));
    }

    // Follows a save from the click to the file. The click returns with the bars hidden and the
    // dialog still to come, so the hidden state is checked at once and the dialog waited for. The
    // bars are back by the time the dialog has been answered.
    void snapshotHoldsInkAndNoBars()
    {
        window->LocalShowDrawBoard(true);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->setPencilWidth(11);
        stroke(window->drawCanvas(), QPoint(200, 540), QPoint(1000, 540), 40);
        QTest::mouseClick(button(window->boardBar(), "btn_open"), Qt::LeftButton); // pen panel up
        QVERIFY(window->penStyleBar()->isVisible());
        // The answer differs from the proposed path, so the test also shows that the file goes
        // where the user chose.
        const QString target = outDir.filePath("shot.jpg");
        chooser->answer = target;
        // The proposed name holds the time to the second. Taking the time before and after allows
        // for the second changing in between.
        const QDateTime before = QDateTime::currentDateTime();
        QTest::mouseClick(button(window->boardBar(), "btn_save"), Qt::LeftButton);
        QVERIFY(window->boardBar()->isHidden());
        QVERIFY(window->penStyleBar()->isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(chooser->proposed.size(), 1, 10000);
        QVERIFY(window->boardBar()->isVisible()); // back after the save
        const QDateTime after = QDateTime::currentDateTime();

        const QString proposed = chooser->proposed.first();
        const QString dir = picturesFolder() + "/PalventoBoard/";
        QVERIFY(QDir(dir).exists());
        QVERIFY2(proposed == BoardSnapshot::proposedNames(before).savePath
                     || proposed == BoardSnapshot::proposedNames(after).savePath,
                 qPrintable(proposed));
        QVERIFY(proposed.startsWith(dir + "PalventoBoard_"));

        QImage shot(target, "JPG");
        QVERIFY(!shot.isNull());
        QCOMPARE(shot.size(), QSize(1920, 1080));
        for (int x = 300; x <= 900; x += 100) {
            const QColor c = shot.pixelColor(x, 540);
            // JPEG is lossy, so the red is checked by ranges, and in the middle of an 11 wide
            // line, away from its blurred edges.
            QVERIFY2(c.red() > 180 && c.green() < 80 && c.blue() < 80, qPrintable(QString::number(x)));
        }
        // Where the board bar and the pen panel stand there is only the desktop.
        const QColor light(0xF6, 0xF8, 0xFD);
        for (const QPoint &p : {QPoint(1500, 930), QPoint(1684, 950), QPoint(1600, 720), QPoint(1700, 880)}) {
            const QColor c = shot.pixelColor(p);
            // Sums the differences of the three channels to the bars' light colour. The bars
            // themselves would give a value near 0, while black gives 246 + 248 + 253 = 747.
            QVERIFY2(qAbs(c.red() - light.red()) + qAbs(c.green() - light.green()) + qAbs(c.blue() - light.blue()) > 120,
                     qPrintable(QString("%1,%2").arg(p.x()).arg(p.y())));
        }
        // A second request opens exactly one more dialog.
        QTest::mouseClick(button(window->boardBar(), "btn_save"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(chooser->proposed.size(), 2, 10000);
        // Leaves time for an unwanted third dialog to appear before the count is checked again.
        QTest::qWait(300);
        QCOMPARE(chooser->proposed.size(), 2);
    }

    void cancelledSaveWritesNothing()
    {
        window->LocalShowDrawBoard(true);
        chooser->answer.clear();
        // Starts the same save as the button does, without a click: the bars go and one dialog
        // follows.
        window->AllToolBarHidden();
        QTRY_COMPARE_WITH_TIMEOUT(chooser->proposed.size(), 1, 10000);
        // The earlier snapshot was saved to outDir, so this folder should hold no file at all. A
        // folder that does not exist would give the same empty list.
        QCOMPARE(QDir(picturesFolder() + "/PalventoBoard").entryList(QDir::Files), QStringList());
    }

    void failedWriteKeepsTheOldFile()
    {
        const QString target = outDir.filePath("keep.jpg");
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old picture");
        }
        // A null pixmap cannot be written. The failure must come before the existing file is
        // touched, which is why its old content is read back.
        QVERIFY(!BoardSnapshot::writeJpeg(QPixmap(), target));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old picture"));
        // Here the picture can be written and only the folder is missing; it must not be created
        // on the way.
        QVERIFY(!BoardSnapshot::writeJpeg(QPixmap(20, 20), outDir.filePath("missing/dir/x.jpg")));
        QVERIFY(!QFile::exists(outDir.filePath("missing/dir/x.jpg")));
        // The trailing stars and the Hidden filter also find temporary files named after the
        // target, so nothing half written may stay behind.
        QCOMPARE(QDir(outDir.path()).entryList(QStringList{"keep.jpg*", "x.jpg*"}, QDir::Files | QDir::Hidden),
                 QStringList{"keep.jpg"});
    }

    void proposedNameIsTheTimeOnly()
    {
        // Single digits throughout, so that missing leading zeros would show: 5:06:07 must become
        // 050607.
        const BoardSnapshot::Names n = BoardSnapshot::proposedNames(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
        QCOMPARE(n.saveFileName, QString("PalventoBoard_20260304_050607.jpg"));
        // The user's own pictures folder, which an ordinary account can write.
        QCOMPARE(n.saveDir, QString::fromLocal8Bit(qgetenv("HOME")) + "/Pictures/PalventoBoard/");
        // The folder is checked against HOME and against Qt's own answer, which agree because main
        // installs a home for the test.
        QCOMPARE(n.saveDir, picturesFolder() + "/PalventoBoard/");
        QCOMPARE(n.savePath, n.saveDir + n.saveFileName);
    }

    void parsers()
    {
        QSignalSpy points(window, &RemoteDrawWindow::Signal_draw_point);
        // Three fields are needed: type, x and y. The position arrives on a smaller scale and is
        // multiplied by 1.5 here, so (640, 360) becomes (960, 540).
        window->parsePointMessage("3 640 360", "10.1.1.1");
        window->parsePointMessage("3 640", "10.1.1.1");
        window->parsePointMessage("3 640 360 1", "10.1.1.1");
        // The messages with two and with four fields were dropped, so only the first one was
        // passed on.
        QCOMPARE(points.count(), 1);
        const DrawEvent e = points.first().at(0).value<DrawEvent>();
        QCOMPARE(e.type, 3);
        QCOMPARE(e.pos, QPoint(960, 540));
        QCOMPARE(points.first().at(1).toString(), QString("10.1.1.1"));

        QSignalSpy pens(window, &RemoteDrawWindow::DrawPrepareSignal);
        // The colour is one decimal number: 16711680 is 255 * 65536, which is full red with no
        // green or blue. The second field is the width, and a message without it is dropped.
        window->parsePenMessage("16711680 8", "10.1.1.1");
        window->parsePenMessage("16711680", "10.1.1.1");
        QCOMPARE(pens.count(), 1);
        const DrawPen pen = pens.first().at(0).value<DrawPen>();
        QCOMPARE(pen.color, QColor(255, 0, 0, 255));
        QCOMPARE(pen.width, 8);
        QVERIFY(window->isHidden()); // queued
        // The pen message opens the overlay through the event loop, so the window appears only
        // while this line waits.
        QTRY_VERIFY(window->isVisible());
    }

    void ballGeometry_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("home");
        QTest::addColumn<int>("maxY");
        // At 1920x1080 the ball is 60 wide and sits at the right edge, 1920 - 60 = 1860, and 150
        // above the bottom. It may go down to 1080 - 60 = 1020.
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(60, 60) << QPoint(1860, 930) << 1020;
        // The size follows the width against 1920 even in portrait: 60 * 1080 / 1920 = 33.75, cut
        // to 33. The vertical distances keep their full 150 and 60, giving 1770 and 1860, so the
        // lowest position is not simply the height less the ball's size.
        QTest::newRow("1080x1920") << QSize(1080, 1920) << QSize(33, 33) << QPoint(1047, 1770) << 1860;
        // Everything grows by 4 / 3: the ball is 80 wide, its home 200 above the bottom at 1240,
        // and its lowest position 1440 - 80 = 1360.
        QTest::newRow("2560x1440") << QSize(2560, 1440) << QSize(80, 80) << QPoint(2480, 1240) << 1360;
    }
    void ballGeometry()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, size);
        QFETCH(QPoint, home);
        QFETCH(int, maxY);
        const DrawSuspendBall::Geometry g = DrawSuspendBall::geometryFor(screen, QSize(60, 60));
        QCOMPARE(g.size, size);
        QCOMPARE(g.home, home);
        QCOMPARE(g.maxY, maxY);
        QCOMPARE(g.minY, 0);
        QCOMPARE(g.x, home.x());
    }

    void ballClickReopensAndDragMoves()
    {
        DrawSuspendBall *ball = DrawSuspendBall::instance();
        QCOMPARE(ball->size(), QSize(60, 60));
        // Puts the ball into its column at x = 1860, whatever earlier tests did with it.
        ball->move(ball->homePosition());
        ball->show();
        QVERIFY(QTest::qWaitForWindowExposed(ball));
        QSignalSpy reopen(ball, &DrawSuspendBall::signalLocalShowDraw);
        press(ball, QPoint(30, 30));
        // The pointer has not moved from the press point, so this event alone must not disturb the
        // ball.
        mouse(ball, QEvent::MouseMove, QPoint(30, 30), Qt::NoButton, Qt::LeftButton);
        // A drag: the ball follows the pointer vertically, clamped, in its column.
        QMouseEvent drag(QEvent::MouseMove, QPointF(30, 30), QPointF(100, 5000), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(ball, &drag);
        // The pointer's x of 100 is ignored, and its y of 5000 is held at the lowest position,
        // 1020.
        QCOMPARE(ball->pos(), QPoint(1860, 1020));
        QMouseEvent up(QEvent::MouseMove, QPointF(30, 30), QPointF(1700, 400), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
        QApplication::sendEvent(ball, &up);
        // The ball was gripped 30 pixels below its top, so a pointer at 400 puts the top at 370.
        QCOMPARE(ball->pos(), QPoint(1860, 370));
        release(ball, QPoint(30, 30));
        // A release after a drag is not a click and must not reopen the overlay.
        QCOMPARE(reopen.count(), 0);
        QVERIFY(ball->isVisible());
        // A click without movement reopens the overlay.
        QTest::mouseClick(ball, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
        QCOMPARE(reopen.count(), 1);
        QVERIFY(ball->isHidden());
        QVERIFY(window->isVisible());
        QVERIFY(window->boardBar()->isVisible());
    }

    void setBallVisible_data()
    {
        QTest::addColumn<int>("pen");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("shownAfter");
        QTest::addColumn<bool>("overlayHidden");
        QTest::newRow("1 true") << 1 << true << true << false;
        QTest::newRow("1 false") << 1 << false << false << false;
        QTest::newRow("0 true") << 0 << true << false << true;
        QTest::newRow("0 false") << 0 << false << false << true;
    }
    void setBallVisible()
    {
        QFETCH(int, pen);
        QFETCH(bool, visible);
        QFETCH(bool, shownAfter);
        QFETCH(bool, overlayHidden);
        // Opens the overlay in pen mode and only then changes the mode, so that the rows with 0
        // start from a visible overlay too.
        window->LocalShowDrawBoard(true);
        QVERIFY(window->isVisible());
        setPen(pen);
        // In mode 1 the call only shows or hides the ball. In mode 0 it keeps the ball hidden and
        // closes the overlay, whichever value is passed.
        DrawSuspendBall::instance()->setBallVisible(visible);
        QCOMPARE(DrawSuspendBall::instance()->isVisible(), shownAfter);
        QCOMPARE(window->isHidden(), overlayHidden);
    }
};

int main(int argc, char **argv)
{
    // The snapshots' folder is in the user's home: a home of the test's own.
    TestHome home;
    // Installed before the application is created, so that Qt and the settings see the new home
    // from the start. Being declared first, it is also destroyed last.
    home.config(QStringLiteral(".config")).data(QString()).install();
    // Removed so that a pictures folder set in the caller's environment plays no part in where the
    // snapshots go.
    qunsetenv("XDG_PICTURES_DIR");
    QApplication app(argc, argv);
    TstAnnotationOverlay tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_annotation_overlay.moc"
