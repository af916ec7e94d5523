/*
 * Turns one surface pixel into int channels and judges it as a GoogleTest result that prints both
 * colours on failure.
 */
#pragma once
// Reading pixels of an SDL surface, and comparing colours within a tolerance.
#include <SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>

namespace kb::test {

struct Rgba {
    int r, g, b, a;
};

inline Rgba PixelAt(SDL_Surface* s, int x, int y) {
    // Needs four bytes a pixel and x, y inside the surface; pitch counts bytes, so with pitch 40,
    // (2, 1) is at 48.
    const auto* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4;
    Uint8 r, g, b, a;
    SDL_GetRGBA(*reinterpret_cast<const Uint32*>(p), s->format, &r, &g, &b, &a);
    return {r, g, b, a};
}

inline ::testing::AssertionResult Near(const Rgba& got, const Rgba& want, int tolerance = 6) {
    // Alpha is not compared; the limit is inclusive: by default 206 matches 200, 207 does not.
    const bool ok = std::abs(got.r - want.r) <= tolerance &&
                    std::abs(got.g - want.g) <= tolerance && std::abs(got.b - want.b) <= tolerance;
    if (ok) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "got (" << got.r << ", " << got.g << ", " << got.b << "), want (" << want.r << ", "
           << want.g << ", " << want.b << ")";
}

} // namespace kb::test
