/*
 * Builds the Qt style sheet of one image button from a Look: a base rule first, then one rule for
 * each state that has a picture.
 */
#include "annotation/buttonlook.h"

namespace buttonlook {

namespace {
QString image(const QString &file)
{
    return QStringLiteral("border-image: url(:/res/icon_slices/%1);").arg(file);
}
} // namespace

QString sheet(const QString &objectName, const Look &look)
{
    // The rules are bound to the object name, so they match only if the caller passes the button's
    // own name.
    const QString sel = QStringLiteral("QPushButton#") + objectName;
    QString s = sel + QStringLiteral("{border:none;background:transparent;");
    // A radius of 0 writes border-radius:0px, while -1 writes nothing.
    if (look.radius >= 0)
        s += QStringLiteral("border-radius:%1px;").arg(look.radius);
    s += image(look.normal) + QStringLiteral("}\n");
    if (!look.hover.isEmpty())
        s += sel + QStringLiteral(":hover{") + (look.whiteHover ? QStringLiteral("background:#FFFFFF;") : QString())
             + image(look.hover) + QStringLiteral("}\n");
    if (!look.checked.isEmpty())
        s += sel + QStringLiteral(":checked{") + image(look.checked) + QStringLiteral("}\n");
    if (!look.pressed.isEmpty())
        s += sel + QStringLiteral(":pressed{") + image(look.pressed) + QStringLiteral("}\n");
    // When several states apply, the later rule wins: disabled beats pressed, pressed beats
    // checked, checked beats hover.
    if (!look.disabled.isEmpty())
        s += sel + QStringLiteral(":disabled{") + image(look.disabled) + QStringLiteral("}\n");
    return s;
}

} // namespace buttonlook
