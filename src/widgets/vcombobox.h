#pragma once
#include "widgets/fontstyle.h"
#include "widgets/paddingproperty.h"
#include "widgets/styleproperty.h"
#include "widgets/stylerule.h"

#include <QComboBox>

class QListView;
class QWheelEvent;

// A combo box whose whole look is generated at the screen factor.
// No meta-object of its own: Qt names it "QComboBox".
class VCombobox : public QComboBox
{
public:
    explicit VCombobox(QWidget *parent = nullptr);

    void applyStyle();
    QListView *listView() const { return list; }

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    QListView *list = nullptr;
    FontStyle boxFont;
    FontStyle listFont;
    PaddingProperty boxPadding;
    PaddingProperty itemPadding;
    StyleProperty outline;
    StyleProperty border;
    StyleProperty borderLeft;
    StyleProperty itemBackground;
    StyleProperty borderRadius;
    StyleProperty boxBackground;
    StyleProperty width;
    StyleProperty height;
    StyleProperty image;
    StyleRule boxRule;
    StyleRule dropDownRule;
    StyleRule downArrowRule;
    StyleRule listRule;
    StyleRule itemRule;
    StyleRule itemHoverRule;
    StyleRule itemSelectedRule;
};
