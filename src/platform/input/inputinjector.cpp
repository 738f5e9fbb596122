#include "platform/input/inputinjector.h"

#include "platform/backends.h"
#include "platform/input/xtestinputinjector.h"

namespace platform {

InputInjector *inputInjector()
{
    if (InputInjector *o = backends()->input)
        return o;
    static XTestInputInjector xtest;
    return &xtest;
}

} // namespace platform
