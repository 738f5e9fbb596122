// Style-sheet builder and the widgets that compose or rescale their own sheets.
#include "widgets/fontstyle.h"
#include "widgets/paddingproperty.h"
#include "widgets/screenmetrics.h"
#include "widgets/stylerule.h"
#include "widgets/vcombobox.h"
#include "widgets/veditline.h"
#include "widgets/veditplaintext.h"
#include "widgets/vlabel.h"
#include "widgets/vpushbutton.h"
#include "widgets/vslider.h"
#include "widgets/vwidget.h"

#include <QApplication>
#include <QMouseEvent>

#include <QListView>
#include <QSignalSpy>
#include <QTest>

// Checks style-sheet text by building rules or widgets and comparing the resulting sheet with the
// text expected, character for character in most cases. Slots whose names end in _data fill a
// table, and Qt Test runs the matching slot once for each row, fetching the columns by name. Many
// cases fix a screen size first, because the sizes in the sheets follow a factor taken from the
// screen. That override is shared by the whole process, so it is reset between runs. The rescaling
// cases follow a fixed order: set a sheet, parse it, then ask for a new font size and read the
// sheet back.
class TstWidgetsStyle : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and after each data row, also when a failed
    // comparison has returned early. A screen size fixed by one row therefore does not carry over
    // into the next.
    void cleanup() { setScreenSizeOverride(QSize()); }

    void formatDeclaration_data();
    void formatDeclaration();
    void selector_data();
    void selector();
    void renderRules();
    void equalityIgnoresTextAndScale();
    void fontAndPadding();

    void screenMeasures_data();
    void screenMeasures();

    void comboBoxSheets_data();
    void comboBoxSheets();
    void comboBoxIgnoresWheel();

    void sliderStyle_data();
    void sliderStyle();
    void sliderJump();

    void pushButtonRescale_data();
    void pushButtonRescale();
    void pushButtonParsesOnce();

    void labelRescale_data();
    void labelRescale();
    void labelLineHeight();
    void labelColour();
    void plainWidget();

    void editRescale_data();
    void editRescale();
};

// The first five columns match the StyleProperty constructor arguments in order. The expected text
// is the name followed by the filled-in format, with the number multiplied by the scale.
void TstWidgetsStyle::formatDeclaration_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("number");
    QTest::addColumn<float>("scale");
    QTest::addColumn<QString>("expected");

    QTest::newRow("size at 1.5") << "font-size:" << "%.0fpx;" << "" << 18.f << 1.5f << "font-size:27px;";
    // The scale of -1 goes with rows that print no number, so here the text alone fills the
    // format.
    QTest::newRow("colour, no number") << "background:" << "%s;" << "#E7E7E7" << 0.f << -1.f << "background:#E7E7E7;";
    // A format without a conversion is copied as it is, and the 7 and the 1.5 leave no trace.
    QTest::newRow("fixed value") << "outline:" << "none;" << "" << 7.f << 1.5f << "outline:none;";
    QTest::newRow("14 at 1.5 rounds") << "font-size:" << "%.0fpx;" << "" << 14.f << 1.5f << "font-size:21px;";
    // 18 * 0.6 is 10.8, which prints as 11, so the result is rounded and not cut off.
    QTest::newRow("18 at 0.6 rounds") << "font-size:" << "%.0fpx;" << "" << 18.f << 0.6f << "font-size:11px;";
    // Zero counts as a real scale, not as "no scale given": 12 * 0 prints 0px and not 12px.
    QTest::newRow("scale 0") << "border-radius:" << "%.0fpx;" << "" << 12.f << 0.f << "border-radius:0px;";
    // The number fills the first conversion and the text the second. 1 * 1.5 gives 1.5, printed as
    // 2.
    QTest::newRow("length and colour") << "border:" << "%.0fpx solid %s;" << "gray" << 1.f << 1.5f << "border:2px solid gray;";
    // 37.5 becomes 38. Rounding halves up and rounding halves to even agree here and for the 1.5
    // above, so these rows do not depend on which one is used.
    QTest::newRow("25 at 1.5") << "width:" << "%.0fpx;" << "" << 25.f << 1.5f << "width:38px;";
    // With an empty format the name is the whole declaration, and its leading tab has to survive.
    QTest::newRow("empty format") << "\tbackground: url(:/a.png);" << "" << "" << 0.f << -1.f << "\tbackground: url(:/a.png);";
    // The text and the fixed part of a format are data, never conversions.
    QTest::newRow("conversions in text") << "background:" << "%s;" << "%s%n%x%08d" << 0.f << -1.f << "background:%s%n%x%08d;";
    // The percent sign before the semicolon starts no conversion, so it stays and the scaled
    // number, 6, is dropped.
    QTest::newRow("percent in format") << "width:" << "50%;" << "" << 3.f << 2.f << "width:50%;";
    // A doubled percent sign prints as one, after 30 * 2 has filled the conversion before it.
    QTest::newRow("escaped percent") << "width:" << "%.0f%%;" << "" << 30.f << 2.f << "width:60%;";
    // Here the colon belongs to the format instead of the name. The two are simply joined, so both
    // ways of splitting a declaration work.
    QTest::newRow("read-back declaration") << "border-radius" << ":%.0fpx;" << "" << 12.f << 2.f << "border-radius:24px;";
}

