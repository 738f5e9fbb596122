// Every label, button and input hint of the main window's pages and of each
// dialog fits its widget at 1920x1080 in each of the ten languages: the text's
// width by the widget's own font metrics within the room the widget gives it
// (a label that wraps must fit its height instead). Widgets hidden in the
// shown state are revealed one at a time, every page of every stacked widget
// is visited in turn.
#include "app/startuproutines.h"
#include "connect/messengercmdcode.h"
#include "mainwindow/screenshotparts.h"
#include "mainwindow/testparts.h"
#include "mainwindow/vornixclientmain.h"
#include "mainwindow/windowwidgets.h"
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
#include "shell/prompttimer.h"
#include "shell/sendersettings.h"
#include "support/testhome.h"
#include "widgets/kitresources.h"
#include "widgets/screenmetrics.h"
#include "windowpicker/startmirror.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Lets pending layout work finish before anything is measured. One round can post new layout
// requests, as when a child's new size hint makes its parent lay out again, so the round is
// repeated three times.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// Names a widget in a problem line by the class of root and the object names from the outside in,
// such as DialogPassword/label_title. Unnamed widgets and Qt's internal ones (qt_...) are left out
// of the path.
QString pathOf(const QWidget *w, const QWidget *root)
{
    QStringList names;
    for (const QWidget *p = w; p && p != root; p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            names.prepend(p->objectName());
    names.prepend(QString::fromLatin1(root->metaObject()->className()));
    return names.join(QLatin1Char('/'));
}

// Width in pixels the text needs without wrapping. Plain text is split at line feeds and the
// widest line counts, so "ab\nabcd" needs the wider of its two advances; rich text is laid out by
// a QTextDocument and rounded up.
int textWidth(const QString &text, const QFont &font, bool rich)
{
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(font);
        // A QTextDocument has a margin of its own by default, which would be counted as text
        // width.
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        return int(std::ceil(doc.idealWidth()));
    }
    const QFontMetrics fm(font);
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, fm.horizontalAdvance(line));
    return widest;
}

// Empty when the widget shows its text whole, else what is cut.
QString misfit(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w)) {
        const QString text = label->text();
        if (text.trimmed().isEmpty())
            return QString();
        // Qt::AutoText leaves the choice to the content, so the label's text is put to
        // Qt::mightBeRichText. Measuring markup as plain text would count the tags as visible
        // characters.
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        // The label's margin is taken off on all four sides: a contents rectangle 100 px wide with
        // a margin of 4 leaves 92 px.
        QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        // A negative indent, QLabel's default, means none was set, so only a positive one narrows
        // the room.
        if (label->indent() > 0)
            room.adjust(label->indent(), 0, 0, 0);
        if (label->wordWrap()) {
            // heightForWidth gives the height of the whole label at its present width, so it is
            // compared with the label's full height and not with room. One pixel over is
            // tolerated: in a label 40 px high, 41 passes and 42 is reported.
            const int need = label->heightForWidth(label->width());
            if (need > label->height() + 1)
                return QStringLiteral("wraps to %1 px high in %2 px: \"%3\"").arg(need).arg(label->height()).arg(text);
            return QString();
        }
        const int need = textWidth(text, label->font(), rich);
        if (need > room.width())
            return QStringLiteral("needs %1 px, has %2: \"%3\"").arg(need).arg(room.width()).arg(text);
        const int lines = rich ? 1 : text.count(QLatin1Char('\n')) + 1;
        const QFontMetrics fm(label->font());
        // The first line takes the font height and each further one the line spacing. With a
        // height of 15 and a spacing of 17, three lines need 15 + 2 * 17 = 49 px, which passes in
        // 47 px of room because of the tolerance of 2, but not in 46.
        const int high = fm.height() + (lines - 1) * fm.lineSpacing();
        if (high > room.height() + 2)
            return QStringLiteral("needs %1 px high, has %2: \"%3\"").arg(high).arg(room.height()).arg(text);
        return QString();
    }
    if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        QString text = button->text();
        // The ampersand that marks a mnemonic is not drawn as a character, so it is taken out
        // before the width is measured.
        text.remove(QLatin1Char('&'));
        if (text.trimmed().isEmpty())
            return QString();
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        opt.icon = button->icon();
        opt.iconSize = button->iconSize();
        // Push button contents stand for every button that is neither a check box nor a radio
        // button. Those two have their own element, which leaves out the space of the indicator.
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox *>(button))
            element = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton *>(button))
            element = QStyle::SE_RadioButtonContents;
        const QRect room = button->style()->subElementRect(element, &opt, button);
        int need = QFontMetrics(button->font()).horizontalAdvance(text);
        // A push button's icon shares the contents rectangle with the text, so its width and a gap
        // of 4 px are added: a text of 60 px with a 16 px icon needs 80.
        if (element == QStyle::SE_PushButtonContents && !button->icon().isNull())
            need += button->iconSize().width() + 4;
        if (need > room.width())
            return QStringLiteral("needs %1 px, has %2: \"%3\"").arg(need).arg(room.width()).arg(text);
        return QString();
    }
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        const QString hint = edit->placeholderText();
        // The hint shows only while the field is empty, so a field with text in it has nothing to
        // check here.
        if (hint.isEmpty() || !edit->text().isEmpty())
            return QString();
        // The text rect as QLineEdit paints it: the style's contents (style-sheet padding
        // included) less the text margins and 2 px on either side.
        QStyleOptionFrame opt;
        opt.initFrom(edit);
        opt.rect = edit->rect();
        opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
        opt.midLineWidth = 0;
        opt.state |= QStyle::State_Sunken;
        const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
        // With contents of 200 px and text margins of 10 px left and right, the hint has 200 - 20
        // - 4 = 176 px.
        const int room = contents.marginsRemoved(edit->textMargins()).width() - 4;
        const int need = QFontMetrics(edit->font()).horizontalAdvance(hint);
        if (need > room)
            return QStringLiteral("hint needs %1 px, has %2: \"%3\"").arg(need).arg(room).arg(hint);
    }
    return QString();
}

