// The prompts driven through their widgets: results, signals, English texts,
// the timers through the manual clock, and the size rule at two screen sizes.
#include "pages/dialogchangename.h"
#include "pages/dialogpublic.h"
#include "pages/dialogreconnect.h"
#include "pages/dialogsavefile.h"
#include "pages/prompttimer.h"
#include "pages/widget_voice.h"
#include "shell/sendersettings.h"
#include "widgets/screenmetrics.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <QTimer>
#include <QTranslator>

// Builds the prompts, clicks their buttons by object name and checks the result codes, signals and
// texts that come out. initTestCase runs first and sets up what the tests share: a temporary home,
// the English translator, manual prompt timers and a 1920x1080 screen. A prompt opened with show()
// is clicked directly, while one run with exec() gets its click or clock step from a zero-delay
// timer, since exec() blocks. The screen override and the file chooser are process-wide, so the
// tests that change them put them back.
class TestDialogs : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    // Installing a translator does not pass ownership to the application, so it is a member and
    // lives as long as the tests.
    QTranslator m_tr;

private slots:
    // QTest calls this once, before the first test. A failed check here, such as a language file
    // that does not load, keeps the tests from running, since they compare English texts.
    void initTestCase()
    {
        // The environment and test mode are set before any prompt is built, to keep lookups of
        // config and data folders away from the user's own.
        qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_home.path().toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_tr.load(QStringLiteral(":/lang/en.qm")));
        qApp->installTranslator(&m_tr);
        // From here prompt timers move only when advance() is called, so limits of 100 ms and
        // 10000 ms can be checked to the millisecond without waiting.
        PromptTimer::setManual(true);
        // A fixed size gives the prompts the same dimensions on whatever display runs the tests.
        setScreenSizeOverride(QSize(1920, 1080));
    }

    // Takes one prompt through a refused and an accepted name, then cancels a second one. The
    // stored name is read back through readClientName(), which shows that OK saves it and Cancel
    // leaves it alone.
    void changeName()
    {
        DialogChangeName d;
        QSignalSpy changed(&d, &DialogChangeName::signalNameChange);
        auto *edit = d.findChild<QLineEdit *>(QStringLiteral("lineEdit"));
        auto *empty = d.findChild<QLabel *>(QStringLiteral("label_empty"));
        QVERIFY(edit && empty);
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("label_tip"))->text(),
                 QStringLiteral("Your name will be shown on receiver"));
        d.show();
        // Three spaces count as an empty name: the warning label appears, the prompt stays open
        // and no signal goes out.
        edit->setText(QStringLiteral("   "));
        QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("btn_ok")), Qt::LeftButton);
        QVERIFY(empty->isVisible());
        QVERIFY(d.isVisible());
        QCOMPARE(changed.count(), 0);
        // The same prompt must still accept a name after the refusal. The outer spaces are trimmed
        // and the inner ones kept, so "  Lab PC 7 " is stored as "Lab PC 7".
        edit->setText(QStringLiteral("  Lab PC 7 "));
        QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("btn_ok")), Qt::LeftButton);
        QCOMPARE(d.result(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(readClientName(), QStringLiteral("Lab PC 7"));

        DialogChangeName again;
        again.show();
        QTest::mouseClick(again.findChild<QPushButton *>(QStringLiteral("btn_cancel")), Qt::LeftButton);
        QCOMPARE(again.result(), 0);
        QCOMPARE(readClientName(), QStringLiteral("Lab PC 7"));
    }

    // Each row names the button to click, the result code and the one signal expected. Page 0 is
    // the invitation and page 1 the outgoing request.
    void publicPrompt_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("signal");
        QTest::newRow("accept") << 0 << "btn_ok" << 1 << "allow";
        QTest::newRow("deny") << 0 << "btn_cancel" << 0 << "deny";
        QTest::newRow("cancel request") << 1 << "btn_cancel_request" << 0 << "cancel";
    }
    // All three signals are spied on in every row, so a button that also fires a neighbour's
    // signal fails the test.
    void publicPrompt()
    {
        QFETCH(int, page);
        QFETCH(QString, button);
        QFETCH(int, result);
        QFETCH(QString, signal);
        DialogPublic d;
        QSignalSpy allow(&d, &DialogPublic::allowInviteCastSignal);
        QSignalSpy deny(&d, &DialogPublic::denyInviteCastSignal);
        QSignalSpy cancel(&d, &DialogPublic::cancelRequestSignal);
        // The name carries markup on purpose: it must appear letter for letter, not as bold text.
        const QString name = QStringLiteral("<b>Room</b>");
        if (page == 0)
            d.showInvite(QString(), name);
        else
            d.showRequest(QString(), name);
        auto *label = d.findChild<QLabel *>(page == 0 ? "label_msg" : "label_request_msg");
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), name);
        // The lookup finds btn_ok even while the request page is on show, so this translation
        // check holds for every row.
        QCOMPARE(d.findChild<QPushButton *>("btn_ok")->text(), QStringLiteral("Accept"));
        QTest::mouseClick(d.findChild<QPushButton *>(button), Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), result);
        // Exactly one of the three counts is 1. For "deny" they must be 0, 1 and 0.
        QCOMPARE(allow.count(), signal == "allow" ? 1 : 0);
        QCOMPARE(deny.count(), signal == "deny" ? 1 : 0);
        QCOMPARE(cancel.count(), signal == "cancel" ? 1 : 0);
    }

    // OK on a message closes the prompt 100 ms later instead of at once. The test checks both
    // sides of that limit, then that a new message cancels a close still pending.
    void publicDeferredClose()
    {
        DialogPublic d;
        d.showMessage(QString(), QStringLiteral("first"));
        QTest::mouseClick(d.findChild<QPushButton *>("btn_OK_msg"), Qt::LeftButton);
        QVERIFY(d.closeTimer()->isActive());
        // 99 ms leaves the prompt open and one more millisecond, 100 in all, closes it with result
        // 1.
        PromptTimer::advance(99);
        QVERIFY(d.isVisible());
        PromptTimer::advance(1);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), 1);

        // OK on one message, then the next message within the 100 ms.
        d.showMessage(QString(), QStringLiteral("second"));
        QTest::mouseClick(d.findChild<QPushButton *>("btn_OK_msg"), Qt::LeftButton);
        // 50 of the 100 ms have passed when the third message arrives. Without a cancelled timer,
        // the 500 ms that follow would close the prompt on a message nobody has read.
        PromptTimer::advance(50);
        d.showMessage(QString(), QStringLiteral("third"));
        PromptTimer::advance(500);
        QVERIFY(d.isVisible());
        QCOMPARE(d.findChild<QLabel *>("label_msg_msg")->text(), QStringLiteral("third"));
    }

    // Covers both ways a reconnect ends: running out of attempts, which sends no cancel signal,
    // and the user's click, which sends one.
    void reconnectAttempts()
    {
        DialogReconnect d;
        QSignalSpy cancelled(&d, &DialogReconnect::reconnectCancelSignal);
        d.setReconnecting(true);
        auto *label = d.findChild<QLabel *>("label_request_msg");
        // Attempts count from 1, and each call must leave the prompt visible with its own number
        // in the text, up to "10 (Total : 10)".
        for (int i = 1; i <= 10; ++i) {
            d.nextAttempt();
            QVERIFY(d.isVisible());
            QCOMPARE(d.attemptCount(), i);
            QCOMPARE(label->text(), QStringLiteral("Network error! Reconnecting: %1 (Total : 10)").arg(i));
        }
        // The eleventh call is past the limit: it hides the prompt, ends the reconnecting state
        // and sets the count back to 0 for the next round.
        d.nextAttempt();
        QVERIFY(!d.isVisible());
        QVERIFY(!d.isReconnecting());
        QCOMPARE(d.attemptCount(), 0);
        QCOMPARE(cancelled.count(), 0);

        // The same object must be usable again after giving up.
        d.setReconnecting(true);
        d.nextAttempt();
        QTest::mouseClick(d.findChild<QPushButton *>("btn_cancel_request"), Qt::LeftButton);
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(!d.isReconnecting());
        QVERIFY(!d.isVisible());
    }

    // A receiver's name in the prompt's messages: whole when it fits one line of
    // the message, elided to that line when not, whichever page was on show.
    // The volume pop-up's handle lies wholly inside its slider, and the slider
    // inside the pop-up, at each end and in the middle, at the design size and
    // scaled: no part of the handle is cut off.
    void voiceHandleInside_data()
    {
        QTest::addColumn<float>("scale");
        QTest::newRow("design size") << 1.0f;
        QTest::newRow("main window at 2880") << float(1267 / 860.0); // its scale there
        QTest::newRow("2x") << 2.0f;
    }
    // Checks two nested rectangles: the slider within the pop-up, then the handle within the
    // slider at each volume. The handle is not a widget, so its place has to be asked of the
    // style.
    void voiceHandleInside()
    {
        QFETCH(float, scale);
        widget_voice popup;
        popup.setScaleFactor(scale);
        popup.show();
        // Geometry is read only once the window is exposed, when the layout has placed the slider.
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        auto *slider = popup.findChild<QSlider *>(QStringLiteral("slider_voice"));
        QVERIFY(slider);
        // The slider's position is relative to its parent, so its corner is mapped to the pop-up's
        // coordinates before the two are compared.
        const QRect inPopup(slider->mapTo(&popup, QPoint(0, 0)), slider->size());
        QVERIFY(popup.rect().contains(inPopup));
        for (int value : {0, 50, 100}) {
            popup.setVolume(value);
            // QSlider's own method for filling this option is protected, so the fields are set by
            // hand. initFrom() covers only the general widget state; without range and position
            // the style would not compute the handle for this value.
            QStyleOptionSlider opt;
            opt.initFrom(slider);
            opt.orientation = Qt::Vertical;
            opt.upsideDown = !slider->invertedAppearance(); // as a vertical QSlider paints
            opt.minimum = slider->minimum();
            opt.maximum = slider->maximum();
            opt.sliderPosition = slider->sliderPosition();
            opt.sliderValue = slider->value();
            // The slider is passed as the widget so that style rules set on it count. The
            // rectangle comes back in slider coordinates and can be compared with rect() directly.
            const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
            QVERIFY2(slider->rect().contains(handle),
                     qPrintable(QStringLiteral("value %1: handle %2,%3 %4x%5 in a slider of %6x%7")
                                    .arg(value).arg(handle.x()).arg(handle.y()).arg(handle.width())
                                    .arg(handle.height()).arg(slider->width()).arg(slider->height())));
        }
    }

    // The long name has 128 characters, 13 of marked-up text and 23 times 5 of "Room ", too many
    // for one line. The rows with an earlier page make sure the fit does not depend on which page
    // was last shown.
    void publicPromptFitsNames_data()
    {
        QTest::addColumn<int>("shownBefore"); // -1: none, else the page shown and closed first
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("elided");
        const QString longName = QStringLiteral("<b>Board</b> ") + QStringLiteral("Room ").repeated(23);
        QTest::newRow("fresh prompt, short name") << -1 << QStringLiteral("Meeting room 3") << false;
        QTest::newRow("fresh prompt, long name") << -1 << longName << true;
        QTest::newRow("after a message, long name") << 2 << longName << true;
        QTest::newRow("after an invitation, short name") << 0 << QStringLiteral("Meeting room 3") << false;
    }
    // fitName() is called while the prompt is hidden, and its answer is then measured against the
    // real label once the invitation is on screen.
    void publicPromptFitsNames()
    {
        QFETCH(int, shownBefore);
        QFETCH(QString, name);
        QFETCH(bool, elided);
        DialogPublic d;
        if (shownBefore == 0)
            d.showInvite(QString(), QStringLiteral("x"));
        else if (shownBefore == 2)
            d.showMessage(QString(), QStringLiteral("x"));
        d.hide();
        // Taken before the name is set, so that a prompt stretched by a long text is caught below.
        const int width = d.width();
        const QString fitted = d.fitName(name);
        // A short name must come back unchanged; a long one must differ.
        QCOMPARE(fitted != name, elided);
        d.showInvite(QString(), fitted);
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        auto *label = d.findChild<QLabel *>("label_msg");
        // Measured in the label's own font against the space inside its margins, so text that fits
        // here is not cut off.
        QVERIFY(QFontMetrics(label->font()).horizontalAdvance(fitted) <= label->contentsRect().width());
        QCOMPARE(d.width(), width);
        d.reject();
    }

    // A receiver's long names are elided to one line of the file prompt (the file
    // name in the middle, so its type stays in view) and stay text; the prompt
    // keeps its width.
    void saveFileElidesLongNames_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("host");
        const QString longName = QStringLiteral("<b>Hall</b> ").repeated(11);
        const QString longFile = QStringLiteral("report-") + QString(100, QLatin1Char('x')) + QStringLiteral(".pdf");
        QTest::newRow("long receiver name") << longName << QStringLiteral("a.pdf") << QString();
        QTest::newRow("long file name") << QStringLiteral("Hall") << longFile << QString();
        QTest::newRow("long host") << QStringLiteral("Hall") << QStringLiteral("a.pdf") << QString(120, QLatin1Char('h'));
    }
    void saveFileElidesLongNames()
    {
        QFETCH(QString, server);
        QFETCH(QString, file);
        QFETCH(QString, host);
        DialogSaveFile d;
        const int width = d.width();
        d.showMessage(server, file, host);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // A label's new text changes the layout through a posted event. Delivering it now lets any
        // widening happen before the width is compared.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(d.width(), width);
        // The label holds HTML with escaped names. Passing it through a document gives the text as
        // the user reads it, so the checks below see "<b>" and not its escapes.
        QTextDocument shown;
        shown.setHtml(d.findChild<QLabel *>("label_msg")->text());
        const QString text = shown.toPlainText();
        // U+2026 is the ellipsis character that marks an elided part.
        QVERIFY2(text.contains(QChar(0x2026)), qPrintable(text));
        // Only parts of 100 characters or more must be missing in full. The size test also passes
        // the empty host, which any text would contain.
        for (const QString &part : {server, file, host})
            QVERIFY2(part.size() < 100 || !text.contains(part), qPrintable(text));
        QVERIFY(text.contains(server.left(4))); // markup stays text
        if (file.size() > 100)
            QVERIFY2(text.contains(QStringLiteral(".pdf")), qPrintable(text));
        d.reject();
    }

    // Checks that names are escaped in the prompt's HTML, then that the prompt closes with
    // NoAnswer after 10000 ms of prompt time.
    void saveFileTimesOut()
    {
        DialogSaveFile d;
        d.showMessage(QStringLiteral("Hall <i>"), QStringLiteral("a&b.pdf"));
        const QString text = d.findChild<QLabel *>("label_msg")->text();
        QVERIFY(text.contains(QStringLiteral("Hall &lt;i&gt;")));
        QVERIFY(text.contains(QStringLiteral("a&amp;b.pdf")));
        QVERIFY(text.startsWith(QStringLiteral("The receiver ")));
        int result = -1;
        // Runs once exec() has started its event loop. At 9999 ms the prompt is still open; the
        // last millisecond ends it and lets exec() return.
        QTimer::singleShot(0, [&] {
            PromptTimer::advance(9999);
            QVERIFY(d.isVisible());
            PromptTimer::advance(1);
        });
        result = d.exec();
        QCOMPARE(result, int(DialogSaveFile::NoAnswer));
    }

    // An empty path is what a cancelled file chooser returns, and it must give result 0.
    void saveFileChooser_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("result");
        QTest::newRow("saved") << "/tmp/x/report.pdf" << 1;
        QTest::newRow("chooser cancelled") << "" << 0;
    }
    void saveFileChooser()
    {
        QFETCH(QString, chosen);
        QFETCH(int, result);
        QString start;
        DialogSaveFile::setFileChooser([&](const QString &, const QString &s, const QString &) {
            start = s;
            return chosen;
        });
        DialogSaveFile d;
        // The offered name tries to climb out of the folder. Only "report.pdf" may reach the
        // chooser, placed in the download folder.
        d.showMessage(QStringLiteral("Hall"), QStringLiteral("../../etc/report.pdf"));
        QTimer::singleShot(0, [&] { QTest::mouseClick(d.findChild<QPushButton *>("btn_save"), Qt::LeftButton); });
        QCOMPARE(d.exec(), result);
        // The chooser outlives the prompt and refers to local variables of this test, so it is
        // removed before they go out of scope.
        DialogSaveFile::setFileChooser({});
        QCOMPARE(start, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                            + QStringLiteral("/report.pdf"));
        QCOMPARE(d.savePath(), chosen);
    }

    // Both slash styles count as separators whatever the platform, ".." leaves nothing, and
    // control characters are dropped rather than replaced.
    void safeName_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "notes.txt" << "notes.txt";
        QTest::newRow("unix path") << "/etc/passwd" << "passwd";
        QTest::newRow("windows path") << "C:\\Users\\a\\x.doc" << "x.doc";
        QTest::newRow("parent") << ".." << "";
        QTest::newRow("control") << QString("a\nb\x01.txt") << "ab.txt";
    }
    void safeName()
    {
        QFETCH(QString, offered);
        QFETCH(QString, expected);
        QCOMPARE(DialogSaveFile::safeFileName(offered), expected);
    }

    void scaling_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("reconnect");
        // At 1920 the base sizes win: 420 + 20 = 440 wide. At 2880 the factor wins: 627 + 20 =
        // 647, a little under the 630 + 20 that plain scaling by 1.5 would give.
        QTest::addColumn<QSize>("save");
        // content = trunc(max(long side x factor, base)), plus the 20-pixel shadow band
        QTest::newRow("1920") << QSize(1920, 1080) << QSize(440, 280) << QSize(360, 254);
        QTest::newRow("2880") << QSize(2880, 1620) << QSize(647, 408) << QSize(529, 370);
    }
    // The prompts are built while the override is in force, and the usual size is restored before
    // the first comparison, because a failed QCOMPARE leaves the function at once.
    void scaling()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, reconnect);
        QFETCH(QSize, save);
        setScreenSizeOverride(screen);
        DialogReconnect r;
        DialogSaveFile s;
        setScreenSizeOverride(QSize(1920, 1080));
        QCOMPARE(r.size(), reconnect);
        QCOMPARE(s.size(), save);
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