void TstWidgetsStyle::formatDeclaration()
{
    QFETCH(QString, name);
    QFETCH(QString, format);
    QFETCH(QString, text);
    QFETCH(float, number);
    QFETCH(float, scale);
    QFETCH(QString, expected);
    const StyleProperty p(name.toStdString(), format.toStdString(), text.toStdString(), number, scale);
    QCOMPARE(QString::fromStdString(StyleFormatter().format(p)), expected);
}

// The %s kept in each expected text is the slot between the braces where the declarations go
// later.
void TstWidgetsStyle::selector_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("sub");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("expected");
    QTest::newRow("hover") << "btn" << "QWidget" << "" << "hover" << "QWidget#btn:hover{%s}";
    QTest::newRow("sub-control and state") << "box" << "QListView" << "item" << "selected" << "QListView#box::item:selected{%s}";
    // Empty parts take their separators with them: no #, no :: and no single colon is left behind.
    QTest::newRow("class only") << "" << "QComboBox" << "" << "" << "QComboBox{%s}";
    QTest::newRow("sub-control only") << "c" << "QComboBox" << "drop-down" << "" << "QComboBox#c::drop-down{%s}";
}

void TstWidgetsStyle::selector()
{
    QFETCH(QString, object);
    QFETCH(QString, cls);
    QFETCH(QString, sub);
    QFETCH(QString, state);
    QFETCH(QString, expected);
    // The object name is passed before the class, although the class comes first in the selector.
    const StyleRule rule(object.toStdString(), cls.toStdString(), sub.toStdString(), state.toStdString());
    QCOMPARE(QString::fromStdString(rule.selectorFormat), expected);
}

void TstWidgetsStyle::renderRules()
{
    StyleRule rule("btn", "QWidget", "", "hover");
    // A rule without properties renders to nothing, while wrap() with an empty body still writes
    // the selector and braces. Callers can therefore join rendered rules without getting empty
    // blocks.
    QCOMPARE(QString::fromStdString(rule.render()), QString());
    QCOMPARE(QString::fromStdString(rule.wrap("")), QStringLiteral("QWidget#btn:hover{}"));

    const StyleProperty colour("color:", "%s;", "white", 0, -1);
    const StyleProperty size("font-size:", "%.0fpx;", "", 14, 1);
    rule.setProperties({colour, size});
    QCOMPARE(QString::fromStdString(rule.render()), QStringLiteral("QWidget#btn:hover{color:white;font-size:14px;}"));

    // The second call replaces the earlier list, or the colour would appear twice. Order and
    // duplicates are kept as given, which matters because a later declaration overrides an earlier
    // one in a style sheet.
    rule.setProperties({size, colour, size});
    QCOMPARE(QString::fromStdString(rule.render()),
             QStringLiteral("QWidget#btn:hover{font-size:14px;color:white;font-size:14px;}"));

    // A selector part with a percent sign is inserted as it stands.
    const StyleRule odd("a%sb", "QWidget", "", "");
    // The object name brings its own %s in front of the slot for the body. Filling the first %s
    // found would put the declarations inside the name.
    QCOMPARE(QString::fromStdString(odd.wrap("x:1;")), QStringLiteral("QWidget#a%sb{x:1;}"));

    // A default-constructed rule has no selector, so it renders to nothing even when it holds
    // properties.
    StyleRule placeholder;
    placeholder.setProperties({colour});
    QCOMPARE(QString::fromStdString(placeholder.render()), QString());

    // Assignment has to carry over both the selector and the properties, since the rendered text
    // needs both.
    StyleRule assigned;
    assigned = rule;
    QCOMPARE(assigned.render(), rule.render());
}

