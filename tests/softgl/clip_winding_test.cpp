// The winding told from clip coordinates against the projection itself:
// whenever a sign is given it must be the sign of the winding of the
// projected corners, on ordinary triangles and on those the proof is most
// likely to get wrong (tiny, slivers, nearly edge-on, nearly collinear,
// corners at the ends of the covered range of w and just inside the sides).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "raster/fixed_divide.h"
#include "raster/fixed_math.h"
#include "runtime/int_math.h"
#include "softgl/clip_winding.h"
#include "softgl/geometry_steps.h"

namespace {

using intmath::WrapAdd;
using intmath::WrapMul;
using intmath::WrapSub;

struct Viewport {
    int32_t centreX, centreY, halfWidth, halfHeight;
};

// The projection and winding as the pipeline computes them: x / w and
// y / w through the reciprocal, mapped to 28.4 pixels with y downward.
int32_t ProjectedWinding(const Viewport& v, const ClipPosition (&p)[3]) {
    int32_t sx[3], sy[3];
    for (int i = 0; i < 3; ++i) {
        const int32_t inverse = FixedReciprocal(p[i].w);
        sx[i] = WrapAdd(v.centreX, WrapMul(v.halfWidth, FixedMul(p[i].x, inverse))) >> 12;
        sy[i] = WrapSub(v.centreY, WrapMul(v.halfHeight, FixedMul(p[i].y, inverse))) >> 12;
    }
    return WrapSub(WrapMul(WrapSub(sx[0], sx[1]), WrapSub(sy[2], sy[1])),
                   WrapMul(WrapSub(sy[0], sy[1]), WrapSub(sx[2], sx[1])));
}

using Rng = std::mt19937;

double Real(Rng& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
double LogUniform(Rng& rng, double lo, double hi) { return std::exp(Real(rng, std::log(lo), std::log(hi))); }

// A corner at clip w (16.16), with x / w and y / w given.
ClipPosition Corner(double w, double a, double b) {
    const auto fixed = [](double v) { return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)); };
    return {fixed(a * w), fixed(b * w), 0, fixed(w)};
}

// Triangles in clip space of every kind: an ordinary one somewhere in view,
// shrunk to any size, squashed toward a line, turned nearly edge-on (its
// corners' w far apart while its screen area is tiny), or with corners
// nudged by a unit off a common line. w runs past both ends of the range
// the reciprocal's bound covers, and the corners sit up to a little past
// 9/8 of the sides.
void RandomTriangle(Rng& rng, ClipPosition (&p)[3]) {
    const double w = LogUniform(rng, 100, 3e7);
    const double reach = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? 1.2 : 1.0;
    const double size = LogUniform(rng, 1e-7, 2.0);
    const double ca = Real(rng, -reach, reach), cb = Real(rng, -reach, reach);
    double a[3], b[3], depth[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = ca + Real(rng, -size, size);
        b[i] = cb + Real(rng, -size, size);
        depth[i] = w;
    }
    switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
        case 0: {  // squashed toward the line through the first two corners
            const double t = Real(rng, -1, 2), squash = LogUniform(rng, 1e-9, 1e-2);
            a[2] = a[0] + t * (a[1] - a[0]) + squash * (b[1] - b[0]);
            b[2] = b[0] + t * (b[1] - b[0]) - squash * (a[1] - a[0]);
            break;
        }
        case 1:  // nearly edge-on: depth varies a lot across it
            for (double& d : depth) d = w * LogUniform(rng, 0.05, 20);
            break;
        default: break;
    }
    for (int i = 0; i < 3; ++i) {
        a[i] = std::clamp(a[i], -reach, reach);
        b[i] = std::clamp(b[i], -reach, reach);
        p[i] = Corner(depth[i], a[i], b[i]);
    }
    if (std::uniform_int_distribution<int>(0, 4)(rng) == 0) {  // a unit off: collinear in all but the last bit
        p[2] = {p[0].x + (p[1].x - p[0].x) / 2, p[0].y + (p[1].y - p[0].y) / 2, 0, p[0].w + (p[1].w - p[0].w) / 2};
        (std::uniform_int_distribution<int>(0, 1)(rng) ? p[2].x : p[2].y) += std::uniform_int_distribution<int>(-1, 1)(rng);
    }
}

