/*
 * Styles a combo box and its pop-up list from properties held as members. The constructor fills in
 * the unscaled values and installs the list view but sets no style sheet; applyStyle does that. It
 * refreshes the scales, names the list after the box, builds one rule per part and gives box and
 * list a sheet each. Since the selectors contain the object names, applyStyle has to run after the
 * box is named, and again after a rename.
 */
#include "widgets/vcombobox.h"

#include "widgets/kitresources.h"
#include "widgets/screenmetrics.h"

#include <QListView>
#include <QWheelEvent>

VCombobox::VCombobox(QWidget *parent)
    : QComboBox(parent)
{
    KitResources::ensureLoaded();
    const float f = screenFactor();
    // The list must exist before applyStyle, which names and styles it through this pointer.
    list = new QListView(this);
    setView(list);
    boxFont = FontStyle(18, "微软雅黑", "black", "normal", f);
    listFont = FontStyle(18, "微软雅黑", "black", "normal", f);
    boxPadding = PaddingProperty(0, 0, 2, 8);
    itemPadding = PaddingProperty(2, 0, 2, 0);
    outline = StyleProperty("outline:", "none;", "", 0, f);
    border = StyleProperty("border:", "%.0fpx solid %s;", "gray", 1, f);
    borderLeft = StyleProperty("border-left:", "%.0fpx solid %s;", "transparent", 6, f);
    // Scale -1 marks a property without a length; only its text is inserted.
    itemBackground = StyleProperty("background:", "%s;", "#CDE8FF", 0, -1);
    borderRadius = StyleProperty("border-radius:", "%.0fpx;", "", 5, f);
    boxBackground = StyleProperty("background:", "%s;", "#E7E7E7", 0, -1);
    // On a screen 1366 wide and 768 high the factor is about 0.71, so 25 becomes 17.79 and is
    // written as "width:18px;".
    width = StyleProperty("width:", "%.0fpx;", "", 25, f);
    height = StyleProperty("height:", "%.0fpx;", "", 25, f);
    // The text brings its own semicolon here, because the format is only the placeholder.
    image = StyleProperty("image:", "%s", "url(:/res/ic_v4_guide_hide_black_normal.png);", 0, -1);
}

void VCombobox::applyStyle()
{
    // The factors are read again here, so calling this after a change of screen size updates
    // fonts, width and height. The borders and the corner radius keep the factor read in the
    // constructor.
    const float h = screenFactor();
    const float v = screenVerticalFactor();
    listFont.setScale(h);
    boxFont.setScale(h);
    height.scale = v;
    width.scale = h;

    const std::string boxName = objectName().toUtf8().toStdString();
    // The name must be set before it is read back for the list's selectors: a box named "mode"
    // gets a list named "modeListView".
    list->setObjectName(objectName() + QStringLiteral("ListView"));
    const std::string listName = list->objectName().toUtf8().toStdString();

    StyleFormatter fmt;
    const std::string listFontText = listFont.render();
    const std::string boxFontText = boxFont.render();

    boxRule = StyleRule(boxName, "QComboBox", "", "");
    dropDownRule = StyleRule(boxName, "QComboBox", "drop-down", "");
    downArrowRule = StyleRule(boxName, "QComboBox", "down-arrow", "");
    listRule = StyleRule(listName, "QListView", "", "");
    itemRule = StyleRule(listName, "QListView", "item", "");
    itemHoverRule = StyleRule(listName, "QListView", "item", "hover");
    itemSelectedRule = StyleRule(listName, "QListView", "item", "selected");

    // These bodies mix properties with ready text from the font and padding objects, so they go
    // through wrap instead of being stored in the rule for render.
    const std::string box = boxRule.wrap(fmt.format(outline) + fmt.format(border) + fmt.format(borderRadius)
                                         + fmt.format(boxBackground) + boxFontText + boxPadding.render());
    const std::string dropDown = dropDownRule.wrap(fmt.format(width) + "background:transparent;");
    const std::string downArrow = downArrowRule.wrap(fmt.format(height) + fmt.format(width) + fmt.format(image));
    const std::string listText = listRule.wrap(listFontText + fmt.format(outline));
    const std::string item = itemRule.wrap(fmt.format(borderLeft) + fmt.format(outline) + itemPadding.render());
    // Hovered and selected items share one body, so they look alike and the order of their two
    // rules does not matter.
    const std::string stateBody = fmt.format(borderLeft) + fmt.format(outline) + listFontText
        + fmt.format(itemBackground) + itemPadding.render();
    const std::string hover = itemHoverRule.wrap(stateBody);
    const std::string selected = itemSelectedRule.wrap(stateBody);

    list->setStyleSheet(QString::fromUtf8((listText + item + selected + hover).c_str()));
    setStyleSheet(QString::fromUtf8((box + dropDown + downArrow).c_str()));
}

// QComboBox's own handler, which would step through the items, is not called.
void VCombobox::wheelEvent(QWheelEvent *event)
{
    // The wheel never changes the item; the event goes on to the parent.
    event->ignore();
}
