#pragma once
#include <QString>

// Style text of an image button of the annotation bars; image names are
// files of ":/res/icon_slices/". Empty names leave that state out.
namespace buttonlook {

struct Look
{
    QString normal;
    QString hover;
    QString checked;
    QString pressed;
    QString disabled;
    bool whiteHover = false; // hover also paints the background white
    int radius = -1;         // corner radius, -1 leaves it out
};

QString sheet(const QString &objectName, const Look &look);

} // namespace buttonlook
