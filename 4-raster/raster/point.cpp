// The point plotter shared by all sixteen render modes: the pixel that holds
// the vertex, with the vertex's own z and varyings.
#include <array>

#include "raster/pixel_rules.h"
#include "raster/rasterizer.h"

namespace swr {

template <RenderMode M>
void RasterizerTemplateShaderBase::PlotPoint(const PipelineVertex* p) {
    PixelTarget t;
    if (!LoadPixelTarget<M>(*this, &t)) return;
    const int32_t x = p->x >> 4, y = p->y >> 4;
    if (!t.Covers(x, y)) return;
    const auto value = PackedValues<M>(*p);
    ShadePixel<M>(t, t.Index(x, y), value.data());
}

#define PRESS_POINT_ROUTINE(mode) \
    template void RasterizerTemplateShaderBase::PlotPoint<RenderMode::mode>(const PipelineVertex*);
PRESS_POINT_ROUTINE(Plain)
PRESS_POINT_ROUTINE(PlainZ)
PRESS_POINT_ROUTINE(Lit)
PRESS_POINT_ROUTINE(LitZ)
PRESS_POINT_ROUTINE(Color)
PRESS_POINT_ROUTINE(ColorZ)
PRESS_POINT_ROUTINE(ColorLit)
PRESS_POINT_ROUTINE(ColorLitZ)
PRESS_POINT_ROUTINE(Tex)
PRESS_POINT_ROUTINE(TexZ)
PRESS_POINT_ROUTINE(TexLit)
PRESS_POINT_ROUTINE(TexLitZ)
PRESS_POINT_ROUTINE(TexColor)
PRESS_POINT_ROUTINE(TexColorZ)
PRESS_POINT_ROUTINE(TexColorLit)
PRESS_POINT_ROUTINE(TexColorLitZ)
#undef PRESS_POINT_ROUTINE

}  // namespace swr
