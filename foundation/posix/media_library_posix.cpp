/*
 * Finds the MPEG decoder at run time; without it, symbol lookups give null and closing does
 * nothing.
 */
#include <dlfcn.h>

#include "foundation/media_library.h"

void* MEDIALIB_OpenMpeg() { return dlopen("libmpg123.so.0", RTLD_NOW | RTLD_LOCAL); }

void* MEDIALIB_Symbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void MEDIALIB_Close(void* library) {
    if (library) dlclose(library);
}
