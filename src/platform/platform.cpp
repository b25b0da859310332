#include "platform/platform.h"

namespace {

// The one pointer to the context: set before any signal handler is installed,
// only read after, so a handler's read of it is safe.
Platform *current = nullptr;

}  // namespace

void platform_set_up(Platform &p) { current = &p; }
Platform &platform() { return *current; }
