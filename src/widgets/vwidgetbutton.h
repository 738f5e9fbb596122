/*
 * Declares a button widget that keeps one style rule per state and renders the current one as its
 * sheet. Clicks and checks start in mousePressEvent, pass through applyStateStyle when the state
 * flips, and leave as signals. The sheetPending flag guards the one-time parse that fills the
 * rules.
 */
#pragma once
#include "widgets/stylerule.h"

#include <QStringList>
#include <QWidget>

class QMouseEvent;
class QWheelEvent;

// A plain widget that behaves like a (checkable) button. Its form sheet is
// read once, at the first paint, into one rule per state; from then on the
// widget's sheet is the rendering of its current state.
class VWidgetButton : public QWidget
{
    Q_OBJECT
public:
    explicit VWidgetButton(QWidget *parent = nullptr);

    bool setChecked(bool on);
    bool isChecked() const { return checkedState; }
    bool isCheckable() const { return checkable; }
    // Sets both flags without restyling or emitting checked.
    bool setCheckState(bool checkable, bool checked);
    bool toggleCheckable();

    void parseStateSheet();
    int parseBlock(const QStringList &lines, int selectorIndex, StyleRule &rule);
    void applyStateStyle();

    const StyleRule &normalStyleRule() const { return normalRule; }
    const StyleRule &hoverStyleRule() const { return hoverRule; }
    const StyleRule &disabledStyleRule() const { return disabledRule; }
    const StyleRule &checkedStyleRule() const { return checkedRule; }

signals:
    // Emitted on the press, not the release, and only while not checkable.
    void clicked();
    // Comes from the event filter, ahead of signalDoubleClick for the same event.
    void doubleClicked();
    void hover(bool inOrOut);
    // Emitted for mouse presses only; setChecked stays silent.
    void checked(bool isCheck);
    void signalMousePress(QMouseEvent *e);
    void signalMouseRelease(QMouseEvent *e);
    void signalMouseMove(QMouseEvent *e);
    void signalWheel(QWheelEvent *e);
    void signalDoubleClick(QMouseEvent *e);
    void signalTouchEvent(QEvent *e);
    void signalEnter(QEvent *);
    void signalLeave(QEvent *);
    void signalDeactive(QEvent *);
    void signalActive(QEvent *);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void enterEvent(QEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    bool checkable = false;
    bool checkedState = false;
    // 1 until the form sheet has been read, then 0.
    int sheetPending = 1;
    StyleRule normalRule;
    StyleRule hoverRule;
    StyleRule disabledRule;
    // After parsing it also holds the normal properties it does not set itself, so it can be
    // rendered in place of normalRule.
    StyleRule checkedRule;
};
