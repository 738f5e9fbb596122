#include "platform/input/inputinjector.h"

#include "platform/input/xtestinputinjector.h"

#include <QAtomicPointer>

namespace platform {

namespace {
QAtomicPointer<InputInjector> sOverride;
}

InputInjector *inputInjector()
{
    InputInjector *o = sOverride.loadAcquire();
    if (o)
        return o;
    static XTestInputInjector xtest;
    return &xtest;
}

void setInputInjector(InputInjector *injector) { sOverride.storeRelease(injector); }

} // namespace platform
