// The embedded art and the built translations.
#include "widgets/circleloadingprogressbar.h"
#include "widgets/iconhelper.h"
#include "widgets/kitresources.h"
#include "widgets/rotate_widget.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QBackingStore>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTranslator>

class TstWidgetsResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KitResources::ensureLoaded(); }

    void artIsEmbedded_data();
    void artIsEmbedded();
    void absentResourcesStayAbsent();

    void builtTranslationGivesEnglish_data();
    void builtTranslationGivesEnglish();
    void captionShowsEnglishNotKey();

    void spinnerImageAndAngle();
    void spinnerTurnsOnlyInSight();
    void spinnerPicturesMatchDrawing();
    void fillerKeepsTranslations();
    void iconFontFromTheSystem();
};

void TstWidgetsResources::artIsEmbedded_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("spinner") << ":/res/ui/loading.png";
    QTest::newRow("combo arrow") << ":/res/ic_v4_guide_hide_black_normal.png";
    QTest::newRow("button normal") << ":/res/ui/connected_share_button_btn_normal.png";
    QTest::newRow("button pressed") << ":/res/ui/connected_share_button_btn_pressed.png";
    QTest::newRow("close") << QString::fromUtf8(":/res/切图/叉号 (2).png");
    QTest::newRow("close hover") << QString::fromUtf8(":/res/切图/叉号 (1).png");
    QTest::newRow("mirror icon") << QString::fromUtf8(":/res/切图/镜像icon.png");
    QTest::newRow("extend icon") << QString::fromUtf8(":/res/切图/扩展屏幕icon.png");
}

void TstWidgetsResources::artIsEmbedded()
{
    QFETCH(QString, path);
    const QPixmap pix(path);
    QVERIFY2(!pix.isNull(), qPrintable(path));
    QVERIFY(pix.width() >= 16 && pix.height() >= 16);
    // Drawn images, not empty canvases.
    const QImage img = pix.toImage();
    bool painted = false;
    for (int y = 0; y < img.height() && !painted; y += 2)
        for (int x = 0; x < img.width() && !painted; x += 2)
            painted = qAlpha(img.pixel(x, y)) > 0;
    QVERIFY(painted);
}

void TstWidgetsResources::absentResourcesStayAbsent()
{
    QVERIFY(!QFile::exists(":/res/loader.gif"));
    CircleLoadingProgressBar bar;
    QVERIFY(bar.animationLabel()->pixmap(Qt::ReturnByValue).isNull());
}

void TstWidgetsResources::builtTranslationGivesEnglish_data()
{
    QTest::addColumn<QString>("qm");
    const char *langs[] = {"en", "es", "tw", "zh", "ja", "pl", "pt", "ru", "vi", "id"};
    for (const char *l : langs)
        QTest::newRow(l) << QString(":/lang/%1.qm").arg(l);
}

void TstWidgetsResources::builtTranslationGivesEnglish()
{
    QFETCH(QString, qm);
    QTranslator translator;
    QVERIFY2(translator.load(qm), qPrintable(qm));
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/lang/en.qm")));
    QCOMPARE(english.translate("CircleLoadingProgressBar", "str_loading"), QStringLiteral("Loading..."));
    QCOMPARE(english.translate("StartMirror", "str_mirror_start"), QStringLiteral("Share app window"));
    QCOMPARE(english.translate("StartMirror", "str_chose_window_hint"), QStringLiteral("Please select an app window"));
    // Every language gives a text, never the key: its own where it is translated.
    const bool isEnglish = qm.endsWith(QLatin1String("/en.qm"));
    for (const char *key : {"str_loading", "str_mirror_start", "str_chose_window_hint"}) {
        const char *context = qstrcmp(key, "str_loading") ? "StartMirror" : "CircleLoadingProgressBar";
        const QString text = translator.translate(context, key);
        QVERIFY(!text.isEmpty());
        QVERIFY(text != QLatin1String(key));
        QCOMPARE(text == english.translate(context, key), isEnglish);
    }
    // The same in every language: a form's window title nobody sees.
    QCOMPARE(translator.translate("IPCtrl", "Frame"), QStringLiteral("Frame"));
    // Keys are per class context.
    QCOMPARE(translator.translate("SomeOtherClass", "str_loading"), QString());
}

void TstWidgetsResources::captionShowsEnglishNotKey()
{
    QTranslator translator;
    QVERIFY(translator.load(":/lang/en.qm"));
    QCoreApplication::installTranslator(&translator);
    CircleLoadingProgressBar bar;
    QCOMPARE(bar.captionLabel()->text(), QStringLiteral("Loading..."));
    QCoreApplication::removeTranslator(&translator);
    bar.setLoadingText("Almost there");
    QCOMPARE(bar.captionLabel()->text(), QStringLiteral("Almost there"));
}

