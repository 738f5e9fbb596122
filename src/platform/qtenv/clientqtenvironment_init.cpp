// Linked into every program under tests/, bench/ and tools/: the client's own Qt
// environment is in place before main() runs, so no program can forget it.
#include "platform/qtenv/clientqtenvironment.h"

namespace {
const bool applied = (platform::applyClientQtEnvironment(), true);
} // namespace
