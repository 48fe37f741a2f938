// Collision queries against a 5,000-triangle mesh, next to the same queries
// answered by plain double-precision reference code (a ray-triangle solve
// and the exact point-triangle distance, every triangle visited until the
// answer is known). Each run times both on the same queries and reports
// queries per second for each and the ratio engine / reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "cpu_clock.h"
#include "engine3d/context3d.h"

namespace {

struct P3 {
    double x, y, z;
};
P3 Sub(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 Add(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 Scale(P3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3 Cross(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A UV sphere of radius 5: 50 x 50 quads, 5,000 triangles.
std::vector<P3> SphereMesh() {
    constexpr int kRings = 50, kSegments = 50;
    auto at = [](int ring, int segment) {
        const double theta = M_PI * ring / kRings, phi = 2 * M_PI * segment / kSegments;
        return P3{5 * std::sin(theta) * std::cos(phi), 5 * std::cos(theta), 5 * std::sin(theta) * std::sin(phi)};
    };
    std::vector<P3> corners;
    for (int r = 0; r < kRings; ++r) {
        for (int s = 0; s < kSegments; ++s) {
            const P3 a = at(r, s), b = at(r + 1, s), c = at(r + 1, s + 1), d = at(r, s + 1);
            for (P3 p : {a, b, c, a, c, d}) corners.push_back(p);
        }
    }
    return corners;
}

std::unique_ptr<Rainbows3D> ContextWith(const std::vector<P3>& corners) {
    auto context = std::make_unique<Rainbows3D>(nullptr);
    context->ResetLevelZero();
    Object3DSlot& slot = *context->Slot(0);
    slot.parts.Reserve(1);
    slot.parts.count = 1;
    MeshFrame frame;
    frame.triangles.Reserve(static_cast<int32_t>(corners.size()));
    for (const P3& p : corners) {
        MeshVertex v;
        v.x = float(p.x), v.y = float(p.y), v.z = float(p.z);
        frame.triangles.Append(v);
    }
    slot.parts[0].frames.Append(frame);
    slot.parts[0].ComputeBounds();  // the bounding sphere and the query tree, as loading makes them
    return context;
}

// Reference: nearest hit ahead along the ray, else nearest behind, else 0.
double ReferenceRay(const std::vector<P3>& t, P3 origin, P3 direction) {
    const P3 d = Scale(direction, 1 / std::sqrt(Dot(direction, direction)));
    double ahead = 0, behind = 0;
    for (size_t k = 0; k < t.size(); k += 3) {
        const P3 e1 = Sub(t[k + 1], t[k]), e2 = Sub(t[k + 2], t[k]);
        const P3 h = Cross(d, e2);
        const double det = Dot(e1, h);
        if (det == 0) continue;
        const P3 s = Sub(origin, t[k]);
        const double u = Dot(s, h) / det;
        if (u < 0 || u > 1) continue;
        const P3 q = Cross(s, e1);
        const double v = Dot(d, q) / det;
        if (v < 0 || u + v > 1) continue;
        const double dist = Dot(e2, q) / det;
        if (dist > 0 && (ahead == 0 || dist < ahead)) ahead = dist;
        if (dist < 0 && (behind == 0 || dist > behind)) behind = dist;
    }
    return ahead != 0 ? ahead : behind;
}

P3 ClosestOnSegment(P3 p, P3 a, P3 b) {
    const P3 ab = Sub(b, a);
    const double t = std::clamp(Dot(Sub(p, a), ab) / Dot(ab, ab), 0.0, 1.0);
    return Add(a, Scale(ab, t));
}

// Reference: is any triangle closer than r to the centre?
bool ReferenceSphere(const std::vector<P3>& t, P3 c, double r) {
    const double r2 = r * r;
    for (size_t k = 0; k < t.size(); k += 3) {
        const P3 a = t[k], b = t[k + 1], cc = t[k + 2];
        const P3 n = Cross(Sub(b, a), Sub(cc, a));
        const double n2 = Dot(n, n);
        const double side = Dot(Sub(c, a), n);
        if (side * side >= r2 * n2) continue;  // the plane is too far
        const P3 foot = Sub(c, Scale(n, side / n2));
        if (Dot(Cross(Sub(b, a), Sub(foot, a)), n) >= 0 && Dot(Cross(Sub(cc, b), Sub(foot, b)), n) >= 0 &&
            Dot(Cross(Sub(a, cc), Sub(foot, cc)), n) >= 0)
            return true;
        for (auto [u, v] : {std::pair{a, b}, std::pair{b, cc}, std::pair{cc, a}}) {
            const P3 off = Sub(c, ClosestOnSegment(c, u, v));
            if (Dot(off, off) < r2) return true;
        }
    }
    return false;
}

struct Query {
    P3 origin, direction;
    double radius;
};

std::vector<Query> Queries(int n) {
    std::mt19937 engine(5000);
    std::uniform_real_distribution<double> spread(-9, 9), size(0.05, 1.0);
    std::vector<Query> queries;
    for (int i = 0; i < n; ++i) {
        const P3 o{spread(engine), spread(engine), spread(engine)};
        // Rays aim near the centre so most of them hit; spheres sit anywhere.
        const P3 target{spread(engine) / 3, spread(engine) / 3, spread(engine) / 3};
        queries.push_back({o, Sub(target, o), size(engine)});
    }
    return queries;
}

template <typename Engine, typename Reference>
void RunPair(benchmark::State& state, Engine engineQuery, Reference referenceQuery) {
    const std::vector<Query> queries = Queries(64);
    // Thread CPU time: the machine may be shared, and both sides should be
    // charged only for their own work.
    double engineSeconds = 0, referenceSeconds = 0;
    int64_t count = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        for (const Query& q : queries) benchmark::DoNotOptimize(engineQuery(q));
        const double middle = CpuSeconds();
        for (const Query& q : queries) benchmark::DoNotOptimize(referenceQuery(q));
        const double end = CpuSeconds();
        engineSeconds += middle - start;
        referenceSeconds += end - middle;
        count += static_cast<int64_t>(queries.size());
    }
    state.counters["engine_per_s"] = double(count) / engineSeconds;
    state.counters["reference_per_s"] = double(count) / referenceSeconds;
    state.counters["ratio"] = referenceSeconds / engineSeconds;  // > 1: the engine is faster
}

void BM_RayAgainstMesh(benchmark::State& state) {
    const std::vector<P3> mesh = SphereMesh();
    auto context = ContextWith(mesh);
    RunPair(
        state,
        [&](const Query& q) {
            return context->CollideObjectRay(0, 0, float(q.origin.x), float(q.origin.y), float(q.origin.z),
                                             float(q.direction.x), float(q.direction.y), float(q.direction.z));
        },
        [&](const Query& q) { return ReferenceRay(mesh, q.origin, q.direction); });
}
BENCHMARK(BM_RayAgainstMesh);

void BM_SphereAgainstMesh(benchmark::State& state) {
    const std::vector<P3> mesh = SphereMesh();
    auto context = ContextWith(mesh);
    RunPair(
        state,
        [&](const Query& q) {
            return context->CollideObjectSphere(0, 0, float(q.radius), float(q.origin.x) / 2, float(q.origin.y) / 2,
                                                float(q.origin.z) / 2);
        },
        [&](const Query& q) { return ReferenceSphere(mesh, Scale(q.origin, 0.5), q.radius); });
}
BENCHMARK(BM_SphereAgainstMesh);

}  // namespace
