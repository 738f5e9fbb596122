// The overlay's canvas under scripted mouse input: committed pixels and the
// order of its signals for strokes, the move filter, the eraser, undo, redo
// and clear.
#include "annotation/drawsuspendball.h"
#include "annotation/remotescribblearea.h"
#include "annotationtestkit.h"
#include "platform/folders/publicfolder.h"
#include "widgets/screenmetrics.h"

#include <QPainterPath>
#include <QTemporaryDir>
#include <QTest>

using namespace annotationtest;

// Each test, and each row of a data table, gets a fresh 400x300 canvas with an opaque red pen of
// width 5. Events are sent synchronously, so pixels, line counts and the signal log can be checked
// right after the input, without waiting.
class TstAnnotationCanvas : public QObject
{
    Q_OBJECT

    QTemporaryDir publicDir;
    RemoteScribbleArea *canvas = nullptr;
    // Names of the signals received since the last clear, in the order they were emitted.
    QStringList log;

    // Connects the canvas's signals to the log. The connections go with the canvas, which is new
    // for each test, so no signal is logged twice. Since the comparisons are of whole lists, a
    // signal connected here also fails a test by coming when it is not expected.
    void record()
    {
        log.clear();
        // The inner lambda keeps the bare pointer, so the name passed in must outlive the
        // connection; string literals do.
        auto add = [this](const char *name) { return [this, name]() { log << QString::fromLatin1(name); }; };
        connect(canvas, &RemoteScribbleArea::signalCursor, this,
                [this](bool e) { log << (e ? "signalCursor(true)" : "signalCursor(false)"); });
        connect(canvas, &RemoteScribbleArea::drawPenStyleToolBar_hide, this, add("drawPenStyleToolBar_hide"));
        connect(canvas, &RemoteScribbleArea::drawEraserToolBar_hide, this, add("drawEraserToolBar_hide"));
        connect(canvas, &RemoteScribbleArea::CloseLastLine, this, add("CloseLastLine"));
        connect(canvas, &RemoteScribbleArea::OnLastLine, this, add("OnLastLine"));
        connect(canvas, &RemoteScribbleArea::CloseNextLine, this, add("CloseNextLine"));
        connect(canvas, &RemoteScribbleArea::OnNextLine, this, add("OnNextLine"));
        connect(canvas, &RemoteScribbleArea::cleanEraserHidden, this, add("cleanEraserHidden"));
        connect(canvas, &RemoteScribbleArea::signalHideDrawWindow, this, add("signalHideDrawWindow"));
    }

    // Reads the committed layer, where finished lines are. A stroke still in progress has to be
    // looked for in live().
    QRgb at(int x, int y) const { return canvas->committed().pixel(x, y); }
    static bool isBlank(QRgb p) { return p == RemoteScribbleArea::BlankPixel; }
    // Ranges instead of equality let slightly blended pixels pass. A half transparent red does not
    // count, as its alpha of 128 is below the limit.
    static bool isRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 40 && qBlue(p) < 40 && qAlpha(p) > 200; }