// Two properties count as equal when they differ just in text and scale. The third one also has
// another number, 1 instead of 0, and that makes it unequal.
void TstWidgetsStyle::equalityIgnoresTextAndScale()
{
    const StyleProperty a("background:", "%s;", "#CDE8FF", 0, -1);
    const StyleProperty b("background:", "%s;", "#E7E7E7", 0, 2);
    const StyleProperty c("background:", "%s;", "#E7E7E7", 1, 2);
    QVERIFY(a == b);
    QVERIFY(a != c);
}

void TstWidgetsStyle::fontAndPadding()
{
    FontStyle font(18, "微软雅黑", "black", "normal", 1);
    // The sheets are std::string bytes in UTF-8, and the family name is not ASCII, so both sides
    // must be decoded as UTF-8.
    QCOMPARE(QString::fromStdString(font.render()),
             QString::fromUtf8("color:black;font-size:18px;font-weight:normal;font-family:\"微软雅黑\";"));
    // setScale() returns the rebuilt text. 18 * 1.5 gives 27px, and the other declarations stay
    // the same.
    QCOMPARE(QString::fromStdString(font.setScale(1.5f)),
             QString::fromUtf8("color:black;font-size:27px;font-weight:normal;font-family:\"微软雅黑\";"));
    // rendered() hands back the text of the latest scale, so it has to be read after setScale() to
    // show 27px.
    QCOMPARE(QString::fromStdString(font.rendered()),
             QString::fromUtf8("color:black;font-size:27px;font-weight:normal;font-family:\"微软雅黑\";"));
    QCOMPARE(QString::fromStdString(PaddingProperty(0, 0, 2, 8).render()), QStringLiteral("padding:0px 0px 2px 8px;"));
    // Paddings are not scaled: any screen gives the same text.
    setScreenSizeOverride(QSize(3840, 2160));
    QCOMPARE(QString::fromStdString(PaddingProperty(0, 0, 2, 8).render()), QStringLiteral("padding:0px 0px 2px 8px;"));
}

// In these rows the factor is the width divided by the base, and the vertical factor is the height
// divided by the other of 1920 and 1080. The base is 1920 unless the screen is higher than it is
// wide.
void TstWidgetsStyle::screenMeasures_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("longSide");
    QTest::addColumn<int>("base");
    QTest::addColumn<float>("factor");
    QTest::addColumn<float>("vertical");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 1920 << 1920 << 1.0f << 1.0f;
    QTest::newRow("2880x1620") << QSize(2880, 1620) << 2880 << 1920 << 1.5f << 1.5f;
    QTest::newRow("1366x768") << QSize(1366, 768) << 1366 << 1920 << 1366.f / 1920.f << 768.f / 1080.f;
    // Portrait swaps the two references: 1080 / 1080 and 1920 / 1920 both give 1. Dividing the
    // long side by the base would give about 1.78 instead, so the two values must not be combined
    // that way.
    QTest::newRow("portrait 1080x1920") << QSize(1080, 1920) << 1920 << 1080 << 1.0f << 1.0f;
    // Equal sides take the landscape base, giving 1200 / 1920 = 0.625 across and about 1.11 down.
    QTest::newRow("square 1200x1200") << QSize(1200, 1200) << 1200 << 1920 << 1200.f / 1920.f << 1200.f / 1080.f;
}

void TstWidgetsStyle::screenMeasures()
{
    QFETCH(QSize, screen);
    QFETCH(int, longSide);
    QFETCH(int, base);
    QFETCH(float, factor);
    QFETCH(float, vertical);
    setScreenSizeOverride(screen);
    QCOMPARE(screenLongSide(), longSide);
    QCOMPARE(screenFactorBase(), base);
    // QCOMPARE compares floats with a small relative tolerance, so quotients such as 1366 / 1920
    // need not match to the last bit.
    QCOMPARE(screenFactor(), factor);
    QCOMPARE(screenVerticalFactor(), vertical);
}