Viewport RandomViewport(Rng& rng) {
    const auto half = [&] {
        const int32_t sizes[] = {16, 17, 120, 160, 511, 512};
        return std::uniform_int_distribution<int>(0, 1)(rng) ? sizes[std::uniform_int_distribution<int>(0, 5)(rng)]
                                                              : std::uniform_int_distribution<int32_t>(16, 512)(rng);
    };
    const auto centre = [&] {
        return std::uniform_int_distribution<int>(0, 3)(rng) == 0
                   ? std::uniform_int_distribution<int32_t>(-(1 << 30), 1 << 30)(rng)
                   : std::uniform_int_distribution<int32_t>(-200, 1000)(rng) << 16;
    };
    return {centre(), centre(), half(), half()};
}

TEST(ClipSpaceWinding, AGivenSignIsTheProjectedWindingsSign) {
    Rng rng(31337);
    int64_t decided = 0, total = 0, closest = INT64_MAX;
    for (int round = 0; round < 400000; ++round) {
        const Viewport v = RandomViewport(rng);
        ClipSpaceWinding winding;
        winding.SetViewport(v.centreX, v.centreY, v.halfWidth, v.halfHeight);
        ClipPosition p[3];
        RandomTriangle(rng, p);
        const int32_t sign = winding.Sign(p[0], p[1], p[2]);
        ++total;
        if (sign == 0) continue;
        ++decided;
        const int32_t s = ProjectedWinding(v, p);
        ASSERT_EQ(sign, s > 0 ? 1 : s < 0 ? -1 : 0)
            << "round " << round << ": corners (" << p[0].x << " " << p[0].y << " " << p[0].w << ") (" << p[1].x << " "
            << p[1].y << " " << p[1].w << ") (" << p[2].x << " " << p[2].y << " " << p[2].w << "), winding " << s;
        closest = std::min<int64_t>(closest, s < 0 ? -int64_t{s} : s);
        // A caller that knows the corners are inside the sides gets the same.
        const bool inside = std::all_of(std::begin(p), std::end(p), [](const ClipPosition& c) {
            return std::abs(int64_t{c.x}) <= c.w && std::abs(int64_t{c.y}) <= c.w;
        });
        if (inside) {
            ASSERT_EQ(winding.Sign<true>(p[0], p[1], p[2]), sign) << "round " << round;
        }
    }
    // It decides a good share of them (most are tiny, thin or out of range
    // on purpose), down to small windings.
    EXPECT_GT(decided, total / 20);
    EXPECT_LT(closest, 200);
}

// The bound as Sign first worked it out, straight from wMax and G.
int64_t DirectThreshold(const Viewport& v, int32_t wMax, int64_t g) {
    const int32_t half = std::min(v.halfWidth, v.halfHeight);
    const int64_t roundingError = 20 + (4096 + half - 1) / half;
    const int shift = std::max(0, static_cast<int>(std::bit_width(static_cast<uint32_t>(wMax))) - 15);
    const int64_t wTop = (wMax >> shift) + 1;
    const int64_t e = roundingError + ((9 * int64_t{wMax}) >> 19);
    const int64_t wTop2 = wTop * wTop;
    const int64_t moved = ((e * (9 * g + 36) * wTop2) >> 17) + ((e * e * (((wTop2 * wTop) >> 16) + 1)) >> 13) + 2;
    const int64_t loss = shift > 0 ? 6 * (2 * wTop + 3 + g) * (g + 1) : 0;
    return (moved + loss) << shift;
}

