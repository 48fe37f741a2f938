// The pipeline from GlVertex records to the rasterizer's calls, seen through
// a rasterizer that records what it is handed.
#include "softgl/geometry_pipeline.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "softgl/gl_matrices.h"
#include "support/engine_state.h"

namespace {

constexpr int32_t kOne = 0x10000;

struct ScreenPoint {
    int32_t x, y, z;
    int32_t firstVarying;
    bool operator==(const ScreenPoint&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ScreenPoint& p) {
    return out << "(" << p.x << ", " << p.y << ", " << p.z << "; " << p.firstVarying << ")";
}

// Records carry only their mode's varyings.
ScreenPoint Screen(const PipelineVertex* v, int32_t varyingCount) {
    return {v->x, v->y, v->z, varyingCount > 0 ? v->varyings[0] : 0};
}

class RecordingRasterizer final : public swr::IRasterizer {
public:
    int32_t GetVaryingCount() override { return varyingCount; }
    void SetClipRect(int32_t, int32_t, int32_t, int32_t) override {}
    void DrawTriangle(const PipelineVertex* p0, const PipelineVertex* p1, const PipelineVertex* p2) override {
        triangles.push_back({Screen(p0, varyingCount), Screen(p1, varyingCount), Screen(p2, varyingCount)});
        trianglePointers.push_back({p0, p1, p2});
    }
    void DrawLine(const PipelineVertex* p0, const PipelineVertex* p1) override {
        lines.push_back({Screen(p0, varyingCount), Screen(p1, varyingCount)});
    }
    void DrawPoint(const PipelineVertex* p0) override {
        points.push_back(*p0);
    }

    int32_t varyingCount = 0;
    std::vector<std::vector<ScreenPoint>> triangles;
    std::vector<std::vector<const PipelineVertex*>> trianglePointers;
    std::vector<std::vector<ScreenPoint>> lines;
    std::vector<PipelineVertex> points;
};

GlVertex Vertex(double x, double y, double z, double red = 1.0) {
    GlVertex v;
    v.x = static_cast<int32_t>(x * kOne);
    v.y = static_cast<int32_t>(y * kOne);
    v.z = static_cast<int32_t>(z * kOne);
    v.r = v.g = v.b = static_cast<int32_t>(red * kOne);
    return v;
}

// Identity transform and a 320 x 240 viewport: clip x = -1 is pixel 0,
// +1 pixel 320; y = +1 is row 0, -1 row 240.
class GeometryPipelineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        pipeline = std::make_unique<GeometryPipeline>(&rasterizer);
        SetIdentityMatrix(pipeline->transform);
        pipeline->SetViewport(0, 0, 320, 240);
        pipeline->SetCullMode(GeometryPipeline::kCullNone);
        pipeline->SetVertexProcessor(RenderMode::Plain);
    }

    void Draw(const std::vector<GlVertex>& vertices, const std::vector<int32_t>& numbers) {
        pipeline->SetAttribArray(0, sizeof(GlVertex), vertices.data());
        pipeline->DrawTriangles(static_cast<int32_t>(numbers.size()), numbers.data());
    }

    RecordingRasterizer rasterizer;
    std::unique_ptr<GeometryPipeline> pipeline;
};

constexpr int32_t kMidDepth = 0x1FFFFFFF;

TEST_F(GeometryPipelineTest, InsideTriangleIsProjectedToPixels) {
    Draw({Vertex(-1, 1, 0), Vertex(0.5, 1, 0), Vertex(-1, -0.5, -1)}, {0, 1, 2});
    ASSERT_EQ(rasterizer.triangles.size(), 1u);
    // 28.4: x (0, 240, 0) px, y (0, 0, 180) px; z = 0 mid depth, z = -1 the near end.
    const std::vector<ScreenPoint> expected = {{0, 2880, 0, 0}, {3840, 0, kMidDepth, 0}, {0, 0, kMidDepth, 0}};
    EXPECT_EQ(rasterizer.triangles[0], expected);
}

TEST_F(GeometryPipelineTest, CullModesKeepOneScreenWinding) {
    // Screen (0,0), (10,0), (0,10) in pixels with y downward runs clockwise.
    const double px = 2.0 / 320, py = 2.0 / 240;
    const std::vector<GlVertex> vertices = {Vertex(-1, 1, 0), Vertex(-1 + 10 * px, 1, 0), Vertex(-1, 1 - 10 * py, 0)};
    struct Case {
        int32_t cullMode;
        std::vector<int32_t> order;
        bool drawn;
    };
    const Case cases[] = {
        {GeometryPipeline::kCullClockwise, {0, 1, 2}, false},
        {GeometryPipeline::kCullClockwise, {0, 2, 1}, true},
        {GeometryPipeline::kCullCounterClockwise, {0, 1, 2}, true},
        {GeometryPipeline::kCullCounterClockwise, {0, 2, 1}, false},
        {GeometryPipeline::kCullNone, {0, 1, 2}, true},
        {GeometryPipeline::kCullNone, {0, 2, 1}, true},
    };
    for (const Case& c : cases) {
        rasterizer.triangles.clear();
        pipeline->SetCullMode(c.cullMode);
        Draw(vertices, c.order);
        ASSERT_EQ(rasterizer.triangles.size(), c.drawn ? 1u : 0u) << c.cullMode << " " << c.order[1];
        if (!c.drawn) continue;
        // Always handed over in the order (0,0), (0,10), (10,0), from
        // whichever corner.
        const ScreenPoint a = {0, 0, kMidDepth, 0}, b = {0, 160, kMidDepth, 0}, d = {160, 0, kMidDepth, 0};
        const std::vector<std::vector<ScreenPoint>> rotations = {{a, b, d}, {b, d, a}, {d, a, b}};
        EXPECT_NE(std::find(rotations.begin(), rotations.end(), rasterizer.triangles[0]), rotations.end());
    }
}

