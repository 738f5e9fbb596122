#pragma once
#include "widgets/vresolutionadapter.h"

#include <QPlainTextEdit>

// Multi-line edit whose font size and border radius rescale from its own style sheet.
// No meta-object of its own: Qt names it "QPlainTextEdit".
class VEditPlainText : public QPlainTextEdit, public VResolutionAdapter
{
public:
    explicit VEditPlainText(QWidget *parent = nullptr);

    int setFontSize(int px) override;
    int fontSize() override { return parsedFontSize; }
    int parseStyleSheet(int) override;
    int setStyleName(QString name) override;

private:
    bool needsParse = true;
    int parsedFontSize = 0;
    int borderRadius = 0;
    QString templateSheet;
    QString currentSheet;
    QString styleName;
};
