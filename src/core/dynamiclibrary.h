#pragma once

#include "logging.h"

#include <dlfcn.h>

// Libraries that only a few tools need (libheif, which starts every codec it knows as soon as it
// is loaded; Tesseract and everything it links) are opened the first time one of those tools
// runs, so that every other run — and the window — starts without them.
//
// A table of functions names each of the library's functions once, in a list macro, and is
// declared from it:
//
//   #define HEIF_FUNCTIONS(F) F(heif_init) F(heif_context_alloc)
//   DYNAMIC_TABLE(Heif, HEIF_FUNCTIONS)
//
// gives `struct Heif` with one pointer per function, named after it, and `open(soname)`, which
// opens the library, resolves every function and sets `loaded` when all were found. What the
// dynamic loader said about a library or a function it could not find is logged (tobrix.tools).
#define DYNAMIC_FUNCTION(name) decltype(&::name) name = nullptr;
#define DYNAMIC_TABLE_RESOLVE(name) loaded = DynamicLibrary::resolve(library, this->name, #name) && loaded;
#define DYNAMIC_TABLE(Type, FUNCTIONS)                                                                                 \
    struct Type {                                                                                                      \
        FUNCTIONS(DYNAMIC_FUNCTION)                                                                                    \
        bool loaded = false;                                                                                           \
        bool open(const char *soname) {                                                                                \
            void *library = DynamicLibrary::open(soname);                                                              \
            loaded = library != nullptr;                                                                               \
            FUNCTIONS(DYNAMIC_TABLE_RESOLVE)                                                                           \
            return loaded;                                                                                             \
        }                                                                                                              \
    };

namespace DynamicLibrary {

// Opens `soname` (kept open for the life of the process). nullptr when it cannot be opened, with
// the loader's reason logged.
inline void *open(const char *soname) {
    void *library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        qCWarning(lcTools, "Cannot open %s: %s", soname, ::dlerror());
    return library;
}

// Looks `name` up in `library` and stores it in `slot`; false when missing, with the loader's
// reason logged (nothing more is logged for a library that did not open).
template <typename F> bool resolve(void *library, F &slot, const char *name) {
    if (!library) {
        slot = nullptr;
        return false;
    }
    ::dlerror();
    slot = reinterpret_cast<F>(::dlsym(library, name));
    if (!slot)
        qCWarning(lcTools, "Cannot find %s: %s", name, ::dlerror());
    return slot != nullptr;
}

} // namespace DynamicLibrary