TEST_F(GeometryPipelineTest, TriangleWhollyOutsideOnePlaneDrawsNothing) {
    const double outside[][3] = {{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}, {0, -2, 0}, {0, 0, 2}, {0, 0, -2}};
    for (const auto& o : outside) {
        Draw({Vertex(o[0], o[1], o[2]), Vertex(o[0] * 1.5, o[1] * 1.5, o[2] * 1.5),
              Vertex(o[0] + o[1] * 0.5 + o[2] * 0.2, o[1] + o[0] * 0.5, o[2] + o[0] * 0.1)},
             {0, 1, 2});
    }
    EXPECT_TRUE(rasterizer.triangles.empty());
}

TEST_F(GeometryPipelineTest, NearPlaneCutMakesAFanWithInterpolatedVaryings) {
    pipeline->SetVertexProcessor(RenderMode::Color);
    rasterizer.varyingCount = 3;
    // A lies behind the near plane (w + z = -1); edges A-B and C-A cross it
    // half way.
    Draw({Vertex(0, 0.5, -2, 0.0), Vertex(0.5, 0, 0, 1.0), Vertex(-0.5, 0, 0, 1.0)}, {0, 1, 2});
    const ScreenPoint ab = {3200, 1440, 0, 0x8000};
    const ScreenPoint b = {3840, 1920, kMidDepth, kOne};
    const ScreenPoint c = {1280, 1920, kMidDepth, kOne};
    const ScreenPoint ca = {1920, 1440, 0, 0x8000};
    // The polygon (AB, B, C, CA) as the fan (AB, B, C), (AB, C, CA), each
    // reversed into the one screen orientation.
    const std::vector<std::vector<ScreenPoint>> expected = {{c, b, ab}, {ca, c, ab}};
    EXPECT_EQ(rasterizer.triangles, expected);
}

// Doubled area of a 28.4 triangle, in 1/256 square pixels.
int64_t DoubledArea(const std::vector<ScreenPoint>& t) {
    return std::llabs(static_cast<int64_t>(t[1].x - t[0].x) * (t[2].y - t[0].y) -
                      static_cast<int64_t>(t[2].x - t[0].x) * (t[1].y - t[0].y));
}

TEST_F(GeometryPipelineTest, FullBatchCutByAllSixPlanesStaysInsideItsArrays) {
    // Each triangle covers the whole of x, y in [-1, 1] and has z = 2x, so
    // the view volume keeps x in [-0.5, 0.5]: 160 x 240 pixels of it.
    std::vector<GlVertex> vertices;
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < 32; ++i) {
        vertices.push_back(Vertex(-4, -4, -8));
        vertices.push_back(Vertex(12, -4, 24));
        vertices.push_back(Vertex(-4, 12, -8));
    }
    for (int32_t i = 0; i < 96; ++i) numbers.push_back(i);
    Draw(vertices, numbers);
    int64_t doubledArea = 0;
    for (const auto& t : rasterizer.triangles) {
        doubledArea += DoubledArea(t);
        for (const ScreenPoint& p : t) {
            // Within a quarter pixel of the cut: the clipped w is not exact.
            EXPECT_GE(p.x, 1280 - 4);
            EXPECT_LE(p.x, 3840 + 4);
            EXPECT_GE(p.y, -4);
            EXPECT_LE(p.y, 3840 + 4);
        }
    }
    EXPECT_GE(rasterizer.triangles.size(), 32u * 2u);
    const double pixels = static_cast<double>(doubledArea) / 2.0 / 256.0;
    EXPECT_NEAR(pixels, 32 * 160.0 * 240.0, 32 * 160.0 * 240.0 * 0.002);
}

TEST_F(GeometryPipelineTest, SharedVertexIsShadedOnceInACall) {
    Draw({Vertex(-0.5, -0.5, 0), Vertex(0.5, -0.5, 0), Vertex(0.5, 0.5, 0), Vertex(-0.5, 0.5, 0)}, {0, 1, 2, 0, 2, 3});
    ASSERT_EQ(rasterizer.trianglePointers.size(), 2u);
    // Both run counter-clockwise on the screen, so they keep their order:
    // vertices 0 and 2 come as the same records.
    EXPECT_EQ(rasterizer.trianglePointers[0][0], rasterizer.trianglePointers[1][0]);
    EXPECT_EQ(rasterizer.trianglePointers[0][2], rasterizer.trianglePointers[1][1]);
}

