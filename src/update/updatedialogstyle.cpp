/*
 * Supplies the look the update dialogs share: a scale factor from the primary screen's width, a
 * style sheet with lengths scaled by it, and the registration of the images. The sheet is built
 * anew on each call, so one already set on a dialog keeps its sizes.
 */
#include "update/updatedialogstyle.h"

#include "widgets/screenmetrics.h"

#include <mutex>

// Q_INIT_RESOURCE declares a function and must not be used inside a namespace, hence this wrapper
// at global scope.
static void registerUpdateResources() { Q_INIT_RESOURCE(updateart); }

namespace updatestyle {

double factor()
{
    const int w = primaryScreenSize().width();
    // A 2560 pixel wide screen gives 1.33; a width of zero falls back to the unscaled sizes.
    return w > 0 ? w / 1920.0 : 1.0;
}

QString sheet()
{
    const double f = factor();
    // Rounds to the nearest pixel but never below 1, so thin lengths do not vanish: at width 1366
    // the factor is 0.711 and px(4) gives "3px".
    auto px = [f](int v) { return QString::number(qMax(1, int(v * f + 0.5))) + QStringLiteral("px"); };
    // The arguments fill %1 to %9 by position, and %3, %7 and %8 occur more than once, so changing
    // one argument can move several rules.
    return QStringLiteral(
               "QDialog { background:#F6F8FD; }"
               "QWidget { font-family:\"Noto Sans\",\"Noto Sans CJK SC\",\"DejaVu Sans\",sans-serif; font-size:%1; color:#455382; }"
               "QTextEdit#updateContentLable { background:#FFFFFF; border:1px solid #D4D9E6; border-radius:%2; padding:%3; color:#333333; }"
               "QPushButton { min-height:%4; min-width:%5; border-radius:%6; padding:0 %3; }"
               "QPushButton#BtnOk { background:#FA5F33; color:#FFFFFF; border:none; }"
               "QPushButton#BtnOk:hover { background:#FA6F43; }"
               "QPushButton#BtnOk:pressed { background:#DC4B29; }"
               "QPushButton#BtnCancel, QPushButton#BtnIgnore, QDialogButtonBox QPushButton { background:#FFFFFF; color:#455382; border:1px solid #D4D9E6; }"
               "QPushButton#BtnCancel:hover, QPushButton#BtnIgnore:hover, QDialogButtonBox QPushButton:hover { border-color:#FA5F33; color:#FA5F33; }"
               "QPushButton#BtnCancel:pressed, QPushButton#BtnIgnore:pressed, QDialogButtonBox QPushButton:pressed { background:#E7E7E7; }"
               "QDialogButtonBox { dialogbuttonbox-buttons-have-icons:0; }"
               "QLabel#progressLable { color:#333333; }"
               "QProgressBar { background:#E7E7E7; border:none; border-radius:%7; min-height:%8; max-height:%8; text-align:center; color:#333333; font-size:%9; }"
               "QProgressBar::chunk { background:#FA5F33; border-radius:%7; }"
               "QWidget#UpdateProgressDialog { border:1px solid #D4D9E6; }")
        .arg(px(14), px(8), px(12), px(36), px(104), px(4), px(4), px(18), px(12));
}

void ensureResources()
{
    static std::once_flag once;
    std::call_once(once, registerUpdateResources);
}

} // namespace updatestyle
