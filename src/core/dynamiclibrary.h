#pragma once

#include <dlfcn.h>

// Libraries that only a few tools need (libheif, which starts every codec it knows as soon as it
// is loaded; Tesseract and everything it links) are opened the first time one of those tools
// runs, so that every other run — and the window — starts without them.
//
// A table of functions is a struct of pointers named after the library's own functions:
//
//   struct Api { DYNAMIC_FUNCTION(heif_init) DYNAMIC_FUNCTION(heif_context_alloc) bool loaded = false; };
//
// and `DynamicLibrary::load(api, "libheif.so.1", {...})` fills it.
#define DYNAMIC_FUNCTION(name) decltype(&::name) name = nullptr;

namespace DynamicLibrary {

// Opens `soname` (kept open for the life of the process). nullptr when it cannot be opened.
inline void *open(const char *soname) {
    return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

// Looks `name` up in `library` and stores it in `slot`; false when missing.
template <typename F> bool resolve(void *library, F &slot, const char *name) {
    slot = library ? reinterpret_cast<F>(::dlsym(library, name)) : nullptr;
    return slot != nullptr;
}

} // namespace DynamicLibrary

// Inside a loader: resolves one member of `api` from `library`, clearing `ok` when it is missing.
#define DYNAMIC_RESOLVE(api, library, ok, name) ok = DynamicLibrary::resolve(library, (api).name, #name) && ok;
