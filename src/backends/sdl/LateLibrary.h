#pragma once
// What the libraries opened after exec (the mixer, the picture and font libraries) share: each
// function is looked up by name in the open library, and a library missing one is not used.
#include <SDL.h>

namespace kb::late {

template <class F> bool Find(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(SDL_LoadFunction(lib, name));
    return fn != nullptr;
}

} // namespace kb::late
