// libFuzzer target: the receiver's 8-byte input events on the remote-input channel, each
// handled as the receiving thread does (injected into a recording injector here).
#include "platform/backends.h"
#include "fuzzsupport.h"
#include "platform/input/onscreenkeyboard.h"
#include "doubles/recordinginputinjector.h"

#include <QHostAddress>
#include <QRect>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

// The event handler is the receiver thread's own; reach it without widening its class.
#define private public
#include "sender/input/pointercontrl.h"
#undef private

namespace {
pointercontrl *receiverInput()
{
    static pointercontrl *input = [] {
        static platform::RecordingInputInjector injector;
        platform::updateBackends([&](platform::Backends &b) { b.input = &injector; });
        platform::OnScreenKeyboard::setPrograms({}); // the keyboard toggle starts nothing
        PointerControlEndpoints endpoints;
        endpoints.remotePort = 9;  // refused at once: no input arrives but ours
        endpoints.forwardPort1 = 9; // forwarding (service running) goes nowhere
        endpoints.forwardPort2 = 9;
        auto *p = new pointercontrl(QStringLiteral("127.0.0.1"), endpoints);
        p->setCastAreaOverride(QRect(0, 0, 1920, 1080));
        return p;
    }();
    return input;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quiet();
    fuzz::ensureApp();
    pointercontrl *input = receiverInput();
    for (size_t at = 0; at + 8 <= size; at += 8)
        input->handleMessage(data + at);
    static_cast<platform::RecordingInputInjector *>(platform::inputInjector())->clear();
    return 0;
}