// The threshold read from the table is never below the direct bound, for
// any wMax of the covered range (each bucket's ends and points between) and
// the whole range of G, and exceeds it by little, so the proof still
// decides what it did.
TEST(ClipSpaceWinding, TableThresholdCoversTheDirectBound) {
    Rng rng(4242);
    const int64_t gs[] = {0, 1, 2, 7, 100, 4096, 65535, 1 << 17, 3 << 18};
    for (const int32_t half : {16, 17, 100, 120, 160, 511, 512}) {
        const Viewport v{160 << 16, 120 << 16, std::min(half + 40, 512), half};
        ClipSpaceWinding winding;
        winding.SetViewport(v.centreX, v.centreY, v.halfWidth, v.halfHeight);
        for (int32_t low = kReciprocalBoundedFrom; low < kReciprocalBoundedBelow;) {
            // A bucket: one bit width, the same four bits below the leading one.
            const int width = static_cast<int>(std::bit_width(static_cast<uint32_t>(low)));
            const int32_t high = low + (int32_t{1} << (width - 5)) - 1;
            for (const int32_t wMax : {low, high, std::uniform_int_distribution<int32_t>(low, high)(rng)}) {
                for (const int64_t g : gs) {
                    const int64_t direct = DirectThreshold(v, wMax, g), table = winding.Threshold(wMax, g);
                    ASSERT_GE(table, direct) << "wMax " << wMax << " G " << g << " half " << half;
                    // Its terms for a wMax at most 17/16 larger: within a third.
                    ASSERT_LE(table, direct + direct / 3 + (int64_t{64} << (width > 15 ? width - 15 : 0)))
                        << "wMax " << wMax << " G " << g << " half " << half;
                }
            }
            low = high + 1;
        }
    }
}

// What the proof does not cover gets no sign, however large the triangle.
TEST(ClipSpaceWinding, NoSignOutsideWhatTheProofCovers) {
    const Viewport screen{160 << 16, 120 << 16, 160, 120};
    const ClipPosition big[3] = {{-0x8000, -0x8000, 0, 0x10000}, {0x8000, -0x8000, 0, 0x10000}, {0, 0x8000, 0, 0x10000}};
    ClipSpaceWinding winding;
    winding.SetViewport(screen.centreX, screen.centreY, screen.halfWidth, screen.halfHeight);
    ASSERT_NE(winding.Sign(big[0], big[1], big[2]), 0);
    const auto with = [&](int32_t corner, ClipPosition c) {
        ClipPosition p[3] = {big[0], big[1], big[2]};
        p[corner] = c;
        return winding.Sign(p[0], p[1], p[2]);
    };
    // The same triangle at the ends of the range of w, and a corner past them.
    const auto scaled = [&](int32_t w) {
        ClipPosition p[3];
        for (int i = 0; i < 3; ++i) {
            p[i] = {static_cast<int32_t>(int64_t{big[i].x} * w / 0x10000), static_cast<int32_t>(int64_t{big[i].y} * w / 0x10000), 0, w};
        }
        return winding.Sign(p[0], p[1], p[2]);
    };
    EXPECT_NE(scaled(0x100), 0);
    EXPECT_NE(scaled(0x00FF0000), 0);
    EXPECT_EQ(with(0, {-0x7F, -0x7F, 0, 0xFF}), 0);              // w below 2^8
    EXPECT_EQ(with(2, {0, 0x800000, 0, 1 << 24}), 0);           // w at 2^24
    EXPECT_EQ(with(1, {0x10000 * 9 / 8 + 1, -0x8000, 0, 0x10000}), 0);       // past 9/8 of a side
    EXPECT_EQ(with(1, {0x8000, -(0x10000 * 9 / 8 + 1), 0, 0x10000}), 0);
    EXPECT_EQ(with(2, {0, 0x8000, 0, -0x10000}), 0);                         // behind the eye
    for (const Viewport& v : {Viewport{160 << 16, 120 << 16, 15, 120}, Viewport{160 << 16, 120 << 16, 160, 513},
                              Viewport{(1 << 30) + 1, 120 << 16, 160, 120}, Viewport{0, -(1 << 30) - 1, 160, 120}}) {
        ClipSpaceWinding other;
        other.SetViewport(v.centreX, v.centreY, v.halfWidth, v.halfHeight);
        EXPECT_EQ(other.Sign(big[0], big[1], big[2]), 0) << v.halfWidth << " " << v.halfHeight << " " << v.centreX;
    }
}

