// The resize tool over a window built like the window picker's casting panel.
#include "widgets/resizetool.h"
#include "widgets/screenmetrics.h"
#include "widgets/vcombobox.h"
#include "widgets/veditline.h"
#include "widgets/veditplaintext.h"
#include "widgets/vlabel.h"
#include "widgets/vpushbutton.h"
#include "widgets/vwidgetbutton.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <atomic>
#include <vector>

namespace {

// Checks how the resize tool rewrites the pixel lengths inside style sheets for a given screen
// factor. Most tests build a widget tree, call the singleton from ResizeTool::getInstance() on its
// root and compare the resulting sheets as text, so spacing and line breaks count. The factor is
// either passed in directly or follows from a screen size set through setScreenSizeOverride(),
// which must happen before the tool runs. That override outlives a test function, so cleanup()
// resets it. The later tests cover the order of the tree walk, fixed button sizes, font limits and
// the parsing of a sheet into rules.
const char *kLabelSheet = "font-size: 14px;\nfont-family: Microsoft YaHei;\nfont-weight: 400;\ncolor: #FFFFFF;";
const char *kStartSheet =
    "QPushButton#pushButton_start_mirror{\n\tfont-size: 18px;\n\tcolor:#333333;\n\tborder:none;\n\tbackground:none;\n"
    "\tborder-image:url(:/res/ui/connected_share_button_btn_normal.png);\n\tborder-radius: 8px;\n"
    "\tpadding-left:10px;\n\tpadding-right:10px;\n}\n"
    "QPushButton#pushButton_start_mirror:hover{\n\tborder-image:url(:/res/ui/connected_share_button_btn_pressed.png);\n"
    "\tborder-radius: 8px;\n}\n"
    "QPushButton#pushButton_start_mirror:disabled{\n\tborder-image:url(:/res/ui/connected_share_button_btn_pressed.png);\n"
    "\tborder-radius: 8px;\n}";
const char *kCloseSheet =
    "QPushButton#pushButton_close\n{\n\t\n\tborder-image: url(:/res/切图/叉号 (2).png);\n}\n\n"
    "QPushButton#pushButton_close:hover\n{\n\t\n\t\n\tborder-image: url(:/res/切图/叉号 (1).png);\n}";

// A panel shaped like the casting panel: a choice with an icon label and a
// caption label, a hint label and three push buttons, nested in layouts.
struct Panel
{
    // The root is held by value and the other widgets are its descendants, so a Panel on the stack
    // frees the whole tree when it goes out of scope. None of the pointers below may be deleted by
    // hand or used after that.
    QWidget root;
    VWidgetButton *choice;
    QLabel *logo;
    VLabel *caption;
    VLabel *hint;
    VPushButton *close;
    VPushButton *start;
    VPushButton *back;
    // These two stay null unless the constructor is told to add plain widgets.
    QLabel *plainLabel = nullptr;
    QPushButton *plainButton = nullptr;

    // Creates each widget with its parent and then hands it to a layout. The object names must
    // match the #names in the sheets, because the button sheets are selected by them.
    explicit Panel(bool withPlainWidgets = false)
    {
        auto *outer = new QVBoxLayout(&root);
        choice = new VWidgetButton(&root);
        choice->setObjectName("widget_screen_mirror_body");
        auto *inner = new QVBoxLayout(choice);
        auto *logoHolder = new QWidget(choice);
        auto *grid = new QGridLayout(logoHolder);
        logo = new VLabel(logoHolder);
        // A sheet without a font size: the label pass must leave it exactly as it is.
        logo->setStyleSheet("border-image: url(:/res/切图/镜像icon.png);");
        grid->addWidget(logo, 1, 1);
        caption = new VLabel(choice);
        caption->setStyleSheet(kLabelSheet);
        inner->addWidget(logoHolder);
        inner->addWidget(caption);
        outer->addWidget(choice);
        hint = new VLabel(&root);
        // At 17 px neither 1.5 nor 0.7 gives a whole number, so this label shows that sizes are
        // cut off, not rounded.
        hint->setStyleSheet("font-size: 17px;\ncolor: #333333;");
        outer->addWidget(hint);
        close = new VPushButton(&root);
        close->setObjectName("pushButton_close");
        // The image paths hold non-ASCII characters, so the bytes are decoded as UTF-8 here and
        // again where the test compares the sheet.
        close->setStyleSheet(QString::fromUtf8(kCloseSheet));
        start = new VPushButton(&root);
        start->setObjectName("pushButton_start_mirror");
        start->setStyleSheet(kStartSheet);
        back = new VPushButton(&root);
        back->setObjectName("pushButton_start_return");
        back->setStyleSheet("QPushButton#pushButton_start_return{\n\tfont-size: 17px;\n\tborder-radius: 8px;\n}");
        outer->addWidget(close);
        outer->addWidget(start);
        outer->addWidget(back);
        if (withPlainWidgets) {
            // Plain Qt widgets report the same class names as the kit's.
            plainLabel = new QLabel(&root);
            plainLabel->setStyleSheet("font-size: 14px;");
            plainButton = new QPushButton(&root);
            plainButton->setStyleSheet("font-size: 14px;");
            outer->addWidget(plainLabel);
            outer->addWidget(plainButton);
        }
    }
};

} // namespace

