#include "platform/input/inputinjector.h"

#include "platform/backends.h"
#include "platform/desktopcapabilities.h"
#include "platform/input/inputlog.h"
#include "platform/input/portalinputinjector.h"
#include "platform/input/wlrootsinputinjector.h"
#include "platform/input/xtestinputinjector.h"
#include "platform/screencast/waylandsession.h"

#include <atomic>

namespace platform {

namespace {

// The injector of the path the desktop offers; none while its probe has not said.
InputInjector *chosenInjector()
{
    if (isWaylandSession()) {
        DesktopProbe *probe = DesktopProbe::instance();
        if (!probe->answered(DesktopProbe::Question::Input))
            return nullptr;
        switch (probe->inputPath()) {
        case WaylandInput::Portal: {
            static PortalInputInjector portal;
            return &portal;
        }
        case WaylandInput::Wlroots: {
            static WlrootsInputInjector wlroots;
            return &wlroots;
        }
        case WaylandInput::Nothing:
            break;
        }
    }
    // Without either Wayland path XTest still reaches the desktop's X clients (XWayland).
    static XTestInputInjector xtest;
    return &xtest;
}

// Handed out while the desktop has not said how its input is injected (the probe
// asks without waiting): input then is dropped, with a word in the log, rather than
// sent to a desktop it may not reach; from the answer on it goes to the chosen path.
class UndecidedInputInjector : public InputInjector
{
public:
    bool moveTo(const QPoint &pos) override
    {
        return forward([&](InputInjector *in) { return in->moveTo(pos); });
    }
    bool button(MouseButton b, bool down) override
    {
        return forward([&](InputInjector *in) { return in->button(b, down); });
    }
    bool wheel(int amount) override
    {
        return forward([&](InputInjector *in) { return in->wheel(amount); });
    }
    bool key(quint32 keysym, bool down) override
    {
        return forward([&](InputInjector *in) { return in->key(keysym, down); });
    }
    bool virtualKey(quint8 vk, bool down) override
    {
        return forward([&](InputInjector *in) { return in->virtualKey(vk, down); });
    }
    bool typeCharacter(uint codePoint) override
    {
        return forward([&](InputInjector *in) { return in->typeCharacter(codePoint); });
    }
    bool injectTouch(const QVector<TouchContact> &contacts) override
    {
        return forward([&](InputInjector *in) { return in->injectTouch(contacts); });
    }

private:
    template <typename Inject>
    bool forward(Inject inject)
    {
        if (InputInjector *in = chosenInjector())
            return inject(in);
        // Said once: the receiver sends many events a second.
        if (!m_said.exchange(true))
            qCWarning(lcPlatformInput) << "the receiver's input is dropped: the desktop has not said yet how"
                                          " input reaches it";
        return false;
    }
    std::atomic<bool> m_said{false};
};

} // namespace

InputInjector *inputInjector()
{
    if (InputInjector *o = backends()->input)
        return o;
    // Chosen from what the desktop offers, as the capture path is; until it has said,
    // one that follows the choice once it is made.
    if (InputInjector *in = chosenInjector())
        return in;
    static UndecidedInputInjector undecided;
    return &undecided;
}

} // namespace platform
