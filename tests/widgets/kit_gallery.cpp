// Shows every widget of the kit in one window, for looking at the kit.
//   kit_gallery --out DIR [--screen WxH] [--lang CODE] [--stay]
// --screen pretends a screen of that size (the kit scales to it); the whole
// display is grabbed into DIR/kit_gallery_WxH.png once the window is shown;
// --stay keeps the window open afterwards.
#include "screenshots/screenshotcli.h"
#include "widgets/circleloadingprogressbar.h"
#include "widgets/clickablelabel.h"
#include "widgets/iconhelper.h"
#include "widgets/ipctrl.h"
#include "widgets/kitresources.h"
#include "widgets/lineedit.h"
#include "widgets/mylineedit.h"
#include "widgets/myslider.h"
#include "widgets/ncframelesshelper.h"
#include "widgets/qanimationstackedwidget.h"
#include "widgets/resizetool.h"
#include "widgets/rotate_widget.h"
#include "widgets/screenmetrics.h"
#include "widgets/vcombobox.h"
#include "widgets/veditline.h"
#include "widgets/veditplaintext.h"
#include "widgets/vlabel.h"
#include "widgets/vpushbutton.h"
#include "widgets/vslider.h"
#include "widgets/vwidget.h"
#include "widgets/vwidgetbutton.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Builds a single window with samples of the kit's widgets, photographs the display 1.5 seconds
// after it is shown and exits with the result of the save, or keeps running with --stay. The
// helpers above main make the tiles and titled boxes, and main arranges them in a grid of three
// rows and two columns. The order of the setup matters: the screen size override and the kit's
// resources come before the widgets, and scaling comes after the last widget is in place but
// before the window is shown. The widgets belong to the window through Qt's parent chain, so
// nothing is deleted by hand.
const char *kCaption = "font-size: 14px;\nfont-family: Microsoft YaHei;\nfont-weight: 400;\ncolor: #FFFFFF;";

// Builds a checkable tile with an icon above a caption. The tile belongs to parent, and the icon
// and caption belong to the tile. The name must be unique in the window, because the style sheet
// finds the tile by it and the children's names are derived from it.
VWidgetButton *screenChoice(QWidget *parent, const QString &name, const QString &icon, const QString &text,
                            bool startChecked)
{
    auto *body = new VWidgetButton(parent);
    body->setObjectName(name);
    // Both %1 markers take the object name, so the rules apply to this tile and not to its
    // children. %2 becomes the default-checked line or nothing; the starting state is passed only
    // through this style sheet, with no setChecked call here.
    body->setStyleSheet(QString("QWidget#%1\n{\n\tbackground-color: #6D6D6D;\n\tborder-radius: 12px;\n"
                                "\tborder:3px solid transparent;\n}\n\nQWidget#%1:checked\n{\n%2\tborder:3px solid #009EA1;\n}")
                            .arg(name, startChecked ? "\tdefault-checked:true;\n" : ""));
    body->setMinimumSize(150, 130);
    auto *v = new QVBoxLayout(body);
    auto *logo = new VLabel(body);
    logo->setObjectName(name + "_logo");
    // A border-image is stretched to the widget's size, so the icon fills the 64x64 label whatever
    // size the file has. A background-image would keep its own size.
    logo->setStyleSheet(QString("border-image: url(%1);").arg(icon));
    logo->setFixedSize(64, 64);
    auto *caption = new VLabel(body);
    caption->setObjectName(name + "_caption");
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(kCaption);
    caption->setText(text);
    v->addWidget(logo, 0, Qt::AlignHCenter);
    v->addWidget(caption);
    return body;
}

// Builds a small checkable tile for window number i. The object name counts from 0 and the visible
// title from 1: i = 0 gives widget_window_preview0 with the title "Window 1".
VWidgetButton *windowTile(QWidget *parent, int i)
{
    auto *tile = new VWidgetButton(parent);
    tile->setObjectName(QString("widget_window_preview%1").arg(i));
    // A single arg() call replaces both %1 markers, so the plain and the checked rule name the
    // same tile. The name must match the one set just before, or neither rule applies.
    tile->setStyleSheet(QString("QWidget#widget_window_preview%1\n{\nbackground: #EEEEEE;\nborder-radius: 6px;\n}\n\n"
                                "QWidget#widget_window_preview%1:checked\n{\n\tborder:4px solid #DC4B29;\n}")
                            .arg(i));
    tile->setMinimumSize(110, 80);
    auto *v = new QVBoxLayout(tile);
    auto *title = new VLabel(tile);
    title->setStyleSheet("font-size: 12px;\ncolor: #333333;");
    title->setText(QString("Window %1").arg(i + 1));
    // The stretch takes the free height and pushes the title to the bottom of the tile.
    v->addStretch();
    v->addWidget(title, 0, Qt::AlignHCenter);
    return tile;
}