class TstWidgetsResize : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, so a screen size set by one
    // row does not reach the next.
    void cleanup() { setScreenSizeOverride(QSize()); }

    void panelAtScreenFactor_data();
    void panelAtScreenFactor();
    void secondPassRescalesFromFirstParse();
    void plainWidgetsAreLeftAlone();
    void walkOrderAndEmptyRoot();
    void uncalledOperations();
    void restyleByClass();
};

void TstWidgetsResize::panelAtScreenFactor_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("caption");
    QTest::addColumn<int>("hint");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("startRadius");
    QTest::addColumn<int>("back");
    QTest::addColumn<QString>("backRadius");

    // Font sizes are the base size times the factor, cut to an integer. The radius follows the
    // ratio of the cut font sizes, not the factor: at 1.5 the back button goes from 17 to 25 (25.5
    // cut), and its radius becomes 8 x 25 / 17 = 11.7647, not 12.
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 14 << 17 << 18 << "8" << 17 << "8";
    QTest::newRow("2880x1620") << QSize(2880, 1620) << 21 << 25 << 27 << "12" << 25 << "11.7647";
    // The factor is 0.7: 14 gives 9.8 and so 9, 18 gives 12.6 and so 12, and the start radius is 8
    // x 12 / 18 = 5.33333.
    QTest::newRow("1344x756") << QSize(1344, 756) << 9 << 11 << 12 << "5.33333" << 11 << "5.17647";
}

void TstWidgetsResize::panelAtScreenFactor()
{
    QFETCH(QSize, screen);
    QFETCH(int, caption);
    QFETCH(int, hint);
    QFETCH(int, start);
    QFETCH(QString, startRadius);
    QFETCH(int, back);
    QFETCH(QString, backRadius);
    // Must come before screenFactor(), which derives the factor from this size.
    setScreenSizeOverride(screen);
    Panel panel;
    const float factor = screenFactor();
    ResizeTool::getInstance()->resizeLabels(&panel.root, factor);
    QCOMPARE(ResizeTool::getInstance()->resizePushButtons(&panel.root, factor), 0);

    // The whole sheet is compared, so the declarations after the font size must keep their text,
    // blanks and line breaks.
    QCOMPARE(panel.caption->styleSheet(),
             QString("font-size: %1px;\nfont-family: Microsoft YaHei;\nfont-weight: 400;\ncolor: #FFFFFF;").arg(caption));
    QCOMPARE(panel.hint->styleSheet(), QString("font-size: %1px;\ncolor: #333333;").arg(hint));
    QCOMPARE(panel.logo->styleSheet(), QStringLiteral("border-image: url(:/res/切图/镜像icon.png);"));

    const QString startSheet = panel.start->styleSheet();
    QVERIFY2(startSheet.contains(QString("font-size: %1px;").arg(start)), qPrintable(startSheet));
    // The normal, hover and disabled blocks each hold a radius. Only the normal block has a font
    // size, yet all three get the same new radius, so the ratio found there applies to the whole
    // sheet. A rewritten radius has no blank after its colon, unlike the font size.
    QCOMPARE(startSheet.count(QString("border-radius:%1px;").arg(startRadius)), 3);
    QVERIFY(startSheet.contains("border-image:url(:/res/ui/connected_share_button_btn_normal.png);"));
    QVERIFY(panel.back->styleSheet().contains(QString("font-size: %1px;").arg(back)));
    QVERIFY2(panel.back->styleSheet().contains(QString("border-radius:%1px;").arg(backRadius)),
             qPrintable(panel.back->styleSheet()));
    // No font size: the close button keeps its images.
    QCOMPARE(panel.close->styleSheet(), QString::fromUtf8(kCloseSheet));
}

