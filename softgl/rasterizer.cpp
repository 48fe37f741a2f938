#include "softgl/rasterizer.h"

#include <algorithm>

namespace swr {

void RasterizerTemplateShaderBase::SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    clipX0 = std::max(x, 0);
    clipY0 = std::max(y, 0);
    clipX1 = static_cast<int32_t>(std::max<int64_t>(int64_t{x} + w, 0));
    clipY1 = static_cast<int32_t>(std::max<int64_t>(int64_t{y} + h, 0));
}

void RasterizerTemplateShaderBase::DrawLine(const PipelineVertex* p0, const PipelineVertex* p1) {
    if (lineRoutine) (this->*lineRoutine)(p0, p1);
}

void RasterizerTemplateShaderBase::DrawPoint(const PipelineVertex* p0) {
    if (pointRoutine) (this->*pointRoutine)(p0);
}

void RasterizerSubdivAffine::DrawTriangle(const PipelineVertex* p0, const PipelineVertex* p1,
                                          const PipelineVertex* p2) {
    if (triangleRoutine) (this->*triangleRoutine)(p0, p1, p2);
}

}  // namespace swr
