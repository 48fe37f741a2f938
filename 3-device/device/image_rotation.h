// An in-place quarter turn of an RGB565 image, sized for the screen: a
// full-screen image turns through a static scratch, any other through a
// temporary one. Nothing in the engine calls it.
#pragma once

#include <cstdint>

// Turns a width x height RGB565 image a quarter turn in place: pixel (x, y)
// goes to row width - 1 - x, column y of an image height pixels wide.
void RotateImageQuarterTurn(uint16_t* pixels, int32_t width, int32_t height);