void TstWidgetsStyle::comboBoxSheets_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("list");

    // The weight and family are the same at both factors and recur in the box and list sheets, so
    // they are written once.
    const QString fam = QString::fromUtf8("font-weight:normal;font-family:\"微软雅黑\";");
    QTest::newRow("factor 1") << QSize(1920, 1080)
        << QString("QComboBox#combo{outline:none;border:1px solid gray;border-radius:5px;background:#E7E7E7;"
                   "color:black;font-size:18px;" + fam + "padding:0px 0px 2px 8px;}"
                   "QComboBox#combo::drop-down{width:25px;background:transparent;}"
                   "QComboBox#combo::down-arrow{height:25px;width:25px;image:url(:/res/ic_v4_guide_hide_black_normal.png);}")
        << QString("QListView#comboListView{color:black;font-size:18px;" + fam + "outline:none;}"
                   "QListView#comboListView::item{border-left:6px solid transparent;outline:none;padding:2px 0px 2px 0px;}"
                   "QListView#comboListView::item:selected{border-left:6px solid transparent;outline:none;color:black;font-size:18px;"
                   + fam + "background:#CDE8FF;padding:2px 0px 2px 0px;}"
                   "QListView#comboListView::item:hover{border-left:6px solid transparent;outline:none;color:black;font-size:18px;"
                   + fam + "background:#CDE8FF;padding:2px 0px 2px 0px;}");
    // Each length is scaled and rounded by itself: 1 to 2, 5 to 8, 6 to 9, 18 to 27 and 25 to 38.
    // The paddings keep their values from the row above.
    QTest::newRow("factor 1.5") << QSize(2880, 1620)
        << QString("QComboBox#combo{outline:none;border:2px solid gray;border-radius:8px;background:#E7E7E7;"
                   "color:black;font-size:27px;" + fam + "padding:0px 0px 2px 8px;}"
                   "QComboBox#combo::drop-down{width:38px;background:transparent;}"
                   "QComboBox#combo::down-arrow{height:38px;width:38px;image:url(:/res/ic_v4_guide_hide_black_normal.png);}")
        << QString("QListView#comboListView{color:black;font-size:27px;" + fam + "outline:none;}"
                   "QListView#comboListView::item{border-left:9px solid transparent;outline:none;padding:2px 0px 2px 0px;}"
                   "QListView#comboListView::item:selected{border-left:9px solid transparent;outline:none;color:black;font-size:27px;"
                   + fam + "background:#CDE8FF;padding:2px 0px 2px 0px;}"
                   "QListView#comboListView::item:hover{border-left:9px solid transparent;outline:none;color:black;font-size:27px;"
                   + fam + "background:#CDE8FF;padding:2px 0px 2px 0px;}");
}

void TstWidgetsStyle::comboBoxSheets()
{
    QFETCH(QSize, screen);
    QFETCH(QString, box);
    QFETCH(QString, list);
    // The override comes before the widget is built, so any size read during construction or
    // styling already uses this screen.
    setScreenSizeOverride(screen);
    VCombobox combo;
    // The name must be set before styling, because it goes into the selectors and also gives the
    // list view its own name, here comboListView.
    combo.setObjectName(QStringLiteral("combo"));
    combo.applyStyle();
    QCOMPARE(combo.styleSheet(), box);
    QCOMPARE(combo.listView()->objectName(), QStringLiteral("comboListView"));
    QCOMPARE(combo.listView()->styleSheet(), list);
    // The styled list must be the one the popup shows, or its sheet would have no visible effect.
    // The cast gives QCOMPARE two operands of the same type.
    QCOMPARE(combo.view(), static_cast<QAbstractItemView *>(combo.listView()));
    // A second pass rebuilds the same look.
    combo.applyStyle();
    QCOMPARE(combo.styleSheet(), box);
}

void TstWidgetsStyle::comboBoxIgnoresWheel()
{
    VCombobox combo;
    combo.addItems({"a", "b", "c"});
    // Starting on the middle item leaves room on both sides, so a wheel step in either direction
    // would show as a changed index.
    combo.setCurrentIndex(1);
    combo.setFocus();
    // An angle delta of -120 is one notch down, which a focused QComboBox would normally take as a
    // move to the next item.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&combo, &wheel);
    QCOMPARE(combo.currentIndex(), 1);
    // Wheel events start out accepted, so this shows that the box ignored it. Qt passes an ignored
    // wheel event on to the parent, which lets a surrounding area scroll.
    QVERIFY(!wheel.isAccepted());
}