// Widgets the program keeps hidden on this platform: revealing them shows nothing a user sees.
bool neverShown(const QWidget *w)
{
    static const QStringList names = {
        QStringLiteral("DevieceNotFoundWidget/btn_help_text"), // the cast guide has no page to open
    };
    // Each entry is a class name and an object name parted by a slash. The widget must carry the
    // object name and have an ancestor, at any depth, whose class name is exactly the first part.
    for (const QString &n : names) {
        const QString parent = n.section(QLatin1Char('/'), 0, 0);
        const QString child = n.section(QLatin1Char('/'), 1);
        if (w->objectName() == child) {
            for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
                if (QString::fromLatin1(p->metaObject()->className()) == parent)
                    return true;
        }
    }
    return false;
}

// These are the three kinds misfit() can measure. A kind added here needs a branch there too, or
// it will pass unmeasured.
bool showsText(QWidget *w)
{
    return qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w);
}

void checkShown(QWidget *root, const QString &scene, QStringList &problems)
{
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // isVisibleTo asks whether the widget would show if root did, so it looks at hiding inside
        // root only. A widget without width has no room to measure against.
        if (!showsText(w) || !w->isVisibleTo(root) || w->width() <= 0)
            continue;
        const QString m = misfit(w);
        if (!m.isEmpty())
            problems << QStringLiteral("%1 %2: %3").arg(scene, pathOf(w, root), m);
    }
}

// The hidden text widgets whose parent shows, each revealed alone.
void checkRevealed(QWidget *root, const QString &scene, QStringList &problems)
{
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // A hidden widget inside a hidden parent is skipped, since showing it alone would bring
        // nothing up. Direct children of root are let in by comparison, without asking about the
        // visibility of root itself.
        if (!showsText(w) || w->isVisibleTo(root) || !w->parentWidget() || neverShown(w)
            || !(w->parentWidget() == root || w->parentWidget()->isVisibleTo(root)))
            continue;
        w->show();
        settle();
        if (w->width() > 0) {
            const QString m = misfit(w);
            if (!m.isEmpty())
                problems << QStringLiteral("%1 %2 (revealed): %3").arg(scene, pathOf(w, root), m);
        }
        // Hidden again and settled before the next one, so that two revealed widgets never compete
        // for the same space in the layout.
        w->hide();
        settle();
    }
}

// Checks one window in its present state: first what shows, then the hidden texts, then the other
// pages of each visible stack. Problems are appended and not asserted, so one run gathers them
// all. The window is left hidden, and a caller may change its state and pass it in again.
void checkWindow(QWidget *root, const QString &scene, QStringList &problems)
{
    root->show();
    settle();
    checkShown(root, scene, problems);
    checkRevealed(root, scene, problems);
    for (QStackedWidget *stack : root->findChildren<QStackedWidget *>()) {
        if (!stack->isVisibleTo(root))
            continue;
        // The current page was covered by the two checks above, so the loop skips it, and its
        // index is restored afterwards for the stacks and scenes that follow.
        const int was = stack->currentIndex();
        for (int i = 0; i < stack->count(); ++i) {
            if (i == was)
                continue;
            stack->setCurrentIndex(i);
            settle();
            const QString page = QStringLiteral("%1[%2 page %3]").arg(scene, stack->objectName()).arg(i);
            // The whole window is checked again because a page change may shift what lies around
            // the stack. Only the page itself is searched for hidden widgets, so the paths of
            // those problems start at the page's class.
            checkShown(root, page, problems);
            checkRevealed(stack->widget(i), page, problems);
        }
        stack->setCurrentIndex(was);
        settle();
    }
    root->hide();
}

