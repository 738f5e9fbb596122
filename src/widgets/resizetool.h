#pragma once
#include "widgets/stylerule.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class QObject;
class QWidget;

// Rescales a finished window's kit widgets to the screen: walks every
// descendant of a root and lets the labels and push buttons rewrite the
// font sizes held in their own style sheets.
class ResizeTool
{
public:
    static ResizeTool *getInstance();

    void resizeLabels(QWidget *root, float factor);
    int resizePushButtons(QWidget *root, float factor);

    int applyPushButtonDefaults(QWidget *root, int unused);
    void resizeButtons(QWidget *root, int width, int height, float factor);
    void fixButtonSizes(QWidget *root, int width, int height, float factor);
    int resizeLineEdits(QWidget *root, float factor);
    int resizePlainTextEdits(QWidget *root, float factor);
    void refreshComboBoxes(QWidget *root);
    void setFontPixelSize(QWidget *widget, int pixelSize, int weight);
    int restyleByClass(QWidget *root, const QStringList &classNames);
    std::vector<StyleRule> parseStyleRules(const QString &className, const QString &objectName,
                                           const QString &styleSheet);

    static QList<QObject *> descendants(QObject *root);

private:
    ResizeTool();
    ResizeTool(const ResizeTool &) = delete;
    ResizeTool &operator=(const ResizeTool &) = delete;

    QString defaultColour;
};