// Returns a titled box without a layout; the caller must install one before adding widgets to it.
QGroupBox *section(const QString &title, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    box->setStyleSheet("QGroupBox{font-weight:bold;}");
    return box;
}

} // namespace

int main(int argc, char **argv)
{
    ScreenshotCli cli(QStringLiteral("kit_gallery"), QStringLiteral("Every widget of the kit in one window."),
                      QStringLiteral("kit_gallery_WxH.png (the whole display)"));
    cli.addScreenOption(QString());
    cli.addOption({"lang", "Install the built translation :/lang/CODE.qm (default en).", "code", "en"});
    cli.addOption({"stay", "Keep the window open after writing the picture."});
    // Parsing needs no QApplication, so a result other than Go ends the program here, with that
    // result as exit code, before a display is needed.
    if (const int code = cli.parse(argc, argv); code != ScreenshotCli::Go)
        return code;
    QApplication app(argc, argv);
    if (!cli.makeOutDir())
        return 1;
    // Set before the first widget is built, so code that asks for the screen size or factor while
    // it is constructed already sees the pretended screen. An empty size leaves the real one in
    // force.
    if (!cli.screenSize().isEmpty())
        setScreenSizeOverride(cli.screenSize());
    // Comes before the first use of a ":/" path, which is the translation file just below,
    // followed by the images in the style sheets.
    KitResources::ensureLoaded();
    QTranslator translator;
    // A missing translation isn't fatal: translate() then returns its key, and the start button
    // would read "str_mirror_start".
    if (translator.load(QString(":/lang/%1.qm").arg(cli.value("lang"))))
        QCoreApplication::installTranslator(&translator);

    // Declared after app, so it is destroyed before it; Qt requires widgets to be gone before the
    // application object is.
    QWidget window;
    window.setObjectName("kitGallery");
    window.setWindowTitle("Palvento widget kit");
    window.setStyleSheet("QWidget#kitGallery{background:#F7F7F7;}");
    auto *grid = new QGridLayout(&window);

    // The casting panel's look: two screen choices and three buttons on a dark panel.
    auto *panel = new QWidget(&window);
    panel->setObjectName("castPanel");
    panel->setStyleSheet("QWidget#castPanel{background:#3C3C3C;border-radius:10px;}");
    auto *pv = new QVBoxLayout(panel);
    auto *hint = new VLabel(panel);
    hint->setStyleSheet("font-size: 18px;\nfont-family: Microsoft YaHei;\ncolor: #FFFFFF;");
    hint->setText(QCoreApplication::translate("StartMirror", "str_chose_window_hint"));
    pv->addWidget(hint);
    auto *choices = new QHBoxLayout;
    auto *whole = screenChoice(panel, "widget_screen_mirror_body", QString::fromUtf8(":/res/切图/镜像icon.png"),
                               "Whole screen", true);
    auto *extend = screenChoice(panel, "widget_expand_screen_body", QString::fromUtf8(":/res/切图/扩展屏幕icon.png"),
                                "Extended screen", false);
    // Only one screen choice at a time, as the picker does.
    QObject::connect(whole, &VWidgetButton::checked, extend, [extend](bool on) { if (on) extend->setChecked(false); });
    // Both handlers act only on true. Checking extend unchecks whole, and if that sends
    // checked(false) back, the other handler does nothing, so the pair can't call each other in a
    // loop.
    QObject::connect(extend, &VWidgetButton::checked, whole, [whole](bool on) { if (on) whole->setChecked(false); });
    choices->addWidget(whole);
    choices->addWidget(extend);
    pv->addLayout(choices);
    auto *buttons = new QHBoxLayout;
    auto *close = new VPushButton(panel);
    close->setObjectName("pushButton_close");
    close->setFlat(true);
    close->setFixedSize(36, 36);
    close->setStyleSheet(QString::fromUtf8("QPushButton#pushButton_close\n{\n\tborder-image: url(:/res/切图/叉号 (2).png);\n}\n\n"
                                           "QPushButton#pushButton_close:hover\n{\n\tborder-image: url(:/res/切图/叉号 (1).png);\n}"));
    auto *start = new VPushButton(panel);
    start->setObjectName("pushButton_start_mirror");
    start->setText(QCoreApplication::translate("StartMirror", "str_mirror_start"));
    start->setMinimumSize(180, 44);
    start->setStyleSheet("QPushButton#pushButton_start_mirror{\n\tfont-size: 18px;\n\tcolor:#333333;\n\tborder:none;\n"
                         "\tbackground:none;\n\tborder-image:url(:/res/ui/connected_share_button_btn_normal.png);\n"
                         "\tborder-radius: 8px;\n\tpadding-left:10px;\n\tpadding-right:10px;\n}\n"
                         "QPushButton#pushButton_start_mirror:hover{\n"
                         "\tborder-image:url(:/res/ui/connected_share_button_btn_pressed.png);\n\tborder-radius: 8px;\n}");
    buttons->addWidget(close);
    // The stretch holds the close button at the left edge and the start button at the right.
    buttons->addStretch();
    buttons->addWidget(start);
    pv->addLayout(buttons);
    // The panel spans rows 0 and 1 of the left column, beside the inputs in row 0 and the sliders
    // in row 1. The tiles and the sliding stack share row 2.
    grid->addWidget(panel, 0, 0, 2, 1);

    // Window tiles.
    auto *tiles = section("VWidgetButton tiles", &window);
    auto *tl = new QHBoxLayout(tiles);
    for (int i = 0; i < 3; ++i) {
        VWidgetButton *t = windowTile(tiles, i);
        // The middle tile starts checked, so the picture shows the checked border next to two
        // unchecked tiles.
        if (i == 1)
            t->setChecked(true);
        tl->addWidget(t);
    }
    grid->addWidget(tiles, 2, 0);

    // Inputs.
    auto *inputs = section("Inputs", &window);
    auto *il = new QGridLayout(inputs);
    auto *combo = new VCombobox(inputs);
    combo->setObjectName("galleryCombo");
    combo->addItems({"1080p", "720p", "4K"});
    combo->applyStyle();
    auto *editLine = new VEditLine(inputs);
    editLine->setStyleSheet("font-size: 16px; border: 1px solid #BBBBBB; border-radius: 4px; padding: 2px;");
    editLine->setPlaceholderText("VEditLine");
    auto *plain = new VEditPlainText(inputs);
    plain->setStyleSheet("font-size: 14px; border: 1px solid #BBBBBB; border-radius: 6px;");
    plain->setPlainText("VEditPlainText\nsecond line");
    plain->setMaximumHeight(70);
    auto *myEdit = new MyLineEdit(inputs);
    myEdit->setPlaceholderText("MyLineEdit: code or address");
    auto *typing = new LineEdit(inputs);
    typing->setText("LineEdit");
    auto *ip = new IPCtrl(inputs);
    // The labels made without a parent are adopted by inputs when they enter its layout, and are
    // deleted with it.
    il->addWidget(new QLabel("VCombobox"), 0, 0);
    il->addWidget(combo, 0, 1);
    // The last two numbers are the row and column span: the wide inputs cover both columns, while
    // the label, the combo box and the two short inputs take one each.
    il->addWidget(editLine, 1, 0, 1, 2);
    il->addWidget(plain, 2, 0, 1, 2);
    il->addWidget(myEdit, 3, 0, 1, 2);
    il->addWidget(typing, 4, 0);
    il->addWidget(ip, 4, 1);
    grid->addWidget(inputs, 0, 1);

    // Sliders, labels and the small widgets.
    auto *small = section("Sliders, labels, spinners", &window);
    auto *sl = new QGridLayout(small);
    auto *vslider = new VSlider(small);
    vslider->setOrientation(Qt::Horizontal);
    vslider->setRange(0, 100);
    vslider->setValue(60);
    vslider->applyStyle();
    // The value sent with jumpClicked goes straight to the slider's own setValue, which bounds it
    // to the range 0 to 100.
    QObject::connect(vslider, &VSlider::jumpClicked, vslider, &QSlider::setValue);
    auto *mySlider = new MySlider(small);
    mySlider->setOrientation(Qt::Horizontal);
    mySlider->setRange(0, 100);
    mySlider->setValue(30);
    auto *link = new ClickableLabel(small);
    link->setText("<u>ClickableLabel: Restore Defaults</u>");
    link->setStyleSheet("color:#009EA1;");
    QObject::connect(link, &ClickableLabel::clicked, link, [link] { link->setText("<u>clicked</u>"); });
    auto *spinner = new Rotate_Widget(small);
    spinner->setFixedSize(48, 48);
    auto *loading = new CircleLoadingProgressBar(small);
    loading->setStyleSheet("background:#3C3C3C;");
    auto *icon = new QLabel(small);
    IconHelper *icons = new IconHelper(&app);
    // An empty family or the default QFont counts as having no icon font. 0xF108 lies in Unicode's
    // private use area, where an ordinary font normally has no glyph, so a plain text is shown
    // instead of a broken symbol.
    if (icons->iconFont().family().isEmpty() || icons->iconFont() == QFont())
        icon->setText("(no icon font embedded)");
    else
        icons->setIcon(icon, QChar(0xF108), 18);
    auto *plainWidget = new VWidget(small);
    plainWidget->setStyleSheet("background:#DDDDDD;");
    // A QWidget subclass doesn't by itself paint a style sheet background; without this attribute
    // the grey bar could stay invisible.
    plainWidget->setAttribute(Qt::WA_StyledBackground);
    plainWidget->setMinimumHeight(16);
    sl->addWidget(new QLabel("VSlider"), 0, 0);
    sl->addWidget(vslider, 0, 1);
    sl->addWidget(new QLabel("MySlider"), 1, 0);
    sl->addWidget(mySlider, 1, 1);
    sl->addWidget(link, 2, 0, 1, 2);
    sl->addWidget(spinner, 3, 0);
    sl->addWidget(loading, 3, 1);
    sl->addWidget(new QLabel("IconHelper"), 4, 0);
    sl->addWidget(icon, 4, 1);
    sl->addWidget(new QLabel("VWidget"), 5, 0);
    sl->addWidget(plainWidget, 5, 1);
    grid->addWidget(small, 1, 1);

    // The sliding stack turns its pages; the frameless helper lets the window be dragged.
    auto *stackBox = section("QAnimationStackedWidget", &window);
    auto *stl = new QVBoxLayout(stackBox);
    auto *stack = new QAnimationStackedWidget(stackBox);
    const char *colours[] = {"#009EA1", "#DC4B29", "#6D6D6D"};
    // The bound must not exceed the number of entries in colours, since i indexes it. The pages
    // need no parent, because addWidget hands them over to the stack.
    for (int i = 0; i < 3; ++i) {
        auto *page = new QLabel(QString("page %1 - swipe or wait").arg(i + 1));
        page->setAlignment(Qt::AlignCenter);
        page->setStyleSheet(QString("background:%1;color:white;font-size:16px;").arg(colours[i]));
        stack->addWidget(page);
    }
    stack->setMinimumHeight(60);
    stl->addWidget(stack);
    auto *nextPage = new VPushButton(stackBox);
    nextPage->setText("next()");
    nextPage->setStyleSheet("QPushButton{\nfont-size: 14px;\nborder-radius: 4px;\nbackground:#E7E7E7;\n}");
    QObject::connect(nextPage, &QPushButton::clicked, stack, &QAnimationStackedWidget::next);
    stl->addWidget(nextPage);
    grid->addWidget(stackBox, 2, 1);

    const float factor = screenFactor();
    // Both calls work on the widgets found under window, so a label or button added after this
    // point would keep its unscaled size.
    ResizeTool::getInstance()->resizeLabels(&window, factor);
    ResizeTool::getInstance()->resizePushButtons(&window, factor);

    // Declared after window, so it is torn down first, while the window it is attached to still
    // exists.
    NcFramelessHelper frameless;
    frameless.attach(&window);

    // A starting size only: if the scaled contents need more room, the layout's minimum size wins.
    window.resize(960, 640);
    window.move(40, 40);
    window.show();

    // The name uses the size the kit reports, while the grab below covers the real display, so the
    // picture's own dimensions can differ from those in its name.
    const QSize screen = primaryScreenSize();
    const QString file = cli.outDir() + QStringLiteral("/kit_gallery_%1x%2.png").arg(screen.width()).arg(screen.height());
    const bool stay = cli.isSet("stay");
    // The timer fires inside app.exec(), after the window has had 1.5 seconds to appear and paint.
    // file and stay are copied into the lambda; app is taken by reference, which holds because it
    // outlives its own event loop.
    QTimer::singleShot(1500, &app, [&app, file, stay] {
        // Window id 0 means the whole screen, so the picture includes whatever else is on the
        // display.
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        const bool ok = shot.save(file, "PNG");
        std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "written" : "cannot write", qPrintable(file));
        // Without --stay the save result becomes the exit code of exec(). With it the loop runs on
        // until the window is closed.
        if (!stay)
            app.exit(ok ? 0 : 1);
    });
    return app.exec();
}
