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
#include <QPixmap>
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
    QVERIFY(spinner.spinTimer()->isActive());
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
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(spinner->spinTimer()->isActive());
    const int shown = Rotate_Widget::sharedAngle();
    QTRY_VERIFY(Rotate_Widget::sharedAngle() != shown); // it turns by itself while in sight

    page.hide(); // e.g. another page of the stack comes up
    QVERIFY(!spinner->spinTimer()->isActive());
    page.show();
    QVERIFY(spinner->spinTimer()->isActive());
    QCOMPARE(spinner->spinTimer()->interval(), 20);
    const int again = Rotate_Widget::sharedAngle();
    QTRY_VERIFY(Rotate_Widget::sharedAngle() != again);

    // A spinner that is built but not shown (a dialog kept for later) stops at its
    // first tick instead of waking the GUI thread for nothing.
    Rotate_Widget unseen;
    QVERIFY(unseen.spinTimer()->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!unseen.spinTimer()->isActive(), 1000);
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