// The columns hold the lengths 6, 3 and 13 after scaling. At a width of 1366 the factor is about
// 0.711, so 4.27, 2.13 and 9.25 come out as 4, 2 and 9.
void TstWidgetsStyle::sliderStyle_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("l6");
    QTest::addColumn<int>("l3");
    QTest::addColumn<int>("l13");
    QTest::newRow("1920") << QSize(1920, 1080) << 6 << 3 << 13;
    QTest::newRow("3840") << QSize(3840, 2160) << 12 << 6 << 26;
    QTest::newRow("1366") << QSize(1366, 768) << 4 << 2 << 9;
}

void TstWidgetsStyle::sliderStyle()
{
    QFETCH(QSize, screen);
    QFETCH(int, l6);
    QFETCH(int, l3);
    QFETCH(int, l13);
    setScreenSizeOverride(screen);
    VSlider slider;
    // The colour is given without a # and the sheet adds it. It is set first because applyStyle()
    // writes it into the gradients.
    slider.setColor(QStringLiteral("00ff00"));
    QCOMPARE(slider.applyStyle(), 0);
    // The rules are joined without separators. Each arg() call fills the lowest numbered marker
    // wherever it occurs, so the one value for %2 sets both handle margins. They are negative,
    // which lets the handle stand out above and below the groove.
    const QString expected =
        QString("QSlider::groove:horizontal,QSlider::add-page:horizontal{background:#808080;height:%1px;border-radius:%2px;}")
            .arg(l6).arg(l3)
        + QString("QSlider::sub-page:horizontal{height:%1px;border-radius:%2px;background:qlineargradient(spread:pad,x1:0,y1:0,x2:0,y2:1,stop:0 #00ff00, stop:1 #00ff00);}")
              .arg(l6).arg(l3)
        + QString("QSlider::handle:horizontal{width:%1px;margin-top:-%2px;margin-bottom:-%2px;border-radius:%3px;background:qradialgradient(spread:pad, cx:1, cy:1, radius:1, fx:1, fy:1,stop:0 #00ff00, stop:1 #00ff00);}")
              .arg(l13).arg(l3).arg(l6);
    QCOMPARE(slider.styleSheet(), expected);
    // Styling again must not pile rules up.
    slider.applyStyle();
    slider.applyStyle();
    QCOMPARE(slider.styleSheet(), expected);
}

void TstWidgetsStyle::sliderJump()
{
    VSlider slider;
    // A QSlider is vertical by default, and this case depends on the x position of the press.
    slider.setOrientation(Qt::Horizontal);
    slider.setRange(0, 100);
    slider.setValue(70);
    slider.resize(200, 20);
    QSignalSpy jumps(&slider, &VSlider::jumpClicked);
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
    QCOMPARE(jumps.count(), 1);
    // The press lies at 50 of 200 pixels on a range of 0 to 100, so the reported value is 25.
    QCOMPARE(jumps.at(0).at(0).toInt(), 25);
    QCOMPARE(slider.value(), 70); // it reports, it does not move
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
    // The right button at x = 150 would report 75 if it counted, but the number of signals stays
    // at 1. The release before it ends the first press, so the two do not mix.
    QTest::mousePress(&slider, Qt::RightButton, Qt::NoModifier, QPoint(150, 10));
    QCOMPARE(jumps.count(), 1);
}

// Three rules with one font size and three equal radii. A single new size must therefore also
// change the radii in the hover and disabled rules, or the corners would differ between states.
static const char *kStartButtonSheet =
    "QPushButton#pushButton_start_mirror{\n\tfont-size: 18px;\n\tcolor:#333333;\n\tborder:none;\n\tbackground:none;\n"
    "\tborder-image:url(:/res/ui/connected_share_button_btn_normal.png);\n\tborder-radius: 8px;\n"
    "\tpadding-left:10px;\n\tpadding-right:10px;\n}\n"
    "QPushButton#pushButton_start_mirror:hover{\n\tborder-image:url(:/res/ui/connected_share_button_btn_pressed.png);\n"
    "\tborder-radius: 8px;\n}\n"
    "QPushButton#pushButton_start_mirror:disabled{\n\tborder-image:url(:/res/ui/connected_share_button_btn_pressed.png);\n"
    "\tborder-radius: 8px;\n}";

