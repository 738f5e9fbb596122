#pragma once
#include <QString>

// What ResizeTool needs from a widget whose font size lives in its style sheet.
class VResolutionAdapter
{
public:
    virtual ~VResolutionAdapter() = default;
    virtual int setFontSize(int px) = 0;
    virtual int fontSize() = 0;
    virtual int parseStyleSheet(int) = 0;
    virtual int setStyleName(QString name) = 0;
};
