// Row by row drawing shared by the sprite record's blits (plain, stretched
// and turned): their clipping to the view of gDisplay, and rows written to
// its back buffer the way the current alpha mode writes them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "device/display_device.h"
#include "gfx2d/sprite_record.h"

namespace spriterows {

// Pixels and row flags for w x h in upper memory, or false with both null.
bool AllocateBuffers(int64_t w, int64_t h, uint16_t*& pixels, uint8_t*& rowFlags);

// What n pixels of a row hold of the key: any key pixel, and nothing but
// key pixels, the second answered only when wantOnlyKey. Each pixel is read
// at most once (rows lie in uncached memory), and the reading stops once
// the answers are known: at the first key pixel, or once a key pixel and
// another one have been seen when onlyKey is wanted.
struct KeyScan {
    bool holdsKey;
    bool onlyKey;
};
KeyScan ScanKey(const uint16_t* row, int64_t n, uint16_t key, bool wantOnlyKey);

// Writes n pixels from src to the back buffer at dst, those equal to key
// left out when skipKey, as the current alpha mode does: stored directly
// (plain-copy mode), or through the current writer, in the row form of its
// arithmetic. Chosen once for all the rows of a blit.
using RowFunction = void (*)(uint16_t* dst, const uint16_t* src, int64_t n, bool skipKey, uint16_t key);
RowFunction CurrentRowFunction();

// The part of a width x height record's [left, right) x [top, bottom) that a
// blit with its top-left at view position x, y draws: the first source
// column and row, how many of each, and where the first pixel lands on the
// surface.
struct BlitPart {
    int64_t column, row, columns, rows;
    int32_t x, y;
};
bool ClipBlit(int32_t width, int32_t height, int32_t x, int32_t y, int32_t left, int32_t top, int32_t right,
              int32_t bottom, BlitPart& part);

// Draws the part row by row with the processor. Like the blitter's keyed
// copy, plain-copy mode leaves out every pixel equal to the key; the
// writers only those of rows flagged as holding key pixels.
void DrawPart(const SpriteRecord& s, const BlitPart& part);

// Scratch row for pixels gathered before they are written (main thread
// only).
uint16_t* GatherLine(int64_t n);

// A part of a row of n pixels: [begin, end).
struct Span {
    int64_t begin, end;
};

// Gathers the n pixels of a source row at the 16.16 columns first,
// first + step, ... into line, and returns the Span of them to write: all n,
// or without the key pixels at either end when skipKey (left out anyway).
Span GatherColumns(const uint16_t* src, int64_t first, int64_t step, int64_t n, uint16_t* line, bool skipKey,
                   uint16_t key);

// A width x height picture stretched into [x1, x2) x [y1, y2) of the view
// (corners in either order), clipped to it. gather(source row, first, step,
// n, line) fetches the n visible pixels of a destination row from the 16.16
// source columns first, first + step, ... into line and returns the Span of
// them that is to be written (the rest would be left out anyway); a gathered
// row is reused while the source row repeats. Pixels equal to key are left
// out when skipKey.
template <class Gather>
void DrawStretched(int32_t width, int32_t height, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool skipKey,
                   uint16_t key, const Gather& gather) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const DisplayDevice& d = gDisplay;
    const int64_t W = int64_t{x2} - x1;
    const int64_t H = int64_t{y2} - y1;
    if (H == 0) return;
    const int64_t L = x1 < 0 ? -int64_t{x1} : 0;
    const int64_t columnEnd = x2 > d.viewWidth ? int64_t{d.viewWidth} - x1 : W;
    const int64_t T = y1 < 0 ? -int64_t{y1} : 0;
    const int64_t rowEnd = y2 > d.viewHeight ? int64_t{d.viewHeight} - y1 : H;
    if (columnEnd - L <= 0 || rowEnd - T <= 0) return;
    const int64_t stepX = 65536 / W;
    const int64_t stepY = 65536 / H;
    const int64_t n = columnEnd - L;
    uint16_t* line = GatherLine(n);
    const int64_t sourceStepX = int64_t{width} * stepX;  // 16.16 source columns per pixel
    int64_t gatheredRow = -1;
    Span span{0, 0};
    const RowFunction putRow = CurrentRowFunction();
    for (int64_t j = T; j < rowEnd; ++j) {
        const int64_t sy = (j * height * stepY) >> 16;
        if (sy != gatheredRow) {
            span = gather(sy, L * sourceStepX, sourceStepX, n, line);
            gatheredRow = sy;
        }
        if (span.begin >= span.end) continue;
        putRow(d.backBuffer + (d.viewY + y1 + j) * d.width + d.viewX + x1 + L + span.begin, line + span.begin,
               span.end - span.begin, skipKey, key);
    }
}

}  // namespace spriterows