// A window made as on a Wayland desktop, where some of them show a note.
template <typename Window>
QWidget *onWayland()
{
    // The variable is changed only while the constructor runs, so a window that looks at it later
    // sees the real session. The caller owns the returned widget.
    const QByteArray was = qgetenv("XDG_SESSION_TYPE");
    qputenv("XDG_SESSION_TYPE", "wayland");
    QWidget *w = new Window;
    qputenv("XDG_SESSION_TYPE", was);
    return w;
}

} // namespace

// Runs the checks once per language. The test home is a member, so it lasts as long as the test
// object, and the setup in initTestCase() holds for every row.
class TstTranslationsFit : public QObject
{
    Q_OBJECT
    TestHome m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.keepHome().install());
        QStandardPaths::setTestModeEnabled(true);
        PromptTimer::setManual(true);
        // The size is fixed before any window is built, so the result does not depend on the
        // screen of the machine running the test.
        setScreenSizeOverride(QSize(1920, 1080));
        writeClientName(QStringLiteral("Conference PC"));
        startup::loadStyleSheet(QStringLiteral("blue"));
    }

    void fits_data()
    {
        QTest::addColumn<QString>("lang");
        // The code serves both as the row's name and as the resource's file name, so a failing row
        // tells which translation to look at.
        for (const char *l : {"en", "es", "tw", "zh", "ja", "pl", "pt", "ru", "vi", "id"})
            QTest::newRow(l) << QString::fromLatin1(l);
    }
    void fits()
    {
        QFETCH(QString, lang);
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/lang/%1.qm").arg(lang)));
        qApp->installTranslator(&translator);
        QStringList problems;

        {
            // One window passes through all four scenes, each building on the state the last one
            // left. The scene name comes first in every problem line.
            VornixClientMain w(std::make_unique<TestParts>(), nullptr);
            checkWindow(&w, QStringLiteral("no device"), problems);
            w.deviceAvailibleList(shots::sampleDevices());
            checkWindow(&w, QStringLiteral("devices"), problems);
            w.updateLayoutStatus(STATUS_CONNECTING);
            checkWindow(&w, QStringLiteral("connecting"), problems);
            w.updateLayoutStatus(STATUS_CONNECTED);
            w.dealCMD(short(MessengerCmdCode::MultiScreen), short(2)); // the receiver offers full screen
            checkWindow(&w, QStringLiteral("connected"), problems);
            if (DialogPublic *message = shownMessage())
                message->hide();
        }
        {
            DialogPassword d;
            // As the dialog titles itself for a receiver of a common name length.
            d.findChild<QLabel *>(QStringLiteral("label_title"))
                ->setText(DialogPassword::tr("input %1 password").arg(QStringLiteral("Board Room")));
            checkWindow(&d, QStringLiteral("password"), problems);
        }
        // Functions instead of finished dialogs: each dialog is built only when its turn comes,
        // after the translator is installed, and the ones that need it are first put into the
        // state in which they show their text.
        const std::vector<std::pair<QString, std::function<QWidget *()>>> dialogs = {
            {QStringLiteral("about"), [] { return new DialogAbout; }},
            {QStringLiteral("change name"), [] { return new DialogChangeName; }},
            {QStringLiteral("check port"), [] { return new DialogCheckPort; }},
            {QStringLiteral("install driver"), [] { return new DialogInstallDriver; }},
            {QStringLiteral("hot keys"), [] { return new DialogShortcut; }},
            {QStringLiteral("hot key capture"), [] { return new DialogGetShorCut; }},
            {QStringLiteral("window picker"), [] { return new StartMirror; }},
            {QStringLiteral("hot keys on Wayland"), [] { return onWayland<DialogShortcut>(); }},
            {QStringLiteral("window picker on Wayland"), [] { return onWayland<StartMirror>(); }},
            {QStringLiteral("loading"),
             [] {
                 auto *d = new DialogLoading;
                 d->showLoading(true);
                 return d;
             }},
            {QStringLiteral("reconnect"),
             [] {
                 auto *d = new DialogReconnect;
                 d->setReconnecting(true);
                 for (int i = 0; i < 3; ++i)
                     d->nextAttempt();
                 return d;
             }},
            {QStringLiteral("save file"),
             [] {
                 auto *d = new DialogSaveFile;
                 d->showMessage(QStringLiteral("Board Room"), QStringLiteral("Quarterly report.pdf"));
                 return d;
             }},
            {QStringLiteral("invitation"),
             [] {
                 auto *d = new DialogPublic;
                 d->showInvite(QString(), QStringLiteral("Board Room invites you to share your screen"));
                 return d;
             }},
        };
        for (const auto &dialog : dialogs) {
            // Takes ownership, so each dialog is destroyed before the next one is built.
            std::unique_ptr<QWidget> d(dialog.second());
            checkWindow(d.get(), dialog.first, problems);
        }
        // Removed before the verdict, because a failing QVERIFY2 returns from the function at
        // once. All problems then appear in one message, each on a line of its own.
        qApp->removeTranslator(&translator);
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("\n") + problems.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TstTranslationsFit)
#include "tst_translations_fit.moc"
