/*
 * Adapts a whole tree of widgets to a scale factor or to new style rules. The tree methods flatten
 * everything below a root with descendants(), pick objects by class name and change fonts, sizes
 * or style sheets. Calls that belong to the kit's own classes are made only after a cast confirms
 * the type. Restyling goes further: restyleByClass has parseStyleRules split a widget's sheet into
 * rules by state, then renders them into a new sheet.
 */
#include "widgets/resizetool.h"

#include "shell/logging/qslog.h"
#include "widgets/screenmetrics.h"
#include "widgets/stateblockreader.h"
#include "widgets/vcombobox.h"
#include "widgets/veditline.h"
#include "widgets/veditplaintext.h"
#include "widgets/vlabel.h"
#include "widgets/vpushbutton.h"

#include <QMetaObject>
#include <QWidget>

#include <cstring>

namespace {

// Compares the exact name, without looking at base classes. A subclass that lacks Q_OBJECT reports
// its base's name, which is how a kit button can be found as QPushButton; one with its own
// meta-object must be looked up by its own name.
bool isClass(const QObject *object, const char *name)
{
    return std::strcmp(object->metaObject()->className(), name) == 0;
}

// Selection by class name cannot tell a kit widget from a plain Qt widget of
// the same class, so every match is checked before the kit's own calls.
template <typename Kit>
Kit *asKit(QObject *object)
{
    // Null for a plain Qt widget, which the callers then skip.
    return dynamic_cast<Kit *>(object);
}

// Rescales the font of every kit widget of one class below root.
template <typename Kit>
void rescaleAdapterFonts(const QList<QObject *> &objects, const char *className, float factor)
{
    for (QObject *object : objects) {
        if (!isClass(object, className))
            continue;
        Kit *kit = asKit<Kit>(object);
        if (!kit)
            continue;
        VResolutionAdapter *adapter = kit;
        adapter->parseStyleSheet(0);
        // The fraction is cut off, not rounded: 15 at a factor of 1.5 gives 22.
        adapter->setFontSize(int(float(adapter->fontSize()) * factor));
    }
}

} // namespace

ResizeTool::ResizeTool()
    : defaultColour(QStringLiteral("black"))
{
}

ResizeTool *ResizeTool::getInstance()
{
    // Created on first use; thread-safe initialisation of a function-local static.
    static ResizeTool instance;
    // Callers share this one object and must not delete it.
    return &instance;
}

QList<QObject *> ResizeTool::descendants(QObject *root)
{
    QList<QObject *> out;
    // A null root gives an empty list, so the methods that loop over it accept null and do
    // nothing.
    if (!root)
        return out;
    const QObjectList children = root->children();
    // Direct children come before deeper ones: a root with A and B, where A holds a1, gives A, B,
    // a1.
    for (QObject *child : children)
        out.append(child);
    for (QObject *child : children)
        out.append(descendants(child));
    return out;
}

void ResizeTool::resizeLabels(QWidget *root, float factor)
{
    for (QObject *object : descendants(root)) {
        if (!isClass(object, "QLabel"))
            continue;
        VLabel *label = asKit<VLabel>(object);
        if (!label)
            continue;
        // Labels take the same steps as rescaleAdapterFonts, but through VLabel's own methods.
        label->parseStyleSheet(0);
        label->setFontSize(int(label->fontSize() * factor));
    }
}

int ResizeTool::resizePushButtons(QWidget *root, float factor)
{
    rescaleAdapterFonts<VPushButton>(descendants(root), "QPushButton", factor);
    // The result is 0 in every case and says nothing about how many buttons matched.
    return 0;
}

int ResizeTool::applyPushButtonDefaults(QWidget *root, int)
{
    for (QObject *object : descendants(root)) {
        if (!isClass(object, "QPushButton"))
            continue;
        VPushButton *button = asKit<VPushButton>(object);
        if (!button)
            continue;
        button->parseStyleSheet(0);
        button->applyDefaultStyle();
    }
    return 0;
}

void ResizeTool::resizeButtons(QWidget *root, int width, int height, float factor)
{
    for (QObject *object : descendants(root)) {
        if (!isClass(object, "QPushButton"))
            continue;
        // Needs only QWidget, so plain Qt buttons are resized too. 80 by 30 at 1.5 becomes 120 by
        // 45; a layout may still change that size later.
        if (QWidget *w = qobject_cast<QWidget *>(object))
            w->resize(int(float(width) * factor), int(float(height) * factor));
    }
}