// A second pass must start from the sizes first read, not from its own earlier output. Otherwise
// the caption would go from 14 to 21 and then to 14 (21 x 0.7 = 14.7) instead of 9.
void TstWidgetsResize::secondPassRescalesFromFirstParse()
{
    Panel panel;
    ResizeTool::getInstance()->resizeLabels(&panel.root, 1.5f);
    ResizeTool::getInstance()->resizePushButtons(&panel.root, 1.5f);
    ResizeTool::getInstance()->resizeLabels(&panel.root, 0.7f);
    ResizeTool::getInstance()->resizePushButtons(&panel.root, 0.7f);
    QVERIFY(panel.caption->styleSheet().startsWith("font-size: 9px;"));   // 14 x 0.7, truncated
    QVERIFY(panel.start->styleSheet().contains("font-size: 12px;"));     // 18 x 0.7 = 12.6
    QVERIFY(panel.hint->styleSheet().startsWith("font-size: 11px;"));    // 17 x 0.7 = 11.9
}

// The class name cannot tell the two kinds apart, so this guards whatever else the tool uses to
// pick the kit's widgets.
void TstWidgetsResize::plainWidgetsAreLeftAlone()
{
    Panel panel(true);
    ResizeTool::getInstance()->resizeLabels(&panel.root, 2.0f);
    ResizeTool::getInstance()->resizePushButtons(&panel.root, 2.0f);
    QCOMPARE(panel.plainLabel->styleSheet(), QStringLiteral("font-size: 14px;"));
    QCOMPARE(panel.plainButton->styleSheet(), QStringLiteral("font-size: 14px;"));
    // The kit's widgets under the same root did change (14 x 2 and 18 x 2), which proves that the
    // passes ran and skipped only the plain ones.
    QVERIFY(panel.caption->styleSheet().startsWith("font-size: 28px;"));
    QVERIFY(panel.start->styleSheet().contains("font-size: 36px;"));
}

void TstWidgetsResize::walkOrderAndEmptyRoot()
{
    QWidget empty;
    ResizeTool::getInstance()->resizeLabels(&empty, 2.0f);
    QCOMPARE(ResizeTool::descendants(&empty).size(), 0);
    QCOMPARE(ResizeTool::descendants(nullptr).size(), 0);

    QWidget root;
    auto *a = new QWidget(&root);
    auto *b = new QWidget(&root);
    auto *a1 = new QWidget(a);
    auto *b1 = new QWidget(b);
    auto *a11 = new QWidget(a1);
    const QList<QObject *> walk = ResizeTool::descendants(&root);
    // The root itself is left out. A widget's direct children are listed first, then the
    // descendants of each child in turn, so a11 comes before b1. That is neither strictly level by
    // level nor strictly depth first.
    QCOMPARE(walk, (QList<QObject *>{a, b, a1, a11, b1}));
}