void TstWidgetsStyle::pushButtonRescale_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("px");
    QTest::addColumn<int>("parsedSize");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("mustContain");
    QTest::addColumn<int>("radiusCount");

    // The radius grows with the font: 8 * 27 / 18 = 12. A rewritten radius has no blank after its
    // colon, which sets it apart from an untouched one.
    QTest::newRow("start button at 27") << QString(kStartButtonSheet) << 27 << 18 << 0
                                        << QStringList{"font-size: 27px;", "border-radius:12px;"} << 3;
    // The radius is not rounded: 8 * 14 / 18 is written as 6.22222.
    QTest::newRow("radius in proportion") << QString(kStartButtonSheet) << 14 << 18 << 0
                                          << QStringList{"font-size: 14px;", "border-radius:6.22222px;"} << 3;
    // The parsed size is that of the first rule, yet both rules get the new size, so the
    // difference between 18 and 20 is lost.
    QTest::newRow("two sizes both set") << QString("QPushButton{\nfont-size: 18px;\n}\nQPushButton:hover{\nfont-size: 20px;\n}")
                                        << 30 << 18 << 0 << QStringList{"font-size: 30px;\n}\nQPushButton:hover{\nfont-size: 30px;"} << 0;
    // A size written without a blank reads as 0; the radius then keeps its value.
    QTest::newRow("size 0 keeps radius") << QString("QPushButton{\nfont-size:18px;\nborder-radius: 8px;\n}")
                                         << 20 << 0 << 0 << QStringList{"font-size: 20px;", "border-radius:8px;"} << 1;
    // Without a font size there is nothing to scale from, so the result is 1 and the radius stays.
    // The count of 0 means "not checked", since the sheet does hold one radius.
    QTest::newRow("no font size") << QString("QPushButton{\nborder-image: url(:/x.png);\nborder-radius: 8px;\n}")
                                  << 20 << 0 << 1 << QStringList{"border-radius: 8px;"} << 0;
}

void TstWidgetsStyle::pushButtonRescale()
{
    QFETCH(QString, sheet);
    QFETCH(int, px);
    QFETCH(int, parsedSize);
    QFETCH(int, result);
    QFETCH(QStringList, mustContain);
    QFETCH(int, radiusCount);
    VPushButton button;
    button.setStyleSheet(sheet);
    // Going through the base class checks that the button works for code that knows just the
    // adapter interface.
    VResolutionAdapter *adapter = &button;
    QCOMPARE(adapter->parseStyleSheet(0), 0);
    QCOMPARE(adapter->fontSize(), parsedSize);
    QCOMPARE(adapter->setFontSize(px), result);
    for (const QString &piece : mustContain)
        QVERIFY2(button.styleSheet().contains(piece), qPrintable(button.styleSheet()));
    // A result of 1 means nothing was rescaled, so the whole sheet must be the same as before, not
    // just the pieces listed.
    if (result == 1)
        QCOMPARE(button.styleSheet(), sheet);
    if (radiusCount > 0)
        QCOMPARE(button.styleSheet().count(QStringLiteral("border-radius:")), radiusCount);
    // A leftover marker would mean a template reached the widget before its values were filled in.
    // The inf and nan checks catch a radius scaled by a division by the font size of 0.
    QVERIFY(!button.styleSheet().contains(QLatin1String("%1")));
    QVERIFY(!button.styleSheet().contains(QLatin1String("%2")));
    QVERIFY(!button.styleSheet().contains(QLatin1String("inf")));
    QVERIFY(!button.styleSheet().contains(QLatin1String("nan")));
}