private slots:
    void initTestCase()
    {
        QVERIFY(publicDir.isValid());
        platform::setPublicFolderOverride(publicDir.path());
    }

    void init()
    {
        // The canvas has no parent to delete it; cleanup does.
        canvas = new RemoteScribbleArea;
        canvas->resize(400, 300);
        canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(canvas));
        canvas->setDrawingEnabled(true);
        canvas->setPenColor(QColor(255, 0, 0));
        canvas->penWidth = 5;
        // Comes last so that signals caused by the set-up above stay out of the log.
        record();
    }

    void cleanup()
    {
        delete canvas;
        canvas = nullptr;
        // Takes back the screen size that cursorFollowsPenColour sets, so that it does not reach
        // the next row or test.
        setScreenSizeOverride(QSize());
    }

    void layersStartBlankAndGrow_data()
    {
        QTest::addColumn<QSize>("resizeTo");
        QTest::addColumn<QSize>("layer");
        // The layers are 128 pixels larger than the widget each way, so 400x300 starts with
        // 528x428. Each side grows by itself and does not shrink: 300x200 would need 428x328 but
        // keeps the old size, while a width of 600 gives 728 and leaves the height at 428.
        QTest::newRow("smaller keeps") << QSize(300, 200) << QSize(528, 428);
        QTest::newRow("wider grows width only") << QSize(600, 300) << QSize(728, 428);
        QTest::newRow("taller grows height only") << QSize(400, 500) << QSize(528, 628);
    }
    void layersStartBlankAndGrow()
    {
        QFETCH(QSize, resizeTo);
        QFETCH(QSize, layer);
        QCOMPARE(canvas->committed().size(), QSize(528, 428));
        QCOMPARE(at(0, 0), QRgb(RemoteScribbleArea::BlankPixel));
        // The ink is laid down before the resize, so that a layer replaced by an empty one would
        // be noticed.
        stroke(canvas, QPoint(20, 50), QPoint(200, 50));
        canvas->resize(resizeTo);
        QCOMPARE(canvas->committed().size(), layer);
        QCOMPARE(canvas->live().size(), layer);
        QCOMPARE(canvas->committed().format(), QImage::Format_ARGB32);
        QVERIFY(isRed(at(100, 50)));       // ink kept
        QVERIFY(isBlank(at(layer.width() - 1, layer.height() - 1)));
    }

    void strokeCommitsAndSignals()
    {
        // 260 pixels in 20 steps make moves of 13 pixels, well above what the move filter holds
        // back.
        stroke(canvas, QPoint(40, 100), QPoint(300, 100));
        // The whole list is compared: the bars are told to hide first, then redo is switched off
        // and undo on.
        QCOMPARE(log, QStringList({"drawEraserToolBar_hide", "drawPenStyleToolBar_hide", "CloseNextLine", "OnLastLine"}));
        QCOMPARE(canvas->lineCount(), 1);
        QVERIFY(canvas->isAllIdle());
        for (int x = 45; x <= 295; x += 25)
            QVERIFY2(isRed(at(x, 100)), qPrintable(QString::number(x)));
        // A line of width 5 at y = 100 reaches about 2.5 pixels to either side.
        QVERIFY(isBlank(at(170, 110)));   // width 5: nothing 10 px away
        QVERIFY(isBlank(at(20, 100)));    // nothing before the press
        QCOMPARE(canvas->line(0)->width, 5);
    }

    void pressAndReleaseDrawStraightPiece()
    {
        // No move comes between the two, so the line to (250, 160) can only come from the release.
        press(canvas, QPoint(50, 60));
        release(canvas, QPoint(250, 160));
        QCOMPARE(canvas->lineCount(), 1);
        const QPainterPath *path = canvas->line(0)->path.get();
        QCOMPARE(path->elementCount(), 2); // move to the press, line to the release
        QCOMPARE(QPointF(path->elementAt(1)), QPointF(250, 160));
        // (150, 110) is the midpoint between (50, 60) and (250, 160).
        QVERIFY(isRed(at(150, 110)));      // on the straight line
        QVERIFY(isBlank(at(150, 60)));
    }

    void moveFilter_data()
    {
        QTest::addColumn<QList<QPoint>>("moves");
        QTest::addColumn<QPoint>("lastPoint");
        QTest::addColumn<int>("elements");
        const QPoint p(100, 100);
        // Distance counts from the last accepted point, not from the previous event: single pixel
        // moves are held back until they are 5 away from the press at 100.
        QTest::newRow("one pixel at a time, to 104") << QList<QPoint>{{101, 100}, {102, 100}, {103, 100}, {104, 100}}
                                                     << p << 1;
        QTest::newRow("one pixel at a time, to 105")
            << QList<QPoint>{{101, 100}, {102, 100}, {103, 100}, {104, 100}, {105, 100}} << QPoint(105, 100) << 4;
        QTest::newRow("diagonal 4 stays") << QList<QPoint>{{104, 104}} << p << 1;
        QTest::newRow("vertical 5 goes") << QList<QPoint>{{100, 105}} << QPoint(100, 105) << 4;
        // The figures fit a test on the rounded midpoint: from 100 to 105 it is 102.5, rounded to
        // 103 and three away, but from 100 to 95 it is 97.5, rounded to 98 and only two away. At
        // 94 it is 97, three away again.
        QTest::newRow("backwards 5 stays: the half rounds up") << QList<QPoint>{{95, 100}} << p << 1;
        QTest::newRow("backwards 6 goes") << QList<QPoint>{{94, 100}} << QPoint(94, 100) << 4;
    }
    void moveFilter()
    {
        QFETCH(QList<QPoint>, moves);
        QFETCH(QPoint, lastPoint);
        QFETCH(int, elements);
        press(canvas, QPoint(100, 100));
        for (const QPoint &m : moves)
            moveTo(canvas, m);
        // Mouse strokes belong to the author "localhost". There is no release here, so the stroke
        // is still in progress and can be read from its author before it becomes a line.
        const AuthorStroke *s = canvas->author("localhost");
        QVERIFY(s && s->stroke.path());
        QCOMPARE(s->stroke.lastPoint(), lastPoint);
        // A quadratic piece adds three elements (control, end data) to the path.
        QCOMPARE(s->stroke.path()->elementCount(), elements);
        const QImage live = canvas->live();
        // (101, 100) is next to the press point and within reach of the 5 wide pen, so one pixel
        // serves for pieces in all the directions of the table.
        const bool drawn = qAlpha(live.pixel(101, 100)) > 1;
        QCOMPARE(drawn, elements > 1);
    }

    void eraserResetsPixelsAndUndoRestores()
    {
        stroke(canvas, QPoint(40, 100), QPoint(360, 100));
        canvas->SetCanEraserByMouse(true);
        // Drops what the red stroke and the switch to the eraser have logged.
        log.clear();
        stroke(canvas, QPoint(200, 40), QPoint(200, 160));
        QVERIFY(isBlank(at(200, 100)));
        // Half of 30 is 15, so 12 pixels off the centre is still erased.
        QVERIFY(isBlank(at(212, 100))); // 30 wide: 12 px off the centre line
        QVERIFY(isRed(at(100, 100)));
        // An eraser stroke is kept as a line of its own, which is why undo and redo can treat it
        // like ink.
        QCOMPARE(canvas->lineCount(), 2);
        QCOMPARE(canvas->line(1)->width, 30);
        QCOMPARE(canvas->line(1)->color, RemoteScribbleArea::eraserColor());
        QCOMPARE(log, QStringList({"CloseNextLine", "OnLastLine"})); // the eraser hides no bar
        canvas->deleteLastLine();
        QVERIFY(isRed(at(200, 100)));
        canvas->AddNextLine();
        QVERIFY(isBlank(at(200, 100)));
        // Undoing and redoing both lines checks that the replay keeps their order, with the eraser
        // after the ink it removes.
        canvas->deleteLastLine();
        canvas->deleteLastLine();
        canvas->AddNextLine();
        canvas->AddNextLine();
        QVERIFY(isBlank(at(200, 100))); // re-stroked with width 30, Source
        QVERIFY(isBlank(at(212, 100)));
        QVERIFY(isRed(at(100, 100)));
    }

    void undoRedo_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("redOnTop");
        QTest::addColumn<bool>("blue");
        QTest::addColumn<QStringList>("lastSignals");
        // The last two signals of a step give the state of the buttons: OnNextLine or
        // CloseNextLine for redo, then OnLastLine or CloseLastLine for undo. With two lines drawn,
        // one undo leaves both possible and a second leaves redo alone.
        QTest::newRow("undo") << QStringList{"undo"} << true << false << QStringList{"OnNextLine", "OnLastLine"};
        QTest::newRow("undo twice") << QStringList{"undo", "undo"} << false << false
                                    << QStringList{"OnNextLine", "CloseLastLine"};
        QTest::newRow("undo on empty") << QStringList{"undo", "undo", "undo"} << false << false
                                       << QStringList{"OnNextLine", "CloseLastLine"};
        QTest::newRow("undo redo") << QStringList{"undo", "redo"} << true << true
                                   << QStringList{"CloseNextLine", "OnLastLine"};
        // A redo that changes nothing still sends both signals.
        QTest::newRow("redo with nothing") << QStringList{"redo"} << true << true
                                           << QStringList{"CloseNextLine", "OnLastLine"};
        // The new stroke is blue too but runs at y = 250, while the blue column looks at y = 200,
        // where the undone line stays gone.
        QTest::newRow("new stroke drops redo") << QStringList{"undo", "stroke", "redo"} << true << false
                                               << QStringList{"CloseNextLine", "OnLastLine"};
    }
    void undoRedo()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, redOnTop);
        QFETCH(bool, blue);
        QFETCH(QStringList, lastSignals);
        stroke(canvas, QPoint(40, 100), QPoint(360, 100));
        canvas->setPenColor(QColor(25, 68, 205));
        stroke(canvas, QPoint(40, 200), QPoint(360, 200));
        for (const QString &step : steps) {
            // Cleared before each step, so that the signals compared below belong to the last one.
            log.clear();
            if (step == "undo")
                canvas->deleteLastLine();
            else if (step == "redo")
                canvas->AddNextLine();
            else
                stroke(canvas, QPoint(40, 250), QPoint(360, 250));
        }
        QCOMPARE(isRed(at(200, 100)), redOnTop);
        QCOMPARE(qBlue(at(200, 200)) > 150 && qAlpha(at(200, 200)) > 200, blue);
        QCOMPARE(log.mid(log.size() - 2), lastSignals);
    }

    // Intended: redrawing after an undo gives the same picture as drawing did. Pen
    // lines drawn after an eraser line still blend over the lines below; the eraser
    // line's replacing composition is not carried on to them, which would wipe what
    // lies beneath a translucent pen.
    void intendedUndoAfterEraserKeepsPensBlending()
    {
        canvas->setPenColor(QColor(255, 0, 0, 128));
        stroke(canvas, QPoint(40, 100), QPoint(360, 100));
        canvas->SetCanEraserByMouse(true);
        // The eraser crosses the red line at x = 300, away from the crossing examined at x = 150.
        // What matters is that an eraser line comes before the blue ones in the replay.
        stroke(canvas, QPoint(300, 40), QPoint(300, 160));
        canvas->SetCanEraserByMouse(false);
        canvas->setPenColor(QColor(25, 68, 205, 128));
        stroke(canvas, QPoint(150, 40), QPoint(150, 160));
        // A line far from the crossing, there to be undone: its removal forces a redraw but should
        // leave the crossing's colour as it was.
        stroke(canvas, QPoint(40, 250), QPoint(360, 250));
        const QRgb crossing = at(150, 100);
        QVERIFY(qRed(crossing) > 60 && qBlue(crossing) > 60); // both inks show
        canvas->deleteLastLine();
        const QRgb redrawn = at(150, 100);
        // Two levels per channel are allowed for rounding when the translucent inks are blended
        // again.
        QVERIFY2(qAbs(qRed(redrawn) - qRed(crossing)) <= 2 && qAbs(qBlue(redrawn) - qBlue(crossing)) <= 2
                     && qAbs(qAlpha(redrawn) - qAlpha(crossing)) <= 2,
                 qPrintable(QString("%1 vs %2").arg(redrawn, 8, 16).arg(crossing, 8, 16)));
    }

    void clearResetsEverything()
    {
        stroke(canvas, QPoint(40, 100), QPoint(360, 100));
        canvas->deleteLastLine();
        stroke(canvas, QPoint(40, 150), QPoint(360, 150));
        // Clearing starts in eraser mode, so that its return to the pen can be seen.
        canvas->SetCanEraserByMouse(true);
        QVERIFY(canvas->isEraserMode());
        log.clear();
        canvas->clearImage();
        // The eraser panel goes first, then both history buttons are switched off, and the cursor
        // changes last.
        QCOMPARE(log, QStringList({"cleanEraserHidden", "CloseNextLine", "CloseLastLine", "signalCursor(false)"}));
        QVERIFY(!canvas->isEraserMode());
        QCOMPARE(canvas->lineCount(), 0);
        QCOMPARE(canvas->undoneCount(), 0);
        QVERIFY(isBlank(at(200, 150)));
        // The live layer is checked as well, since ink left there would not show up in the
        // committed one.
        QVERIFY(isBlank(canvas->live().pixel(200, 150)));
    }

    void releaseWhilePassiveClosesOverlay()
    {
        stroke(canvas, QPoint(40, 100), QPoint(360, 100));
        canvas->setDrawingEnabled(false);
        // Hidden beforehand, so that a visible ball at the end is the work of the release.
        DrawSuspendBall::instance()->hide();
        log.clear();
        // A release of the right button, with no press before it, is enough to close the passive
        // overlay.
        release(canvas, QPoint(10, 10), Qt::RightButton);
        QVERIFY(log.contains("signalHideDrawWindow"));
        // The lines must be gone before the overlay hides, or old ink could be seen when it opens
        // again.
        QVERIFY(log.indexOf("CloseLastLine") < log.indexOf("signalHideDrawWindow"));
        QVERIFY(isBlank(at(200, 100)));
        QCOMPARE(canvas->lineCount(), 0);
        QVERIFY(DrawSuspendBall::instance()->isVisible());
        // The ball is a singleton that outlives the canvas, so the test puts it away itself.
        DrawSuspendBall::instance()->hide();
    }

    void otherButtonsDoNotDraw()
    {
        press(canvas, QPoint(40, 100), Qt::RightButton);
        // The right button is passed as held, so these are real drags and not mere hovering.
        moveTo(canvas, QPoint(200, 100), Qt::RightButton);
        release(canvas, QPoint(200, 100), Qt::RightButton);
        QCOMPARE(canvas->lineCount(), 0);
        QVERIFY(log.isEmpty());
    }

    void eventsOfUnknownAuthorsAreIgnored()
    {
        // This author has not been given a pen yet, so a move, a release and a type used nowhere
        // else here must all leave no line. Below, type 0 begins a stroke, 2 continues it and 1
        // ends it.
        canvas->drawEvent(DrawEvent{2, QPoint(50, 50)}, "10.0.0.9");
        canvas->drawEvent(DrawEvent{1, QPoint(60, 60)}, "10.0.0.9");
        canvas->drawEvent(DrawEvent{9, QPoint(60, 60)}, "10.0.0.9");
        QCOMPARE(canvas->lineCount(), 0);
        // Gives the author its own colour and width; from here on the same kind of events draw a
        // line.
        canvas->DrawPrepare(DrawPen{QColor(16, 183, 41), 8}, "10.0.0.9");
        canvas->drawEvent(DrawEvent{0, QPoint(50, 50)}, "10.0.0.9");
        canvas->drawEvent(DrawEvent{2, QPoint(150, 50)}, "10.0.0.9");
        canvas->drawEvent(DrawEvent{1, QPoint(250, 50)}, "10.0.0.9");
        QCOMPARE(canvas->lineCount(), 1);
        QCOMPARE(canvas->line(0)->width, 8);
        // The line is 8 wide and passes through (150, 50), so this pixel carries the author's
        // green.
        QCOMPARE(qGreen(at(150, 50)) > 150, true);
    }

    void cursorFollowsPenColour_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("side");
        QTest::addColumn<QPoint>("hotSpot");
        QTest::newRow("red 1920") << QSize(1920, 1080) << QColor(255, 0, 0) << ":/res/icon_slices/cursor/red.png" << 32
                                  << QPoint(5, 25);
        // The cursor picture is chosen without regard to alpha: an alpha of 90 still gives the red
        // one.
        QTest::newRow("translucent red keeps red") << QSize(1920, 1080) << QColor(255, 0, 0, 90)
                                                   << ":/res/icon_slices/cursor/red.png" << 32 << QPoint(5, 25);
        // Sizes are scaled by 2560 / 1920 and cut to whole pixels: 32 becomes 42.67 and then 42,
        // the hot spot (5, 25) becomes (6.67, 33.3) and then (6, 33).
        QTest::newRow("light blue 2560") << QSize(2560, 1440) << QColor(1, 197, 213)
                                         << ":/res/icon_slices/cursor/light blue.png" << 42 << QPoint(6, 33);
    }
    void cursorFollowsPenColour()
    {
        QFETCH(QSize, screen);
        QFETCH(QColor, colour);
        QFETCH(QString, picture);
        QFETCH(int, side);
        QFETCH(QPoint, hotSpot);
        // Must come before setPenColor, which is the call that gives the canvas its cursor for
        // this screen size.
        setScreenSizeOverride(screen);
        canvas->setPenColor(colour);
        const QCursor c = canvas->cursor();
        QCOMPARE(c.pixmap().size(), QSize(side, side));
        QCOMPARE(c.hotSpot(), hotSpot);
        const QImage expected = QPixmap(picture).scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation).toImage();
        // Converted to one format first, since images stored in different formats need not compare
        // equal even if they look the same.
        QCOMPARE(c.pixmap().toImage().convertToFormat(expected.format()), expected);
        canvas->SetCanEraserByMouse(true);
        // The eraser cursor is 40 wide at 1920 with its hot spot at (20, 30). At 2560 the integer
        // division gives 53 and (26, 40).
        QCOMPARE(canvas->cursor().hotSpot(), QPoint(screen.width() * 20 / 1920, screen.width() * 30 / 1920));
        QCOMPARE(canvas->cursor().pixmap().width(), screen.width() * 40 / 1920);
    }
};

QTEST_MAIN(TstAnnotationCanvas)
#include "tst_annotation_canvas.moc"
