// Linked into every program of the ASan build. Mesa unloads its software
// renderer when the last window's context goes, before LeakSanitizer looks
// at the heap at exit; the renderer's lasting allocations then hang from
// nothing and from a module LeakSanitizer can no longer name, so no
// suppression can tell them from a leak of ours. A program on a display
// therefore holds one reference of its own to the renderer, which keeps it
// loaded to the end: what it keeps is still reachable from its globals, and
// anything else it leaks carries its name (see outside.supp).
#include <dlfcn.h>

#include <cstdlib>

namespace {

[[maybe_unused]] const bool renderer_kept = [] {
    if (std::getenv("DISPLAY") == nullptr) return false;
    return dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE) != nullptr;
}();

}  // namespace
