// Writing 24-bit pictures (the screen, sprites) to BMP or PNG files.
#pragma once

#include <cstdint>

// True when name is longer than 4 characters and ends in ".png" in any mix
// of letter case: such names are written as PNG, all others as BMP.
bool IsPngFileName(const char* name);

// Writes width x height pixels of 3 bytes (B, G, R) taken from a source of
// `rows` rows of `stride` pixels. topDown: the source rows run top-down
// (the PNG takes the last `height` of them, the BMP the first). keyColour is
// the transparent colour as the screen reads it back (0xRRGGBB00, 0 for
// none set): pixels equal to it become transparent in a PNG (bytes
// 255, 0, 0, 0 as B, G, R, A) and red 255, green 0, blue 128 in a BMP.
// A BMP is 24-bit, rows bottom-up padded to 4 bytes. The old file stays
// until the new one is complete (ReplaceFileContents). Returns 1 on success;
// 0 when the file cannot be written ("can't write to file: %s\n", the old
// file kept) or the source is smaller than the picture (nothing is written
// then).
int32_t WriteBgrImageFile(const char* name, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                          int32_t rows, int32_t topDown, uint32_t keyColour);
