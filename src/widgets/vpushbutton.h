#pragma once
#include "widgets/fontstyle.h"
#include "widgets/styleproperty.h"
#include "widgets/vresolutionadapter.h"

#include <QPushButton>

// The kit's push button. No meta-object of its own: Qt names it "QPushButton",
// which is how ResizeTool finds it.
class VPushButton : public VResolutionAdapter, public QPushButton
{
public:
    explicit VPushButton(QWidget *parent = nullptr);

    int setFontSize(int px) override;
    int fontSize() override { return parsedFontSize; }
    int parseStyleSheet(int) override;
    int setStyleName(QString name) override;

    void applyDefaultStyle();
    int setButtonStyleSheet(const QString &sheet);

    int parsedBorderRadius() const { return borderRadiusPx; }
    const QString &templateStyleSheet() const { return templateSheet; }

private:
    bool needsParse = true;
    int parsedFontSize = 0;
    int borderRadiusPx = 0;
    FontStyle fontStyle;
    StyleProperty border;
    StyleProperty radius;
    StyleProperty background;
    QString templateSheet;
    QString currentSheet;
    QString styleName;
};
