#include "softgl/clip_winding.h"

void ClipSpaceWinding::SetViewport(int32_t centreX, int32_t centreY, int32_t halfWidth, int32_t halfHeight) {
    const auto centreCovered = [](int32_t centre) { return std::abs(int64_t{centre}) <= (int64_t{1} << 30); };
    viewportCovered = halfWidth >= 16 && halfWidth <= 512 && halfHeight >= 16 && halfHeight <= 512 &&
                      centreCovered(centreX) && centreCovered(centreY);
    const int32_t half = std::min(halfWidth, halfHeight);
    roundingError = viewportCovered ? 20 + (4096 + half - 1) / half : 0;
}