TEST_F(GeometryPipelineTest, LitProcessorWritesTheLightIntensity) {
    pipeline->SetVertexProcessor(RenderMode::Lit);
    pipeline->lightDirection[2] = kOne;
    std::vector<GlVertex> vertices = {Vertex(0, 0, 0), Vertex(0.5, 0, 0), Vertex(0, 0.5, 0)};
    const int32_t normals[] = {kOne, 0, -kOne};
    for (size_t i = 0; i < 3; ++i) vertices[i].nz = normals[i];
    const int32_t numbers[] = {0, 1, 2};
    pipeline->SetAttribArray(0, sizeof(GlVertex), vertices.data());
    pipeline->DrawPoints(3, numbers);
    ASSERT_EQ(rasterizer.points.size(), 3u);
    EXPECT_EQ(rasterizer.points[0].varyings[0], 31 * kOne);  // facing the light
    EXPECT_EQ(rasterizer.points[1].varyings[0], 31 * kOne / 2);
    EXPECT_EQ(rasterizer.points[2].varyings[0], 0);  // facing away
}

TEST_F(GeometryPipelineTest, LinesAreCutAndPointsOutsideDropped) {
    const std::vector<GlVertex> vertices = {Vertex(-3, 0, 0), Vertex(1, 0, 0), Vertex(2, 2, 0), Vertex(3, 0, 0)};
    pipeline->SetAttribArray(0, sizeof(GlVertex), vertices.data());
    const int32_t lines[] = {0, 1, 2, 3};
    pipeline->DrawLines(4, lines);
    ASSERT_EQ(rasterizer.lines.size(), 1u);  // the second lies beyond x = +w
    const auto& line = rasterizer.lines[0];
    EXPECT_EQ(line[0].x, 0);
    EXPECT_EQ(line[1].x, 5120);
    EXPECT_EQ(line[0].y, 1920);
    EXPECT_EQ(line[1].y, 1920);

    const int32_t points[] = {0, 1, 2};
    pipeline->DrawPoints(3, points);
    ASSERT_EQ(rasterizer.points.size(), 1u);
    EXPECT_EQ(rasterizer.points[0].x, 5120);
}

// A list drawn onto a batch that was begun from outside: its first triangle
// joins that batch and flushes it, the rest go one by one, as the triple by
// triple draw does it.
TEST_F(GeometryPipelineTest, ListDrawnOntoAnOpenBatchAsTripleByTriple) {
    const std::vector<GlVertex> vertices = {Vertex(-0.5, -0.5, 0), Vertex(0.5, -0.5, 0), Vertex(0, 0.5, 0),
                                            Vertex(-3, -0.5, 0),   Vertex(0.5, -0.5, 0), Vertex(0, 0.5, 0),
                                            Vertex(0, 0.5, -3),    Vertex(0.5, -0.5, 0), Vertex(-0.5, -0.5, 0)};
    const std::vector<int32_t> list = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2};
    const auto drawOntoOpenBatch = [&](bool asList) {
        rasterizer = RecordingRasterizer();
        pipeline->SetAttribArray(0, sizeof(GlVertex), vertices.data());
        for (const auto& [x, y] : {std::pair{-kOne / 4, -kOne / 4}, std::pair{kOne / 4, -kOne / 4}, std::pair{0, kOne / 4}}) {
            PipelineVertex* v = pipeline->AllocVertex();
            *v = PipelineVertex{};
            v->x = x;
            v->y = y;
            v->w = kOne;
            pipeline->PushIndex(static_cast<int32_t>(v - pipeline->vertices));
        }
        if (asList) {
            pipeline->DrawTriangleList(static_cast<int32_t>(list.size()), list.data(), static_cast<int32_t>(vertices.size()));
        } else {
            for (size_t pos = 0; pos < list.size(); pos += 3) pipeline->DrawTriangles(3, &list[pos]);
        }
        std::vector<std::vector<int32_t>> records;
        for (const auto& t : rasterizer.trianglePointers) {
            records.push_back({});
            for (const PipelineVertex* p : t) records.back().push_back(static_cast<int32_t>(p - pipeline->vertices));
        }
        return std::make_pair(rasterizer.triangles, records);
    };
    const auto triples = drawOntoOpenBatch(false);
    EXPECT_EQ(drawOntoOpenBatch(true), triples);
    EXPECT_GE(triples.first.size(), 6u);  // the open one, four of the list (one cut in two)
}

TEST_F(GeometryPipelineTest, NothingWithoutAProcessor) {
    pipeline->processor = nullptr;
    Draw({Vertex(0, 0, 0), Vertex(0.5, 0, 0), Vertex(0, 0.5, 0)}, {0, 1, 2});
    EXPECT_TRUE(rasterizer.triangles.empty());
}

}  // namespace