void TstWidgetsResources::spinnerImageAndAngle()
{
    Rotate_Widget::resetSharedAngle();
    Rotate_Widget spinner;
    QVERIFY(spinner.spinnerImage().isNull());
    QVERIFY(!spinner.spinTimer()->isActive()); // not shown yet
    QCOMPARE(spinner.spinTimer()->interval(), 20);
    spinner.grab(); // painted before any resize: nothing to draw, the angle still turns
    QCOMPARE(Rotate_Widget::sharedAngle(), 10);
    spinner.resize(65, 41);
    QCoreApplication::sendPostedEvents();
    QResizeEvent resize(QSize(65, 41), QSize());
    QApplication::sendEvent(&spinner, &resize);
    QVERIFY(!spinner.spinnerImage().isNull());
    QCOMPARE(spinner.spinnerImage().size(), QSize(40, 40)); // (w-1)x(h-1), aspect kept
    Rotate_Widget other;
    for (int i = 0; i < 34; ++i)
        (i % 2 ? spinner : other).grab();
    QCOMPARE(Rotate_Widget::sharedAngle(), 350); // one angle for every spinner
    spinner.grab();
    QCOMPARE(Rotate_Widget::sharedAngle(), 0); // 360 drawn, then back to 0
}

void TstWidgetsResources::spinnerTurnsOnlyInSight()
{
    QWidget page;
    page.resize(200, 150);
    auto *spinner = new Rotate_Widget(&page);
    spinner->setGeometry(20, 20, 150, 120);
    QVERIFY(!spinner->spinTimer()->isActive()); // built on a page not shown yet
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(spinner->spinTimer()->isActive());
    QCOMPARE(spinner->spinTimer()->interval(), 20);
    const int shown = Rotate_Widget::sharedAngle();
    QTRY_VERIFY(Rotate_Widget::sharedAngle() != shown); // it turns by itself while in sight

    page.hide(); // another page of the stack comes up, or the window goes to the tray
    QVERIFY(!spinner->spinTimer()->isActive());
    const int hidden = Rotate_Widget::sharedAngle();
    page.show();
    QVERIFY(spinner->spinTimer()->isActive());
    QCOMPARE(spinner->spinTimer()->interval(), 20);
    QTRY_VERIFY(Rotate_Widget::sharedAngle() != hidden); // and turns on from where it stood

    spinner->hide(); // the spinner alone, its page still shown
    QVERIFY(!spinner->spinTimer()->isActive());
    spinner->show();
    QVERIFY(spinner->spinTimer()->isActive());

    Rotate_Widget unseen; // built but never shown, as a dialog kept for later
    QVERIFY(!unseen.spinTimer()->isActive());
}

namespace {
// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// The window's pixels under the spinner, as its parents paint them with the spinner hidden.
QImage backgroundUnder(QWidget &window, Rotate_Widget &spinner)
{
    spinner.hide();
    const QRect area(spinner.mapTo(&window, QPoint(0, 0)), spinner.size());
    QImage image(spinner.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    window.render(&image, QPoint(), QRegion(area), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    spinner.show();
    return image;
}

// What the spinner draws at one angle: its image turned about its centre, smoothly sampled, over the background.
QImage turnedOver(QImage background, const Rotate_Widget &spinner, int degrees)
{
    QPainter p(&background);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.translate(spinner.width() / 2, spinner.height() / 2);
    p.rotate(degrees);
    const QPixmap &picture = spinner.spinnerImage();
    p.drawPixmap(-picture.width() / 2, -picture.height() / 2, picture);
    return background;
}

QImage shownUnder(QWidget &window, Rotate_Widget &spinner)
{
    auto *device = window.backingStore()->paintDevice();
    if (device->devType() != QInternal::Image)
        return QImage();
    const QImage &store = *static_cast<QImage *>(device);
    return store.copy(QRect(spinner.mapTo(&window, QPoint(0, 0)), spinner.size()))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
} // namespace

// On a translucent window over a half-transparent gradient, every angle shows exactly the
// picture of the image turned over what the parents paint there, the angles run 10, 20, ..
// 360 and round again, and once a turn has been drawn the parents are no longer repainted
// beneath the spinner. Moving the spinner's parent shows the new background at once.
void TstWidgetsResources::spinnerPicturesMatchDrawing()
{
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            warnings << text;
    });
    struct Restore {
        QtMessageHandler handler;
        ~Restore() { qInstallMessageHandler(handler); }
    } restore{previous};
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.resize(320, 260);
    auto *panel = new QWidget(&window);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setStyleSheet(QStringLiteral("QWidget#panel{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
                                        "stop:0 rgba(20,40,200,110),stop:1 rgba(250,200,10,255));}"));
    panel->setGeometry(10, 10, 280, 220);
    auto *spinner = new Rotate_Widget(panel);
    spinner->setGeometry(37, 29, 151, 121);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!spinner->spinnerImage().isNull());
    PaintCounter panelPaints;
    panel->installEventFilter(&panelPaints);