void TstWidgetsResize::uncalledOperations()
{
    QWidget root;
    auto *button = new VPushButton(&root);
    button->setStyleSheet("font-size: 10px;");
    auto *plain = new QPushButton(&root);
    ResizeTool *tool = ResizeTool::getInstance();

    // Unlike the sheet passes, the size operations reach plain buttons too.
    tool->resizeButtons(&root, 100, 40, 1.5f);
    QCOMPARE(button->size(), QSize(150, 60));
    QCOMPARE(plain->size(), QSize(150, 60));
    // The odd sizes show the cut: 50.5 becomes 50 and 20.5 becomes 20. Minimum and maximum get the
    // same value, which fixes the size.
    tool->fixButtonSizes(&root, 101, 41, 0.5f);
    QCOMPARE(button->minimumSize(), QSize(50, 20));
    QCOMPARE(plain->maximumSize(), QSize(50, 20));

    QLabel label;
    const int before = label.font().pixelSize();
    // 0 and 300 lie just outside the accepted sizes and must change nothing; 299 below is the
    // largest size shown to be accepted.
    tool->setFontPixelSize(&label, 0, QFont::Normal);
    tool->setFontPixelSize(&label, 300, QFont::Normal);
    QCOMPARE(label.font().pixelSize(), before);
    tool->setFontPixelSize(&label, 299, QFont::Bold);
    QCOMPARE(label.font().pixelSize(), 299);
    QCOMPARE(label.font().weight(), int(QFont::Bold));

    // This screen gives a factor of 1, so the lengths in the expected default sheet are unscaled.
    setScreenSizeOverride(QSize(1920, 1080));
    tool->applyPushButtonDefaults(&root, 0);
    QCOMPARE(button->styleSheet(),
             QString::fromUtf8("color:black;font-size:10px;font-weight:normal;font-family:\"微软雅黑\";"
                               "border:0px solid #E1E1E1;border-radius:5px;background:#D6D7D7;"));

    QWidget edits;
    auto *line = new VEditLine(&edits);
    line->setStyleSheet("font-size: 10px;");
    auto *text = new VEditPlainText(&edits);
    text->setStyleSheet("font-size: 10px; border-radius: 4px;");
    auto *combo = new VCombobox(&edits);
    combo->setObjectName("c");
    tool->resizeLineEdits(&edits, 2.0f);
    tool->resizePlainTextEdits(&edits, 2.0f);
    tool->refreshComboBoxes(&edits);
    QCOMPARE(line->styleSheet(), QStringLiteral("font-size: 20px;"));
    // The radius follows the font here as well: 4 x 20 / 10 = 8. The blank between the two
    // declarations survives.
    QCOMPARE(text->styleSheet(), QStringLiteral("font-size: 20px; border-radius:8px;"));
    // The object name goes into the selector, so it has to be set before the refresh.
    QVERIFY(combo->styleSheet().startsWith("QComboBox#c{"));
}

void TstWidgetsResize::restyleByClass()
{
    // Gives a factor of 2, which doubles the lengths both in the restyled sheet and in the rules
    // parsed further down.
    setScreenSizeOverride(QSize(3840, 2160));
    QWidget root;
    auto *w = new QWidget(&root);
    w->setObjectName("panel");
    w->setStyleSheet("QWidget#panel\n{\n\tborder-radius: 6px;\n\tbackground: url(:/res/a.png);\n}\n"
                     "QWidget#panel:hover\n{\n\tborder:1px solid red;\n}");
    auto *untouched = new QLabel(&root);
    untouched->setObjectName("panelLabel");
    untouched->setStyleSheet("color: red;");
    QCOMPARE(ResizeTool::getInstance()->restyleByClass(&root, {"QWidgets"}), 0);
    // The class in the selector takes the spelling from the list passed in. Blocks are packed onto
    // one line and lengths doubled, but the url declaration keeps the blank after its colon.
    QCOMPARE(w->styleSheet(),
             QStringLiteral("QWidgets#panel{border-radius:12px;background: url(:/res/a.png);}"
                            "QWidgets#panel:hover{border:2px solid red;}"));
    // Its name begins like the panel's, but its class is not in the list, so its sheet stays.
    QCOMPARE(untouched->styleSheet(), QStringLiteral("color: red;"));

    const std::vector<StyleRule> rules = ResizeTool::getInstance()->parseStyleRules(
        "QWidget", "pane", "QWidget#pane\n{\ncolor: red;\n}\nQWidget#pane:checked\n{\nborder:1px solid blue;\n}");
    // The result has four places whichever blocks the sheet holds. Index 0 is the plain block and
    // index 3 the checked one; a state without a block renders as an empty string.
    QCOMPARE(int(rules.size()), 4);
    QCOMPARE(QString::fromStdString(rules[0].render()), QStringLiteral("QWidget#pane{color:red;}"));
    QCOMPARE(QString::fromStdString(rules[1].render()), QString());
    // The :checked part is gone from the selector, so this text applies as an ordinary sheet once
    // the widget is in that state.
    QCOMPARE(QString::fromStdString(rules[3].render()), QStringLiteral("QWidget#pane{border:2px solid blue;}"));
}

QTEST_MAIN(TstWidgetsResize)
#include "tst_widgets_resize.moc"