void ResizeTool::fixButtonSizes(QWidget *root, int width, int height, float factor)
{
    for (QObject *object : descendants(root)) {
        if (!isClass(object, "QPushButton"))
            continue;
        if (QWidget *w = qobject_cast<QWidget *>(object))
            w->setFixedSize(int(float(width) * factor), int(float(height) * factor));
    }
}

int ResizeTool::resizeLineEdits(QWidget *root, float factor)
{
    // The edit line has a meta-object of its own, so it is found by its own name.
    rescaleAdapterFonts<VEditLine>(descendants(root), "VEditLine", factor);
    return 0;
}

int ResizeTool::resizePlainTextEdits(QWidget *root, float factor)
{
    // Found under the Qt name; plain editors of that class are left alone by the cast.
    rescaleAdapterFonts<VEditPlainText>(descendants(root), "QPlainTextEdit", factor);
    return 0;
}

void ResizeTool::refreshComboBoxes(QWidget *root)
{
    for (QObject *object : descendants(root)) {
        if (!isClass(object, "QComboBox"))
            continue;
        if (VCombobox *box = asKit<VCombobox>(object))
            box->applyStyle();
    }
}

void ResizeTool::setFontPixelSize(QWidget *widget, int pixelSize, int weight)
{
    // Sizes outside 1 to 299 are ignored and the widget keeps its font.
    if (!widget || pixelSize < 1 || pixelSize > 299)
        return;
    // Works on a copy of the current font, so the family and the other settings stay.
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    widget->setFont(font);
}

int ResizeTool::restyleByClass(QWidget *root, const QStringList &classNames)
{
    for (QObject *object : descendants(root)) {
        QWidget *widget = qobject_cast<QWidget *>(object);
        if (!widget)
            continue;
        const QString className = QString::fromLatin1(widget->metaObject()->className());
        QStringList matching;
        for (const QString &entry : classNames) {
            // The entry must contain the widget's class name, not the reverse: a QLabel matches an
            // entry QLabel#title. Only the first match is used, so the order of the list matters.
            if (entry.contains(className))
                matching.append(entry);
        }
        if (matching.isEmpty())
            continue;
        const std::vector<StyleRule> rules = parseStyleRules(matching.first(), widget->objectName(), widget->styleSheet());
        std::string sheet;
        for (const StyleRule &rule : rules) {
            // Rules without properties are left out of the new sheet.
            if (!rule.properties.empty())
                sheet += rule.render();
        }
        // With nothing to write, the widget keeps the sheet it has; otherwise the new text
        // replaces the old sheet completely.
        if (sheet.empty())
            continue;
        const QString text = QString::fromUtf8(sheet.c_str());
        widget->setStyleSheet(text);
        // The sheet is an argument, never the format.
        QLOG_DEBUG() << "named style:" << text;
    }
    return 0;
}

std::vector<StyleRule> ResizeTool::parseStyleRules(const QString &className, const QString &objectName,
                                                   const QString &styleSheet)
{
    const std::string cls = className.toUtf8().toStdString();
    const std::string obj = objectName.toUtf8().toStdString();
    StyleRule normal, hover, disabled, checked;
    const QStringList lines = styleSheet.split(QLatin1Char('\n'));
    // Read once, so all blocks of one sheet are scaled alike.
    const float factor = screenFactor();
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // Lines that do not open a block for this object are passed over.
        if (!StateBlockReader::isSelectorLine(line, objectName))
            continue;
        StyleRule *target = &normal;
        std::string state;
        // The first match wins: a selector with both :checked and :hover is stored as checked.
        if (line.contains(QLatin1String(":checked"))) {
            target = &checked;
        } else if (line.contains(QLatin1String(":hover"))) {
            target = &hover;
            state = "hover";
        } else if (line.contains(QLatin1String(":disable"))) {
            target = &disabled;
        }
        StyleRule rule(obj, cls, "", state);
        std::vector<StyleProperty> list;
        bool closed = false;
        StateBlockReader::read(lines, i, factor, false, list, closed);
        // A block that is not closed counts as empty, so half-read properties are not used. A
        // later block for the same state replaces an earlier one.
        rule.setProperties(closed ? list : std::vector<StyleProperty>());
        *target = rule;
    }
    // The order is fixed, and restyleByClass writes the rules out in it.
    return {normal, hover, disabled, checked};
}