// Plane p's coordinate of a corner (x for planes 0 and 1, y, z) and the
// corner's distance to it, w less or plus it.
int32_t& PlaneCoordinate(ClipPosition& c, int32_t plane) { return plane < 2 ? c.x : plane < 4 ? c.y : c.z; }
int32_t Distance(ClipPosition c, int32_t plane) {
    const int32_t coordinate = PlaneCoordinate(c, plane);
    return (plane & 1) ? intmath::WrapAdd(c.w, coordinate) : intmath::WrapSub(c.w, coordinate);
}

// A triangle cut by one plane, in clip space, of the kinds the cut's proof
// is most likely to get wrong: its corners a unit or a little off the plane
// (thin fans beside the cut), slivers, huge outside corners, w near the ends
// of the covered range. Every corner lies inside the other five planes; the
// one returned is the plane, or -1 when the draw missed (a corner on the
// plane or outside another, or none outside it).
int32_t CutTriangle(Rng& rng, ClipPosition* p) {
    const auto uniform = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int32_t plane = uniform(0, 5);
    const double w = uniform(0, 3) == 0 ? LogUniform(rng, 256, 1 << 10) : uniform(0, 3) == 0
                                            ? LogUniform(rng, 1 << 22, 1 << 24) : LogUniform(rng, 256, 1 << 24);
    const double size = LogUniform(rng, 1e-6, 1.5);
    const double depthSpread = uniform(0, 2) == 0 ? LogUniform(rng, 1e-3, 0.9) : 0.0;
    for (int32_t i = 0; i < 3; ++i) {
        ClipPosition& c = p[i];
        const double cw = std::max(2.0, w * (1 + Real(rng, -depthSpread, depthSpread)));
        // The cut coordinate near the plane, the others anywhere inside.
        double cut = 1 + Real(rng, -size, size);
        switch (uniform(0, 5)) {
            case 0: cut = 1 + Real(rng, -1, 1) * std::pow(2.0, -uniform(8, 20)); break;  // near the plane
            case 1: cut = 1 + LogUniform(rng, 1e-3, 50); break;                          // far outside
            default: break;
        }
        const auto fixed = [](double v) { return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)); };
        c = {fixed(Real(rng, -1, 1) * cw), fixed(Real(rng, -1, 1) * cw), fixed(Real(rng, -1, 1) * cw), fixed(cw)};
        PlaneCoordinate(c, plane) = fixed(((plane & 1) ? -cut : cut) * cw);
        if (uniform(0, 5) == 0) {  // a unit or two off the plane
            PlaneCoordinate(c, plane) = intmath::WrapAdd((plane & 1) ? intmath::WrapSub(0, c.w) : c.w, uniform(-2, 2));
        }
    }
    if (uniform(0, 4) == 0) {  // a sliver: the last corner nearly on the line through the others
        const double t = Real(rng, 0.1, 0.9);
        ClipPosition& q = p[2];
        q.x = static_cast<int32_t>(p[0].x + t * (double(p[1].x) - p[0].x)) + uniform(-3, 3);
        q.y = static_cast<int32_t>(p[0].y + t * (double(p[1].y) - p[0].y)) + uniform(-3, 3);
        q.z = static_cast<int32_t>(p[0].z + t * (double(p[1].z) - p[0].z));
        q.w = static_cast<int32_t>(p[0].w + t * (double(p[1].w) - p[0].w));
    }
    bool cut = false;
    for (int32_t i = 0; i < 3; ++i) {
        for (int32_t other = 0; other < 6; ++other) {
            if (other == plane ? Distance(p[i], other) == 0 : Distance(p[i], other) < 0) return -1;
        }
        cut = cut || Distance(p[i], plane) < 0;
    }
    return cut ? plane : -1;
}

