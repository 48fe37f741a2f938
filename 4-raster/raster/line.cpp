// The line walk shared by all sixteen render modes: one pixel per step along
// the major axis from the first endpoint's pixel (not drawn) to the second's
// (drawn), the minor coordinate and every value moved by an exact floor
// quotient and remainder, so the last pixel takes exactly the end's values.
#include <array>
#include <cstdlib>

#include "raster/fixed_divide.h"
#include "raster/pixel_rules.h"
#include "raster/rasterizer.h"
#include "runtime/int_math.h"

namespace swr {

namespace {

// A quantity that advances by n equal parts of a total change, exactly.
struct ExactStepper {
    int32_t quotient = 0;
    int32_t remainder = 0;
    int32_t accumulator = 0;

    void SetUp(int32_t change, int32_t n) { FloorDivMod(change, n, &quotient, &remainder); }
    // Returns the amount to add this step.
    int32_t Next(int32_t n) {
        accumulator += remainder;
        if (accumulator >= n) {
            accumulator -= n;
            return intmath::WrapAdd(quotient, 1);
        }
        return quotient;
    }
};

}  // namespace

template <RenderMode M>
void RasterizerTemplateShaderBase::RasterizeLine(const PipelineVertex* p0, const PipelineVertex* p1) {
    constexpr int kValues = ModeTraits<M>::kValues;
    PixelTarget t;
    if (!LoadPixelTarget<M>(*this, &t)) return;
    int32_t x = p0->x >> 4, y = p0->y >> 4;
    const int32_t dx = (p1->x >> 4) - x, dy = (p1->y >> 4) - y;
    if (dx == 0 && dy == 0) return;
    const bool xMajor = std::abs(dx) > std::abs(dy);
    const int32_t n = xMajor ? std::abs(dx) : std::abs(dy);
    const int32_t majorStep = (xMajor ? dx : dy) > 0 ? 1 : -1;
    int32_t& major = xMajor ? x : y;
    int32_t& minor = xMajor ? y : x;
    ExactStepper minorStepper;
    minorStepper.SetUp(xMajor ? dy : dx, n);

    auto value = PackedValues<M>(*p0);
    const auto end = PackedValues<M>(*p1);
    std::array<ExactStepper, kValues> stepper;
    for (int k = 0; k < kValues; ++k) stepper[k].SetUp(static_cast<int32_t>(end[k] - value[k]), n);
    for (int32_t step = 0; step < n; ++step) {
        minor += minorStepper.Next(n);
#pragma GCC unroll 10
        for (int k = 0; k < kValues; ++k) value[k] += static_cast<uint32_t>(stepper[k].Next(n));
        major += majorStep;
        if (t.Covers(x, y)) ShadePixel<M>(t, t.Index(x, y), value.data());
    }
}

#define PRESS_LINE_ROUTINE(mode)                                                                              \
    template void RasterizerTemplateShaderBase::RasterizeLine<RenderMode::mode>(const PipelineVertex*,        \
                                                                                const PipelineVertex*);
PRESS_LINE_ROUTINE(Plain)
PRESS_LINE_ROUTINE(PlainZ)
PRESS_LINE_ROUTINE(Lit)
PRESS_LINE_ROUTINE(LitZ)
PRESS_LINE_ROUTINE(Color)
PRESS_LINE_ROUTINE(ColorZ)
PRESS_LINE_ROUTINE(ColorLit)
PRESS_LINE_ROUTINE(ColorLitZ)
PRESS_LINE_ROUTINE(Tex)
PRESS_LINE_ROUTINE(TexZ)
PRESS_LINE_ROUTINE(TexLit)
PRESS_LINE_ROUTINE(TexLitZ)
PRESS_LINE_ROUTINE(TexColor)
PRESS_LINE_ROUTINE(TexColorZ)
PRESS_LINE_ROUTINE(TexColorLit)
PRESS_LINE_ROUTINE(TexColorLitZ)
#undef PRESS_LINE_ROUTINE

}  // namespace swr
