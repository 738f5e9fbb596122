#pragma once
#include "widgets/vresolutionadapter.h"

#include <QLineEdit>

// One-line edit whose font size can be rescaled from its own style sheet.
class VEditLine : public QLineEdit, public VResolutionAdapter
{
    Q_OBJECT
public:
    explicit VEditLine(QWidget *parent = nullptr);

    int setFontSize(int px) override;
    int fontSize() override { return parsedFontSize; }
    int parseStyleSheet(int) override;
    int setStyleName(QString name) override;

signals:
    void signalLongPress();

private:
    bool needsParse = true;
    int parsedFontSize = 0;
    QString templateSheet;
    QString currentSheet;
    QString styleName;
};
