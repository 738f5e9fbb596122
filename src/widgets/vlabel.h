#pragma once
#include <QLabel>
#include <QStringList>

// A label whose font size lives in its own style sheet, one declaration a line.
// No meta-object of its own: Qt names it "QLabel", which is how ResizeTool finds it.
class VLabel : public QLabel
{
public:
    explicit VLabel(QWidget *parent = nullptr);

    void parseStyleSheet(int);
    float fontSize() const { return parsedFontSize; }
    int setFontSize(int px);
    int setColor(const QString &colour);
    void setLineHeightText(const QString &text, float factor);

    float lineHeightValue() const { return lineHeight; }
    const QString &templateStyleSheet() const { return templateSheet; }

private:
    QString templateSheet;
    QString currentSheet;
    QString colour;
    QStringList lines;
    int fontLine = -1;
    int colourLine = -1;
    bool needsParse = true;
    float parsedFontSize = 0.0f;
    float lineHeight = 0.0f;
};