// The fans the cut's proof decides from the triangle alone, against the
// winding of the corners the clipper makes, projected: a fan it proves
// winds with the sign proven, and not 0. Both signs are asked for, so each
// triangle is proven for whichever way it winds.
TEST(ClipSpaceWinding, FansProvenFromACutTriangleWindAsProjected) {
    Rng rng(271828);
    int64_t triangles = 0, fans = 0, provenFans = 0, provenWhole = 0, closest = INT64_MAX;
    for (int round = 0; round < 600000; ++round) {
        const Viewport v = RandomViewport(rng);
        ClipSpaceWinding winding;
        winding.SetViewport(v.centreX, v.centreY, v.halfWidth, v.halfHeight);
        ClipPosition p[geometry_steps::kMaxClipCorners];
        const int32_t plane = CutTriangle(rng, p);
        if (plane < 0) continue;
        const int32_t d[3] = {Distance(p[0], plane), Distance(p[1], plane), Distance(p[2], plane)};
        const uint32_t outside = (d[0] < 0 ? 1u : 0u) | (d[1] < 0 ? 2u : 0u) | (d[2] < 0 ? 4u : 0u);
        if (outside == 7) continue;  // wholly outside: nothing to cut
        const geometry_steps::TriangleCut& cut = geometry_steps::kTriangleCuts[outside];
        // The corners as the clipper makes them.
        int32_t made = 3;
        for (const auto& [from, to] : cut.made) {
            const int32_t t = geometry_steps::ClipParameter(d[from], intmath::WrapSub(d[from], d[to]));
            const ClipPosition& a = p[from];
            const ClipPosition& b = p[to];
            p[made++] = {geometry_steps::Lerp(t, a.x, b.x), geometry_steps::Lerp(t, a.y, b.y),
                         geometry_steps::Lerp(t, a.z, b.z), geometry_steps::Lerp(t, a.w, b.w)};
        }
        ++triangles;
        fans += cut.count - 2;
        for (const int32_t sign : {1, -1}) {
            const uint32_t proven = geometry_steps::ProvenCulledFans(winding, p, d, cut, ~outside & 7, sign);
            provenFans += std::popcount(proven);
            provenWhole += proven != 0 && proven == cut.AllFans();
            for (int32_t f = 0; f + 2 < cut.count; ++f) {
                if (((proven >> f) & 1) == 0) continue;
                const ClipPosition fan[3] = {p[cut.polygon[0]], p[cut.polygon[f + 1]], p[cut.polygon[f + 2]]};
                const int32_t s = ProjectedWinding(v, fan);
                ASSERT_EQ(sign, s > 0 ? 1 : s < 0 ? -1 : 0)
                    << "round " << round << " plane " << plane << " fan " << f << ": corners (" << p[0].x << " "
                    << p[0].y << " " << p[0].z << " " << p[0].w << ") (" << p[1].x << " " << p[1].y << " " << p[1].z
                    << " " << p[1].w << ") (" << p[2].x << " " << p[2].y << " " << p[2].z << " " << p[2].w
                    << "), winding " << s;
                closest = std::min<int64_t>(closest, s < 0 ? -int64_t{s} : s);
            }
        }
    }
    // Most draws are cut triangles, and a share of their fans are decided
    // (most are thin, tiny or out of range on purpose), down to small
    // windings.
    std::printf("%lld cut triangles, %lld of %lld fans and %lld triangles whole proven, closest winding %lld\n",
                static_cast<long long>(triangles), static_cast<long long>(provenFans), static_cast<long long>(fans),
                static_cast<long long>(provenWhole), static_cast<long long>(closest));
    EXPECT_GT(triangles, 200000);
    EXPECT_GT(provenFans, fans / 20);
    EXPECT_GT(provenWhole, triangles / 40);
}

}  // namespace
