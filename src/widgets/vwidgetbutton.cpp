/*
 * Reads a per-state style sheet into rules and swaps the widget's sheet as its checked state
 * changes. The first paint, or an earlier setChecked, runs parseStateSheet, which fills the rules
 * through parseBlock and ends in applyStateStyle. A left press then flips the state and restyles
 * when the button is checkable, or emits clicked when it is not. Other handlers forward events as
 * signals before the base class sees them.
 */
#include "widgets/vwidgetbutton.h"

#include "widgets/screenmetrics.h"
#include "widgets/stateblockreader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWheelEvent>

#include <algorithm>

VWidgetButton::VWidgetButton(QWidget *parent)
    : QWidget(parent)
{
    installEventFilter(this);
}

// No signal is emitted, so a slot connected to checked can call this without recursing.
bool VWidgetButton::setChecked(bool on)
{
    if (!checkable && sheetPending) {
        sheetPending = 0;
        parseStateSheet();
    }
    // Must follow the parse, which resets checkedState when it meets a :checked block.
    checkedState = on;
    applyStateStyle();
    return checkedState;
}

bool VWidgetButton::setCheckState(bool isCheckable, bool isChecked)
{
    checkable = isCheckable;
    checkedState = isChecked;
    return checkable;
}

bool VWidgetButton::toggleCheckable()
{
    checkable = !checkable;
    checkedState = false;
    return checkable;
}

// Reads the sheet that applyStateStyle overwrites, so a second call would see rendered rules
// instead of the form's.
void VWidgetButton::parseStateSheet()
{
    const QString name = objectName();
    const QStringList lines = styleSheet().split(QLatin1Char('\n'));
    const std::string objectNameUtf8 = name.toUtf8().toStdString();
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (!StateBlockReader::isSelectorLine(line, name))
            continue;
        if (line.contains(QLatin1String(":checked"))) {
            // Built with no pseudo-state, because applyStateStyle picks this rule itself; hover is
            // left to Qt.
            StyleRule rule(objectNameUtf8, "QWidget", "", "");
            parseBlock(lines, i, rule);
            checkedRule = rule;
            checkable = true;
            checkedState = false;
        } else if (line.contains(QLatin1String(":hover"))) {
            StyleRule rule(objectNameUtf8, "QWidget", "", "hover");
            parseBlock(lines, i, rule);
            hoverRule = rule;
        } else if (line.contains(QLatin1String(":disable"))) {
            StyleRule rule(objectNameUtf8, "QWidget", "", "");
            parseBlock(lines, i, rule);
            disabledRule = rule;
        } else {
            StyleRule rule(objectNameUtf8, "QWidget", "", "");
            parseBlock(lines, i, rule);
            normalRule = rule;
        }
    }

    if (checkable) {
        // Normal properties fill the gaps in the checked rule: checked {color} and normal {color,
        // border} give checked's color plus normal's border. Working on copies keeps the range of
        // the loop unchanged.
        std::vector<StyleProperty> c = checkedRule.properties;
        std::vector<StyleProperty> n = normalRule.properties;
        for (const StyleProperty &d : checkedRule.properties) {
            n.erase(std::remove_if(n.begin(), n.end(), [&](const StyleProperty &p) { return p.name == d.name; }),
                    n.end());
            if (d.name == "default-checked" && d.format == ":true;") {
                checkedState = true;
                // This entry only sets the starting state, so it is dropped before rendering.
                c.erase(std::remove(c.begin(), c.end(), d), c.end());
            }
        }
        c.insert(c.end(), n.begin(), n.end());
        checkedRule.setProperties(c);
    }
    applyStateStyle();
}

int VWidgetButton::parseBlock(const QStringList &lines, int selectorIndex, StyleRule &rule)
{
    std::vector<StyleProperty> list;
    bool closed = false;
    const int end = StateBlockReader::read(lines, selectorIndex, screenFactor(), true, list, closed);
    // A block that was not closed leaves the rule empty instead of half filled.
    rule.setProperties(closed ? list : std::vector<StyleProperty>());
    return end;
}

void VWidgetButton::applyStateStyle()
{
    const std::string sheet = (checkedState ? checkedRule.render() : normalRule.render()) + hoverRule.render();
    setStyleSheet(QString::fromUtf8(sheet.c_str()));
    // A sheet replaced before the first show is not always re-read for a
    // widget that already has styled children; polish it again.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

bool VWidgetButton::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::WindowActivate:
        // The event belongs to Qt and lives only during delivery, so receivers need direct
        // connections.
        emit signalActive(e);
        break;
    case QEvent::WindowDeactivate:
        emit signalDeactive(e);
        break;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        emit signalTouchEvent(e);
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

bool VWidgetButton::eventFilter(QObject *watched, QEvent *e)
{
    // The widget filters itself, and returning false lets mouseDoubleClickEvent run as well.
    if (e->type() == QEvent::MouseButtonDblClick)
        emit doubleClicked();
    Q_UNUSED(watched)
    return false;
}

void VWidgetButton::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        if (checkable) {
            checkedState = !checkedState;
            // State and sheet are updated before the signal, so a slot sees the new state and can
            // override it.
            applyStateStyle();
            emit checked(checkedState);
        } else {
            emit clicked();
        }
    }
    emit signalMousePress(e);
}

void VWidgetButton::mouseReleaseEvent(QMouseEvent *e)
{
    emit signalMouseRelease(e);
    QWidget::mouseReleaseEvent(e);
}

void VWidgetButton::mouseDoubleClickEvent(QMouseEvent *e)
{
    emit signalDoubleClick(e);
    // Qt's base handler calls mousePressEvent, so the second press of a double click toggles or
    // clicks too.
    QWidget::mouseDoubleClickEvent(e);
}

void VWidgetButton::mouseMoveEvent(QMouseEvent *e)
{
    emit signalMouseMove(e);
    QWidget::mouseMoveEvent(e);
}

void VWidgetButton::wheelEvent(QWheelEvent *e)
{
    emit signalWheel(e);
    QWidget::wheelEvent(e);
}

void VWidgetButton::enterEvent(QEvent *e)
{
    emit signalEnter(e);
    QWidget::enterEvent(e);
}

void VWidgetButton::leaveEvent(QEvent *e)
{
    emit signalLeave(e);
    QWidget::leaveEvent(e);
}

void VWidgetButton::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    {
        // The painter must end before parseStateSheet changes the sheet below.
        QPainter painter(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    }
    if (sheetPending) {
        // Cleared first, since the parse triggers another paint that must not parse again.
        sheetPending = 0;
        parseStateSheet();
    }
}
