// The prompts driven through their widgets: results, signals, English texts,
// the timers through the manual clock, and the size rule at two screen sizes.
#include "pages/dialogabout.h"
#include "pages/dialogchangename.h"
#include "pages/dialogcheckport.h"
#include "pages/dialoggetshorcut.h"
#include "pages/dialoginstalldriver.h"
#include "pages/dialogloading.h"
#include "pages/dialogpassword.h"
#include "pages/dialogpublic.h"
#include "pages/dialogreconnect.h"
#include "pages/dialogsavefile.h"
#include "pages/dialogshortcut.h"
#include "pages/widget_voice.h"
#include "shell/prompttimer.h"
#include "shell/sendersettings.h"
#include "support/testhome.h"
#include "widgets/screenmetrics.h"

#include <QApplication>
#include <QStackedWidget>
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

#include <cmath>
#include <functional>
#include <memory>

namespace {
using Factory = std::function<QDialog *()>;

// Every dialog class, built the way its owner builds it.
QList<QPair<const char *, Factory>> allDialogs()
{
    // The position in this list is the index that buttonRoles_data() and margins_data() refer to,
    // and the frames table in margins_data() runs parallel to it. Inserting or moving an entry
    // means changing both. A factory hands out a bare pointer without a parent, so the caller owns
    // the dialog; the tests here put it in a unique_ptr.
    return {
        {"password", [] { return new DialogPassword; }},
        {"changename", [] { return new DialogChangeName; }},
        {"about", [] { return new DialogAbout; }},
        {"public", [] { return new DialogPublic; }},
        {"reconnect", [] { return new DialogReconnect; }},
        {"loading", [] { return new DialogLoading; }},
        {"checkport", [] { return new DialogCheckPort; }},
        {"savefile", [] { return new DialogSaveFile; }},
        {"installdriver", [] { return new DialogInstallDriver; }},
        {"shortcut", [] { return new DialogShortcut; }},
        {"getshortcut", [] { return new DialogGetShorCut; }},
    };
}

// The mean colour of a widget as drawn.
QColor meanColour(QWidget *w)
{
    // The fixed 32-bit format makes the pixel values independent of what the platform's grab
    // returns.
    const QImage img = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Sums are 64-bit so that a large widget on a scaled screen cannot overflow them.
    qint64 r = 0, g = 0, b = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    // An empty grab has no pixels; dividing by 1 then yields black instead of a division by zero.
    const qint64 n = qMax(1, img.width() * img.height());
    return QColor(int(r / n), int(g / n), int(b / n));
}

// Sum of the three channel differences, from 0 for equal colours to 765 for black against white;
// alpha is left out. For example (200, 200, 200) and (160, 160, 160) are 40 + 40 + 40 = 120 apart.
int distance(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// Where a label's text is drawn, in the dialog's coordinates: its lines as the
// label lays them out (wrapped at its width when it wraps), placed by its alignment.
QRect drawnText(QLabel *label, QWidget *dialog)
{
    // The label itself reports no rectangle for its text, so the text is laid out again in a
    // document with the label's font, and the result is placed inside the contents box. The
    // returned height is that of the whole box, so the left and right edges are the meaningful
    // ones.
    const QRect box = label->contentsRect();
    QTextDocument doc;
    // A text document has a margin of its own by default, which would make the text look wider
    // than the label draws it.
    doc.setDocumentMargin(0);
    doc.setDefaultFont(label->font());
    // Follows the label's own choice between rich and plain text; counting tags as characters
    // would give a wrong width.
    if (Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText)
        doc.setHtml(label->text());
    else
        doc.setPlainText(label->text());
    // The wrap width has to be set before idealWidth() is read, because that value describes the
    // lines as currently laid out.
    if (label->wordWrap())
        doc.setTextWidth(box.width());
    // Rounded up so that a fraction of a pixel still counts, and capped at the box. With a box 300
    // wide and centred text 180 wide, the left edge moves in by (300 - 180) / 2 = 60.
    const int width = qMin(box.width(), int(std::ceil(doc.idealWidth())));
    int left = box.left();
    if (label->alignment() & Qt::AlignHCenter)
        left += (box.width() - width) / 2;
    else if (label->alignment() & Qt::AlignRight)
        left += box.width() - width;
    return QRect(label->mapTo(dialog, QPoint(left, box.top())), QSize(width, box.height()));
}

// Shows the stacked page that holds the widget, so that it is laid out.
void showPageOf(QWidget *w)
{
    // Climbs from the widget to the window. A stack accepts only its direct children as pages, so
    // the test is whether the parent of the current step is a stack. The climb goes on after a
    // match, which handles a stack nested inside another.
    for (QWidget *p = w; p && p->parentWidget(); p = p->parentWidget())
        if (auto *stack = qobject_cast<QStackedWidget *>(p->parentWidget()))
            stack->setCurrentWidget(p);
}
} // namespace

// The tests share process-wide state set up once in initTestCase(): the home, the English
// translator, the manual prompt clock and a 1920x1080 screen. Dialogs are built fresh inside each
// test, found through their object names and driven by clicks. A test that changes the screen size
// puts it back straight after building its dialogs, since later tests count on the usual size.
class TestDialogs : public QObject
{
    Q_OBJECT
    TestHome m_home;
    // A member because the application stores just the pointer on installation; the translator has
    // to live as long as the tests run.
    QTranslator m_tr;

private slots:
    void initTestCase()
    {
        // If any check in this function fails, QtTest skips the test functions, so none of them
        // runs with half of the setup.
        QVERIFY(m_home.keepHome().config(QStringLiteral(".")).data(QStringLiteral(".")).install());
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_tr.load(QStringLiteral(":/lang/en.qm")));
        // Has to happen before the first dialog is built, since the tests compare literal English
        // texts.
        qApp->installTranslator(&m_tr);
        // From here on prompt timers move when a test calls advance(), so timeouts are checked to
        // the millisecond without real waiting.
        PromptTimer::setManual(true);
        setScreenSizeOverride(QSize(1920, 1080));
    }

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
        // A name made of blanks counts as empty: OK then shows the hint, leaves the prompt open
        // and sends no signal.
        edit->setText(QStringLiteral("   "));
        QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("btn_ok")), Qt::LeftButton);
        QVERIFY(empty->isVisible());
        QVERIFY(d.isVisible());
        QCOMPARE(changed.count(), 0);
        // Blanks around the name are dropped before it is stored, while those inside it stay: "
        // Lab PC 7 " is read back as "Lab PC 7".
        edit->setText(QStringLiteral("  Lab PC 7 "));
        QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("btn_ok")), Qt::LeftButton);
        QCOMPARE(d.result(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(readClientName(), QStringLiteral("Lab PC 7"));

        // Uses a second dialog, because the first has already finished with result 1. Cancel must
        // leave the name stored by the first one in place.
        DialogChangeName again;
        again.show();
        QTest::mouseClick(again.findChild<QPushButton *>(QStringLiteral("btn_cancel")), Qt::LeftButton);
        QCOMPARE(again.result(), 0);
        QCOMPARE(readClientName(), QStringLiteral("Lab PC 7"));
    }

    void publicPrompt_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("signal");
        // The signal column names the one signal the click may send; the test expects a count of 0
        // from the other two.
        QTest::newRow("accept") << 0 << "btn_ok" << 1 << "allow";
        QTest::newRow("deny") << 0 << "btn_cancel" << 0 << "deny";
        QTest::newRow("cancel request") << 1 << "btn_cancel_request" << 0 << "cancel";
    }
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
        // A name with tags shows whether the label treats it as text: the tags must come back
        // unchanged and the format must be plain.
        const QString name = QStringLiteral("<b>Room</b>");
        if (page == 0)
            d.showInvite(QString(), name);
        else
            d.showRequest(QString(), name);
        // The invitation and the request are separate pages with their own message labels, so the
        // page decides which label is read.
        auto *label = d.findChild<QLabel *>(page == 0 ? "label_msg" : "label_request_msg");
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), name);
        QCOMPARE(d.findChild<QPushButton *>("btn_ok")->text(), QStringLiteral("Accept"));
        QTest::mouseClick(d.findChild<QPushButton *>(button), Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), result);
        // Counting the three signals together catches a button that sends a second signal besides
        // its own.
        QCOMPARE(allow.count(), signal == "allow" ? 1 : 0);
        QCOMPARE(deny.count(), signal == "deny" ? 1 : 0);
        QCOMPARE(cancel.count(), signal == "cancel" ? 1 : 0);
    }

    void publicDeferredClose()
    {
        DialogPublic d;
        d.showMessage(QString(), QStringLiteral("first"));
        // OK does not close the prompt at once but starts a 100 ms timer. At 99 ms the prompt is
        // still up, and the next millisecond closes it with result 1.
        QTest::mouseClick(d.findChild<QPushButton *>("btn_OK_msg"), Qt::LeftButton);
        QVERIFY(d.closeTimer()->isActive());
        PromptTimer::advance(99);
        QVERIFY(d.isVisible());
        PromptTimer::advance(1);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), 1);

        // OK on one message, then the next message within the 100 ms.
        d.showMessage(QString(), QStringLiteral("second"));
        QTest::mouseClick(d.findChild<QPushButton *>("btn_OK_msg"), Qt::LeftButton);
        // Half of the delay has passed when the third message arrives, so showing a message has to
        // stop the pending close. Otherwise the old timer would fire 50 ms later and take the new
        // message away; advancing by 500 goes well past that point.
        PromptTimer::advance(50);
        d.showMessage(QString(), QStringLiteral("third"));
        PromptTimer::advance(500);
        QVERIFY(d.isVisible());
        QCOMPARE(d.findChild<QLabel *>("label_msg_msg")->text(), QStringLiteral("third"));
    }

    void reconnectAttempts()
    {
        DialogReconnect d;
        QSignalSpy cancelled(&d, &DialogReconnect::reconnectCancelSignal);
        d.setReconnecting(true);
        auto *label = d.findChild<QLabel *>("label_request_msg");
        // Ten attempts are allowed, and the counter shown starts at 1, so the text runs from 1 to
        // 10 with the prompt staying open.
        for (int i = 1; i <= 10; ++i) {
            d.nextAttempt();
            QVERIFY(d.isVisible());
            QCOMPARE(d.attemptCount(), i);
            QCOMPARE(label->text(), QStringLiteral("Network error! Reconnecting: %1 (Total : 10)").arg(i));
        }
        // The eleventh call gives up: it hides the prompt, ends the reconnecting state and sets
        // the counter back to 0. No cancel signal is sent, as that one reports the user's click.
        d.nextAttempt();
        QVERIFY(!d.isVisible());
        QVERIFY(!d.isReconnecting());
        QCOMPARE(d.attemptCount(), 0);
        QCOMPARE(cancelled.count(), 0);

        // The same dialog is used again after giving up, which also shows that the reset leaves it
        // ready for a new round.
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
        // The values are floats because QtTest matches a row's value to its column by exact type;
        // a plain 1.0 would be a double and be refused.
        QTest::newRow("design size") << 1.0f;
        QTest::newRow("main window at 2880") << float(1267 / 860.0); // its scale there
        QTest::newRow("2x") << 2.0f;
    }
    void voiceHandleInside()
    {
        QFETCH(float, scale);
        widget_voice popup;
        popup.setScaleFactor(scale);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        auto *slider = popup.findChild<QSlider *>(QStringLiteral("slider_voice"));
        QVERIFY(slider);
        // The slider's own rectangle starts at 0,0, so it is moved into the pop-up's coordinates
        // before the two are compared.
        const QRect inPopup(slider->mapTo(&popup, QPoint(0, 0)), slider->size());
        QVERIFY(popup.rect().contains(inPopup));
        for (int value : {0, 50, 100}) {
            popup.setVolume(value);
            QStyleOptionSlider opt;
            // QSlider's own way of filling this option is protected, so the fields the style needs
            // for placing the handle are copied by hand. They have to match what the slider uses
            // when painting, or the rectangle would describe a different handle.
            opt.initFrom(slider);
            opt.orientation = Qt::Vertical;
            opt.upsideDown = !slider->invertedAppearance(); // as a vertical QSlider paints
            opt.minimum = slider->minimum();
            opt.maximum = slider->maximum();
            opt.sliderPosition = slider->sliderPosition();
            opt.sliderValue = slider->value();
            // The style answers in the slider's coordinates, hence the comparison with
            // slider->rect() and not with inPopup.
            const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
            QVERIFY2(slider->rect().contains(handle),
                     qPrintable(QStringLiteral("value %1: handle %2,%3 %4x%5 in a slider of %6x%7")
                                    .arg(value).arg(handle.x()).arg(handle.y()).arg(handle.width())
                                    .arg(handle.height()).arg(slider->width()).arg(slider->height())));
        }
    }

    void publicPromptFitsNames_data()
    {
        QTest::addColumn<int>("shownBefore"); // -1: none, else the page shown and closed first
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("elided");
        // The tagged part has 13 characters and the repeated part 23 x 5 = 115, so the name is 128
        // characters long.
        const QString longName = QStringLiteral("<b>Board</b> ") + QStringLiteral("Room ").repeated(23);
        QTest::newRow("fresh prompt, short name") << -1 << QStringLiteral("Meeting room 3") << false;
        QTest::newRow("fresh prompt, long name") << -1 << longName << true;
        QTest::newRow("after a message, long name") << 2 << longName << true;
        QTest::newRow("after an invitation, short name") << 0 << QStringLiteral("Meeting room 3") << false;
    }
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
        // Taken before the name is fitted and shown, to prove at the end that a long name does not
        // stretch the prompt.
        const int width = d.width();
        // Called while the prompt is hidden and perhaps last showed another page; the result still
        // has to suit the invitation's label. A name that fits comes back unchanged, so any
        // difference means it was elided.
        const QString fitted = d.fitName(name);
        QCOMPARE(fitted != name, elided);
        d.showInvite(QString(), fitted);
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        auto *label = d.findChild<QLabel *>("label_msg");
        // Measured after the window is exposed, when the layout has given the label its real
        // width.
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
        // The long values have 12 x 11 = 132, 7 + 100 + 4 = 111 and 120 characters. They all
        // exceed the 100 that the test uses to tell long parts from short ones.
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
        // A changed text posts a layout request that may still be queued; delivering it now makes
        // the width check see its effect.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(d.width(), width);
        // The label holds HTML, so it is turned back into the plain text a reader sees; escaped
        // tags reappear as characters and can be searched for.
        QTextDocument shown;
        shown.setHtml(d.findChild<QLabel *>("label_msg")->text());
        const QString text = shown.toPlainText();
        QVERIFY2(text.contains(QChar(0x2026)), qPrintable(text));
        // Parts under 100 characters are passed over; a long one must not appear whole, which
        // proves that it was the part shortened.
        for (const QString &part : {server, file, host})
            QVERIFY2(part.size() < 100 || !text.contains(part), qPrintable(text));
        // The first four characters are "<b>H" for the long receiver name and "Hall" for the
        // others. Had the tags been taken as markup, "<b>H" would be gone from the plain text.
        QVERIFY(text.contains(server.left(4))); // markup stays text
        if (file.size() > 100)
            QVERIFY2(text.contains(QStringLiteral(".pdf")), qPrintable(text));
        d.reject();
    }

    void saveFileTimesOut()
    {
        DialogSaveFile d;
        // Both names go into an HTML label, so the characters special to HTML must arrive escaped.
        d.showMessage(QStringLiteral("Hall <i>"), QStringLiteral("a&b.pdf"));
        const QString text = d.findChild<QLabel *>("label_msg")->text();
        QVERIFY(text.contains(QStringLiteral("Hall &lt;i&gt;")));
        QVERIFY(text.contains(QStringLiteral("a&amp;b.pdf")));
        QVERIFY(text.startsWith(QStringLiteral("The receiver ")));
        int result = -1;
        // exec() blocks, so the clock is moved from a timer queued beforehand that fires inside
        // the dialog's own event loop. The limit is 10000 ms: open at 9999, closed as unanswered
        // one millisecond later.
        QTimer::singleShot(0, [&] {
            PromptTimer::advance(9999);
            QVERIFY(d.isVisible());
            PromptTimer::advance(1);
        });
        result = d.exec();
        QCOMPARE(result, int(DialogSaveFile::NoAnswer));
    }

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
        // The offered name tries to climb out of the folder; the suggestion must keep just
        // "report.pdf" and place it in the download location.
        d.showMessage(QStringLiteral("Hall"), QStringLiteral("../../etc/report.pdf"));
        QTimer::singleShot(0, [&] { QTest::mouseClick(d.findChild<QPushButton *>("btn_save"), Qt::LeftButton); });
        QCOMPARE(d.exec(), result);
        // The replaced chooser refers to start and chosen, locals that end with this function, so
        // it is taken out again.
        DialogSaveFile::setFileChooser({});
        QCOMPARE(start, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                            + QStringLiteral("/report.pdf"));
        QCOMPARE(d.savePath(), chosen);
    }

    void safeName_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "notes.txt" << "notes.txt";
        QTest::newRow("unix path") << "/etc/passwd" << "passwd";
        // Backslashes separate folders here whatever the platform, so a name sent from Windows is
        // also cut down to its last part.
        QTest::newRow("windows path") << "C:\\Users\\a\\x.doc" << "x.doc";
        QTest::newRow("parent") << ".." << "";
        // Control characters are removed, not replaced: the line feed and the character 1 vanish
        // and the rest closes up.
        QTest::newRow("control") << QString("a\nb\x01.txt") << "ab.txt";
    }
    void safeName()
    {
        QFETCH(QString, offered);
        QFETCH(QString, expected);
        QCOMPARE(DialogSaveFile::safeFileName(offered), expected);
    }

    // Each dialog's buttons say what they do; the confirming and the backing-out
    // button of one dialog never look alike.
    void buttonRoles_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("primary");
        QTest::addColumn<QStringList>("secondary");
        const QStringList none;
        QTest::newRow("password") << 0 << QStringList{"btn_ok", "btn_retry"}
                                  << QStringList{"btn_cancel", "btn_cancel_2"};
        QTest::newRow("changename") << 1 << QStringList{"btn_ok"} << QStringList{"btn_cancel"};
        QTest::newRow("about") << 2 << none << QStringList{"btn_update"};
        QTest::newRow("public") << 3 << QStringList{"btn_ok", "btn_OK_msg"}
                                << QStringList{"btn_cancel", "btn_cancel_request"};
        // A prompt's sole button carries the primary look even where it cancels, as here and in
        // the loading prompt.
        QTest::newRow("reconnect") << 4 << QStringList{"btn_cancel_request"} << none;
        QTest::newRow("loading") << 5 << QStringList{"btn_cancel_request"} << none;
        QTest::newRow("checkport") << 6 << QStringList{"btn_ok", "btn_cancel_request"} << QStringList{"btn_cancel"};
        QTest::newRow("savefile") << 7 << QStringList{"btn_save"} << QStringList{"btn_cancel"};
        QTest::newRow("installdriver") << 8 << QStringList{"btn_ok"} << QStringList{"btn_cancel"};
        QTest::newRow("shortcut") << 9 << QStringList{"btn_OK"} << none;
        QTest::newRow("getshortcut") << 10 << QStringList{"btn_ok"} << QStringList{"btn_cancel"};
    }
    void buttonRoles()
    {
        QFETCH(int, index);
        QFETCH(QStringList, primary);
        QFETCH(QStringList, secondary);
        std::unique_ptr<QDialog> d(allDialogs().at(index).second());
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        // QVERIFY cannot be used in a lambda that returns a value, since it leaves with a bare
        // return. A missing or wrongly marked button therefore gives a warning and an empty list,
        // and the size comparisons below turn that into a failure.
        const auto looks = [&](const QStringList &names, const char *role) {
            QList<QColor> out;
            for (const QString &name : names) {
                auto *b = d->findChild<QPushButton *>(name);
                if (!b || b->property("buttonRole").toString() != QLatin1String(role)) {
                    qWarning("%s is not marked %s", qPrintable(name), role);
                    return QList<QColor>();
                }
                // A button on a page not on show may not have been laid out yet, so its page is
                // brought forward before it is drawn.
                showPageOf(b);
                out << meanColour(b);
            }
            return out;
        };
        const QList<QColor> primaries = looks(primary, "primary");
        const QList<QColor> secondaries = looks(secondary, "secondary");
        QCOMPARE(primaries.size(), primary.size());
        QCOMPARE(secondaries.size(), secondary.size());
        // Compares each primary with each secondary look. Blue (40, 120, 240) against grey (235,
        // 235, 235) gives 195 + 115 + 5 = 315 and passes; two similar greys would not. Dialogs
        // with one kind of button have no pairs to compare.
        for (const QColor &p : primaries)
            for (const QColor &s : secondaries)
                QVERIFY2(distance(p, s) > 120, qPrintable(p.name() + QLatin1String(" vs ") + s.name()));
    }

    // Body texts keep 24 pixels (at the design size) from the panel's sides, and
    // every title band has the same height.
    void margins_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("baseWidth");
        QTest::addColumn<QString>("band");
        QTest::addColumn<QSize>("screen");
        // One entry per dialog in the order of allDialogs(): the content width at the design size
        // and the object name of the title band. It is indexed without a bounds check, so a new
        // dialog needs its entry at the same position.
        const struct
        {
            int base;
            const char *band;
        } frames[] = {{480, ""},  {490, "widget_dailog_title"}, {490, "widget_dailog_title"}, {420, ""},
                      {420, ""},  {420, ""},  {350, ""},  {340, ""},
                      {350, "widget_title"}, {490, "widget_shortcut_title"}, {420, ""}};
        for (int i = 0; i < allDialogs().size(); ++i)
            for (const QSize &screen : {QSize(1920, 1080), QSize(2880, 1620)})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(allDialogs().at(i).first)).arg(screen.width())))
                    << i << frames[i].base << QString::fromLatin1(frames[i].band) << screen;
    }
    void margins()
    {
        QFETCH(int, index);
        QFETCH(int, baseWidth);
        QFETCH(QString, band);
        QFETCH(QSize, screen);
        // The override is in force just while the dialog is built, which is when it takes its
        // scale. Putting it back before the first check keeps a failure from leaving the larger
        // screen to later tests.
        setScreenSizeOverride(screen);
        std::unique_ptr<QDialog> d(allDialogs().at(index).second());
        setScreenSizeOverride(QSize(1920, 1080));
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        // The window is 10 pixels larger than the panel on each side for the shadow, and that band
        // does not scale.
        const int content = d->width() - 20;
        const QRect panel = d->rect().adjusted(10, 10, -10, -10);
        // Multiplies before dividing, as whole numbers would otherwise lose the scale. The
        // reconnect prompt at 2880 has 627 pixels of content over a base of 420, so 24 * 627 / 420
        // gives 35.
        const int inset = 24 * content / baseWidth;
        for (QLabel *label : d->findChildren<QLabel *>()) {
            if (label->text().trimmed().isEmpty())
                continue;
            // Labels in a title band follow other margins. They are recognised by an object name
            // ending in "title", their own or that of a widget around them.
            bool inBand = false;
            for (QWidget *p = label; p && p != d.get(); p = p->parentWidget())
                inBand = inBand || p->objectName().endsWith(QLatin1String("title"));
            // Comes before the visibility test, because a label on a page behind another counts as
            // hidden. What is still hidden afterwards was hidden on purpose and is skipped.
            showPageOf(label);
            if (inBand || !label->isVisibleTo(d.get()))
                continue;
            QTRY_VERIFY(label->isVisible());
            const QRect text = drawnText(label, d.get());
            // Both right edges name the last pixel inside, so their difference is the true gap.
            // With a panel from 10 to 429 and text from 34 to 405, both sides have 24.
            QVERIFY2(text.left() - panel.left() >= inset && panel.right() - text.right() >= inset,
                     qPrintable(QStringLiteral("%1: %2 and %3 pixels to the sides, %4 wanted")
                                    .arg(label->objectName())
                                    .arg(text.left() - panel.left())
                                    .arg(panel.right() - text.right())
                                    .arg(inset)));
        }
        if (!band.isEmpty()) {
            QWidget *title = d->findChild<QWidget *>(band);
            QVERIFY(title);
            QCOMPARE(title->height(), 40 * content / baseWidth);
        }
    }

    void scaling_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("reconnect");
        QTest::addColumn<QSize>("save");
        // content = trunc(max(long side x factor, base)), plus the 20-pixel shadow band
        QTest::newRow("1920") << QSize(1920, 1080) << QSize(440, 280) << QSize(360, 254);
        // Taking off the 20 pixels leaves 627 for the reconnect prompt's width. The same share of
        // a 1920 screen would be about 418, less than the base of 420, which is why the row above
        // shows the base size.
        QTest::newRow("2880") << QSize(2880, 1620) << QSize(647, 408) << QSize(529, 370);
    }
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

// With the widgets module in use this creates a QApplication, which the dialogs need. The moc file
// is included below because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