void TstWidgetsStyle::pushButtonParsesOnce()
{
    VPushButton button;
    // The subclass reports the class name of its Qt base, so code that looks at className() sees
    // an ordinary button.
    QCOMPARE(QString(button.metaObject()->className()), QStringLiteral("QPushButton"));
    button.setStyleSheet(kStartButtonSheet);
    QCOMPARE(button.parseStyleSheet(0), 0);
    button.setStyleSheet("QPushButton{\nfont-size: 40px;\n}");
    // The second parse is refused with -1, and the values of the first stay, so fontSize() is 18
    // and not 40.
    QCOMPARE(button.parseStyleSheet(0), -1);
    QCOMPARE(button.fontSize(), 18);
    QCOMPARE(button.setFontSize(36), 0);
    QVERIFY(button.styleSheet().contains("font-size: 36px;"));
    // 8 * 36 / 18 = 16. The sheet set in between had no radius, so setFontSize() rebuilds from the
    // first parsed sheet and overwrites what was set later.
    QVERIFY(button.styleSheet().contains("border-radius:16px;"));
}

// Bare declarations without a selector, one to a line.
static const char *kLabelSheet = "font-size: 14px;\nfont-family: Microsoft YaHei;\nfont-weight: 400;\ncolor: black;";

void TstWidgetsStyle::labelRescale_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("px");
    QTest::addColumn<float>("parsedSize");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("expected");

    QTest::newRow("form sheet") << QString(kLabelSheet) << 21 << 14.f << 0
                                << "font-size: 21px;\nfont-family: Microsoft YaHei;\nfont-weight: 400;\ncolor: black;";
    // A border image makes the label refuse: the size reads as 0 although one is written, and
    // setFontSize() returns -1 with the sheet unchanged.
    QTest::newRow("border image kept") << QString("border-image: url(:/res/x.png);\nfont-size: 14px;") << 21 << 0.f << -1
                                       << "border-image: url(:/res/x.png);\nfont-size: 14px;";
    // A return of 0 does not prove that the sheet changed. Here the size without a blank reads as
    // 0, and the text stays as it was.
    QTest::newRow("no blank reads 0") << QString("font-size:14px;\ncolor: black;") << 21 << 0.f << 0
                                      << "font-size:14px;\ncolor: black;";
    QTest::newRow("tab indented") << QString("\tfont-size: 14px;\ncolor: black;") << 21 << 14.f << 0
                                  << "\tfont-size: %1px;\ncolor: black;";
    QTest::newRow("no size line kept") << QString("color: red;") << 21 << 0.f << 0 << "color: red;";
}

void TstWidgetsStyle::labelRescale()
{
    QFETCH(QString, sheet);
    QFETCH(int, px);
    QFETCH(float, parsedSize);
    QFETCH(int, result);
    QFETCH(QString, expected);
    VLabel label;
    QCOMPARE(QString(label.metaObject()->className()), QStringLiteral("QLabel"));
    label.setStyleSheet(sheet);
    // Asking for a size before parsing has to fail without touching the sheet, which the next
    // comparison confirms.
    QCOMPARE(label.setFontSize(px), -1); // not parsed yet
    QCOMPARE(label.styleSheet(), sheet);
    label.parseStyleSheet(0);
    QCOMPARE(label.fontSize(), parsedSize);
    QCOMPARE(label.setFontSize(px), result);
    QCOMPARE(label.styleSheet(), expected);
}

void TstWidgetsStyle::labelLineHeight()
{
    VLabel label;
    // The line height is the last declaration and has no semicolon, and it still has to be read as
    // 20.
    label.setStyleSheet("font-size: 14px;\nline-height: 20px");
    label.setText("abc");
    label.parseStyleSheet(0);
    QCOMPARE(label.lineHeightValue(), 20.f);
    // The line height is multiplied by the factor, 20 * 1.5 = 30, and the text is wrapped in HTML
    // that carries it.
    label.setLineHeightText("abc", 1.5f);
    QCOMPARE(label.text(),
             QStringLiteral("<html><head/><body><p style='line-height:30px'>abc</p></body></html>"));

    VLabel plain;
    plain.setStyleSheet(kLabelSheet);
    plain.parseStyleSheet(0);
    plain.setLineHeightText("abc", 1.5f);
    // With no line height in the sheet the text is set as it is, without the HTML around it.
    QCOMPARE(plain.text(), QStringLiteral("abc"));
}

