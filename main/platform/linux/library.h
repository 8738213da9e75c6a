// Backend libraries are opened at run time, so that each command loads only what it uses.
#pragma once

#include <dlfcn.h>

// Sets slot to the library's function of that name; false when the library lacks it.
template <typename Function>
bool resolve(void* library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(dlsym(library, name));
    return slot != nullptr;
}
