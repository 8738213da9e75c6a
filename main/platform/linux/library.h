// Backend libraries are opened at run time, so that each command loads only what it uses, and by a
// list of sonames, so that one build runs on every Debian release that ships one of them.
//
// A library's table is a struct with one member per function, named and typed as the library's
// own, so that a call through it reads and is found as the library documents it. Its functions
// are listed once in an X macro:
//   #define PULSE_FUNCTIONS(X) X(pa_context_new) X(pa_context_connect)
//   struct PulseLibrary { PULSE_FUNCTIONS(LIBRARY_MEMBER) };
// and the loader, with the handle in `library` and the table in `table`, fills it with
//   PULSE_FUNCTIONS(LIBRARY_RESOLVE)
// which returns null from the loader as soon as one function is missing.
#pragma once

#include <dlfcn.h>

#include <initializer_list>

#define LIBRARY_MEMBER(name) decltype(&::name) name;
#define LIBRARY_RESOLVE(name) \
    if (!resolve(library, #name, table->name)) return nullptr;

// The first of these sonames that opens, or null when none does. Callers list the sonames whose
// interface they were built against, newest first.
inline void* openLibrary(std::initializer_list<const char*> sonames) {
    for (const char* soname : sonames)
        if (void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL)) return library;
    return nullptr;
}

// Sets slot to the library's function of that name; false when the library lacks it.
template <typename Function>
bool resolve(void* library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(dlsym(library, name));
    return slot != nullptr;
}
