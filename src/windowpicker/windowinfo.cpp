/*
 * Registers the picker's value types with Qt, loads its images and fonts, and converts design
 * lengths to lengths on the primary screen. The two functions guarded by a once flag may be called
 * repeatedly and do their work the first time, while the scaling functions ask for the screen size
 * on each call.
 */
#include "windowpicker/windowinfo.h"

#include "widgets/kitresources.h"
#include "widgets/screenmetrics.h"

#include <QFont>
#include <QStringList>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerPickerArt()
{
    Q_INIT_RESOURCE(pickerart);
}

void registerPickerMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<platform::WindowHandle>("platform::WindowHandle");
        qRegisterMetaType<platform::WindowHandle>("HWND");
        qRegisterMetaType<WindowInfo>("WindowInfo");
        qRegisterMetaType<MirrorTool>("MirrorTool");
    });
}

namespace {
struct Bases
{
    int w, h;
    float horizontal, vertical;
};

Bases bases()
{
    const QSize s = primaryScreenSize();
    const bool landscape = s.width() >= s.height();
    // A portrait screen swaps the bases: on 1080x1920 both factors are 1. A square screen counts
    // as landscape.
    return {s.width(), s.height(), landscape ? 1920.0f : 1080.0f, landscape ? 1080.0f : 1920.0f};
}
} // namespace

int pickerScaledX(int designLength)
{
    const Bases b = bases();
    // The cast drops the fraction: 100 on a 2560 wide screen is 256000 / 1920 = 133.3, giving 133.
    return int(float(b.w * designLength) / b.horizontal);
}

int pickerScaledY(int designLength)
{
    const Bases b = bases();
    return int(float(b.h * designLength) / b.vertical);
}

float pickerFontFactor()
{
    const Bases b = bases();
    return float(b.w) / b.horizontal;
}

void ensurePickerResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        KitResources::ensureLoaded();
        registerPickerArt();
        // The forms name the Windows UI font; these cover the ten languages here.
        QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"),
                                   {QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC"),
                                    QStringLiteral("DejaVu Sans")});
    });
}