void TstWidgetsStyle::labelColour()
{
    // This screen gives a factor of 1.5, which turns the 14px below into 21px.
    setScreenSizeOverride(QSize(2880, 1620));
    VLabel label;
    label.setStyleSheet("font-size: 14px;\nbackground-color: white;\ncolor: black;");
    // Like the font size, the colour cannot be changed until the sheet has been parsed.
    QCOMPARE(label.setColor("red"), -1);
    label.parseStyleSheet(0);
    QCOMPARE(label.setColor("red"), 0);
    // The first line naming a colour is replaced, and the size follows the screen factor.
    QCOMPARE(label.styleSheet(), QStringLiteral("font-size: 21px;\ncolor:red;\n\ncolor: black;"));
}

void TstWidgetsStyle::plainWidget()
{
    QWidget parent;
    parent.resize(200, 100);
    // The parent owns the widget and deletes it at the end of the function, so there is no delete
    // here.
    auto *w = new VWidget(&parent);
    QCOMPARE(w->initialSize(), w->size());
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Mouse events start out accepted, so the flag is cleared first. Otherwise the final check
    // would pass even if the widget did nothing. With no button held, Qt delivers a move just to
    // widgets that track the mouse.
    move.ignore();
    QApplication::sendEvent(w, &move);
    QVERIFY(move.isAccepted()); // handled here, never passed to the parent
}

void TstWidgetsStyle::editRescale_data()
{
    QTest::addColumn<bool>("plain");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("px");
    QTest::addColumn<int>("parsedSize");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("expected");

    QTest::newRow("line edit") << false << "color: red; font-size: 16px;" << 24 << 16 << 0 << "color: red; font-size: 24px;";
    // A size without a blank reads as 0 but is still rewritten here, with a blank added. The label
    // keeps such a line as it is.
    QTest::newRow("line edit, no blank") << false << "font-size:14px;" << 21 << 0 << 0 << "font-size: 21px;";
    // A border image stops the change with a result of 1, though the size of 14 was read. The
    // label answers the same case with -1 and a size of 0.
    QTest::newRow("line edit, image") << false << "font-size: 14px; border-image: none;" << 21 << 14 << 1
                                      << "font-size: 14px; border-image: none;";
    // The plain-text editor scales its radius with the font: 8 * 24 / 16 = 12.
    QTest::newRow("plain, radius up") << true << "font-size: 16px; border-radius: 8px;" << 24 << 16 << 0
                                      << "font-size: 24px; border-radius:12px;";
    QTest::newRow("plain, radius down") << true << "font-size: 16px; border-radius: 8px;" << 12 << 16 << 0
                                        << "font-size: 12px; border-radius:6px;";
    QTest::newRow("plain, radius 10") << true << "font-size: 16px; border-radius: 8px;" << 20 << 16 << 0
                                      << "font-size: 20px; border-radius:10px;";
    // An old size of 0 gives no ratio to scale by, so the radius keeps its 8 while the font size
    // is still written.
    QTest::newRow("plain, size 0 keeps radius") << true << "font-size:16px; border-radius: 8px;" << 20 << 0 << 0
                                                << "font-size: 20px; border-radius:8px;";
}

void TstWidgetsStyle::editRescale()
{
    QFETCH(bool, plain);
    QFETCH(QString, sheet);
    QFETCH(int, px);
    QFETCH(int, parsedSize);
    QFETCH(int, result);
    QFETCH(QString, expected);
    VEditLine line;
    VEditPlainText text;
    // Both pointers must refer to the same object, since one sets and reads the sheet and the
    // other rescales it. The casts give both branches one type and adjust the address for each
    // base class.
    QWidget *widget = plain ? static_cast<QWidget *>(&text) : static_cast<QWidget *>(&line);
    VResolutionAdapter *adapter = plain ? static_cast<VResolutionAdapter *>(&text) : static_cast<VResolutionAdapter *>(&line);
    widget->setStyleSheet(sheet);
    QCOMPARE(adapter->parseStyleSheet(0), 0);
    // The first parse has already stored the values, so another call returns -1 and leaves them
    // alone.
    QCOMPARE(adapter->parseStyleSheet(0), -1);
    QCOMPARE(adapter->fontSize(), parsedSize);
    QCOMPARE(adapter->setFontSize(px), result);
    QCOMPARE(widget->styleSheet(), expected);
}

// Creates the QApplication that widgets need before they can be built, then runs the slots. The
// moc include below is needed because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_MAIN(TstWidgetsStyle)
#include "tst_widgets_style.moc"