    for (int round = 0; round < 2; ++round) {
        const QImage background = backgroundUnder(window, *spinner);
        QVERIFY(QTest::qWaitFor([&] { return !shownUnder(window, *spinner).isNull(); }));
        QCoreApplication::sendPostedEvents();
        Rotate_Widget::resetSharedAngle();
        for (int step = 1; step <= 40; ++step) {
            const int degrees = (step - 1) % 36 * 10 + 10;
            panelPaints.paints = 0;
            spinner->repaint();
            QCOMPARE(Rotate_Widget::sharedAngle(), degrees == 360 ? 0 : degrees);
            const QImage shown = shownUnder(window, *spinner);
            QVERIFY2(shown == turnedOver(background, *spinner, degrees),
                     qPrintable(QStringLiteral("round %1, %2 degrees").arg(round).arg(degrees)));
            if (step > 1)
                QCOMPARE(panelPaints.paints, 0);
        }
        QCOMPARE(spinner->keptPictures(), 36);
        if (round == 1) {
            spinner->hide(); // out of sight it keeps no pictures
            QCOMPARE(spinner->keptPictures(), 0);
        }
        panel->move(panel->pos() + QPoint(13, 7)); // the gradient under the spinner changes
        QCoreApplication::sendPostedEvents();
    }
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n'))); // e.g. no recursive repaint
}

void TstWidgetsResources::fillerKeepsTranslations()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ts = dir.filePath("in.ts");
    const QString table = dir.filePath("english.tsv");
    QFile in(ts);
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"es\">\n"
             "<context><name>Ctx</name>\n"
             "<message><source>str_done</source><translation>Hecho</translation></message>\n"
             "<message><source>str_open</source><translation type=\"unfinished\"></translation></message>\n"
             "<message><source>Input cannot be empty!</source><translation type=\"unfinished\"></translation></message>\n"
             "<message><source>str_gone</source><translation type=\"vanished\">Ido</translation></message>\n"
             "</context></TS>\n");
    in.close();
    QFile t(table);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write("# comment\nCtx\tstr_done\tDone\nCtx\tstr_open\tOpen\n*\tstr_any\tAnywhere\nNew\tstr_new\tNew one\n");
    t.close();

    auto run = [&](const QString &lang, const QString &out) {
        QProcess p;
        p.start(PC_TSFILL, {lang, "en", ts, table, out});
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    const QString es = dir.filePath("es.ts");
    const QString en = dir.filePath("en.ts");
    QVERIFY(run("es", es));
    QVERIFY(run("en", en));
    auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const QString esText = read(es);
    QVERIFY(esText.contains("<translation>Hecho</translation>"));                      // kept
    QVERIFY(esText.contains("<translation type=\"unfinished\">Open</translation>"));    // starts from English
    QVERIFY(esText.contains("<translation type=\"unfinished\">Input cannot be empty!</translation>"));
    QVERIFY(!esText.contains("str_gone"));                                               // dropped
    QVERIFY(esText.contains("<name>New</name>"));                                       // table-only keys join
    const QString enText = read(en);
    QVERIFY(enText.contains("<translation>Done</translation>"));
    QVERIFY(enText.contains("<translation>New one</translation>"));
}

// Font Awesome is a third-party font: it comes from the system's font package at
// run time and is never part of the binary.
void TstWidgetsResources::iconFontFromTheSystem()
{
    QVERIFY(!QFile::exists(QStringLiteral(":/res/fontawesome-webfont.ttf")));
    IconHelper icons;
    QCOMPARE(icons.iconFont().family(), QStringLiteral("FontAwesome"));
    QLabel label;
    icons.setIcon(&label, QChar(0xf015), 12); // the house glyph
    QVERIFY(QFontMetrics(label.font()).inFont(QChar(0xf015)));
    QCOMPARE(label.text(), QString(QChar(0xf015)));
}

QTEST_MAIN(TstWidgetsResources)
#include "tst_widgets_resources.moc"
