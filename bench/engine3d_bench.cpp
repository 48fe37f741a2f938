// Collision queries against a 5,000-triangle mesh, next to the same queries
// answered by plain double-precision reference code (a ray-triangle solve,
// the exact point-triangle distance, a separating-axis box test and a cone
// test by the triangle's corners, edges and the axis; every triangle visited
// until the answer is known). Each side is timed warm, on its own after a
// pass of its own, so that one side's data does not evict the other's; both
// answer the same queries, and the run reports queries per second for each,
// the ratio reference / engine and the number of hits each found.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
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

// Reference: does any triangle meet the box centre + x a1 + y a2 + z a3
// (|x|, |y|, |z| <= 1, orthogonal half axes)? No separating axis among the
// box's three, the triangle's normal and the nine edge crossings.
bool ReferenceBox(const std::vector<P3>& t, P3 centre, const P3 (&a)[3]) {
    for (size_t k = 0; k < t.size(); k += 3) {
        const P3 v[3] = {Sub(t[k], centre), Sub(t[k + 1], centre), Sub(t[k + 2], centre)};
        const P3 edges[3] = {Sub(v[1], v[0]), Sub(v[2], v[1]), Sub(v[0], v[2])};
        P3 axes[13] = {a[0], a[1], a[2], Cross(edges[0], edges[1])};
        int count = 4;
        for (const P3& ai : a)
            for (const P3& e : edges) axes[count++] = Cross(ai, e);
        bool separated = false;
        for (const P3& axis : axes) {
            if (Dot(axis, axis) < 1e-18) continue;
            const double p0 = Dot(v[0], axis), p1 = Dot(v[1], axis), p2 = Dot(v[2], axis);
            const double r = std::abs(Dot(a[0], axis)) + std::abs(Dot(a[1], axis)) + std::abs(Dot(a[2], axis));
            if (std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r) {
                separated = true;
                break;
            }
        }
        if (!separated) return true;
    }
    return false;
}

// Whether the point at apex + p lies in the solid cone along the unit axis u.
bool InCone(P3 p, P3 u, double cos2) {
    const double along = Dot(u, p);
    return along >= 0 && along * along >= cos2 * Dot(p, p);
}

// Reference: does any triangle meet the solid cone? A triangle meets it when
// a corner lies in it, an edge passes through it (the test along an edge is
// a quadratic, largest at the ends of the part in front of the apex or at
// its vertex), the axis hits the triangle, or the apex lies in it.
bool ReferenceCone(const std::vector<P3>& t, P3 apex, P3 axis, double halfAngleDegrees) {
    const P3 u = Scale(axis, 1 / std::sqrt(Dot(axis, axis)));
    const double cosA = std::cos(halfAngleDegrees * M_PI / 180), cos2 = cosA * cosA;
    for (size_t k = 0; k < t.size(); k += 3) {
        const P3 v[3] = {Sub(t[k], apex), Sub(t[k + 1], apex), Sub(t[k + 2], apex)};
        for (int e = 0; e < 3; ++e) {
            const P3 a = v[e], d = Sub(v[(e + 1) % 3], a);
            // f(s) = (u.(a + s d))^2 - cos2 |a + s d|^2 = A s^2 + B s + C
            const double ua = Dot(u, a), ud = Dot(u, d);
            const double A = ud * ud - cos2 * Dot(d, d), B = 2 * (ua * ud - cos2 * Dot(a, d));
            double candidates[4] = {0, 1, ud != 0 ? -ua / ud : 0, A != 0 ? -B / (2 * A) : 0};
            for (double c : candidates)
                if (InCone(Add(a, Scale(d, std::clamp(c, 0.0, 1.0))), u, cos2)) return true;
        }
        const P3 e1 = Sub(v[1], v[0]), e2 = Sub(v[2], v[0]), n = Cross(e1, e2);
        const double n2 = Dot(n, n);
        if (n2 == 0) continue;
        // The axis's crossing of the plane (at or ahead of the apex), or the
        // apex itself, inside the triangle.
        const double un = Dot(u, n);
        const double s = un != 0 ? Dot(v[0], n) / un : -1;
        for (const P3& p : {Scale(u, std::max(s, 0.0)), P3{0, 0, 0}}) {
            if (std::abs(Dot(Sub(p, v[0]), n)) > 1e-9 * std::sqrt(n2)) continue;
            if (Dot(Cross(Sub(v[1], v[0]), Sub(p, v[0])), n) >= 0 && Dot(Cross(Sub(v[2], v[1]), Sub(p, v[1])), n) >= 0 &&
                Dot(Cross(Sub(v[0], v[2]), Sub(p, v[2])), n) >= 0)
                return true;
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

// One pass over the queries; the number of hits.
template <typename Answer>
int64_t Pass(const std::vector<Query>& queries, Answer answer) {
    int64_t hits = 0;
    for (const Query& q : queries) {
        const auto a = answer(q);
        benchmark::DoNotOptimize(a);
        hits += a != 0;
    }
    return hits;
}

// Thread CPU time: the machine may be shared, and both sides should be
// charged only for their own work. The engine runs in the benchmark's loop,
// then the reference for at least as long, each after an untimed pass.
template <typename Engine, typename Reference>
void RunPair(benchmark::State& state, Engine engineQuery, Reference referenceQuery,
             const std::vector<Query>& queries = Queries(64)) {
    const int64_t engineHits = Pass(queries, engineQuery);
    const double start = CpuSeconds();
    for (auto _ : state) Pass(queries, engineQuery);
    const double engineSeconds = CpuSeconds() - start;
    const auto queriesRun = static_cast<double>(state.iterations() * static_cast<int64_t>(queries.size()));
    const int64_t referenceHits = Pass(queries, referenceQuery);
    const double referencePasses =
        CallsPerCpuSecond([&] { Pass(queries, referenceQuery); }, std::max(engineSeconds, 0.2));
    const double enginePerSecond = queriesRun / engineSeconds;
    const double referencePerSecond = referencePasses * static_cast<double>(queries.size());
    state.counters["engine_per_s"] = enginePerSecond;
    state.counters["reference_per_s"] = referencePerSecond;
    state.counters["ratio"] = enginePerSecond / referencePerSecond;  // > 1: the engine is faster
    state.counters["engine_hits"] = static_cast<double>(engineHits);
    state.counters["reference_hits"] = static_cast<double>(referenceHits);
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

// Boxes where the spheres are, their half axes along the query's direction
// and across it (lengths r, 0.7 r and 0.5 r).
void BM_BoxAgainstMesh(benchmark::State& state) {
    const std::vector<P3> mesh = SphereMesh();
    auto context = ContextWith(mesh);
    struct BoxQuery {
        P3 centre, axes[3];
    };
    auto boxOf = [](const Query& q) {
        const P3 d = Scale(q.direction, 1 / std::sqrt(Dot(q.direction, q.direction)));
        P3 side = Cross(d, P3{0, 1, 0});
        side = Scale(side, 1 / std::sqrt(Dot(side, side)));
        return BoxQuery{Scale(q.origin, 0.5), {Scale(d, q.radius), Scale(side, 0.7 * q.radius), Scale(Cross(d, side), 0.5 * q.radius)}};
    };
    auto floats = [](P3 p) { return std::array<float, 3>{float(p.x), float(p.y), float(p.z)}; };
    RunPair(
        state,
        [&](const Query& q) {
            const BoxQuery b = boxOf(q);
            const auto c = floats(b.centre), a1 = floats(b.axes[0]), a2 = floats(b.axes[1]), a3 = floats(b.axes[2]);
            return context->CollideObjectBox(0, 0, c.data(), a1.data(), a2.data(), a3.data());
        },
        [&](const Query& q) {
            const BoxQuery b = boxOf(q);
            return ReferenceBox(mesh, b.centre, b.axes);
        });
}
BENCHMARK(BM_BoxAgainstMesh);

// Cones from the ray origins, half-angles 1 to 10 degrees; the wider half
// of them turned about 40 degrees off the ray, so that some miss.
void BM_ConeAgainstMesh(benchmark::State& state) {
    const std::vector<P3> mesh = SphereMesh();
    auto context = ContextWith(mesh);
    auto angle = [](const Query& q) { return 10 * q.radius; };
    std::vector<Query> cones = Queries(64);
    for (Query& q : cones) {
        if (q.radius < 0.5) continue;
        const P3 side = Cross(q.direction, P3{0, 1, 0});
        q.direction = Add(q.direction, Scale(side, 0.8 / std::sqrt(Dot(side, side)) * std::sqrt(Dot(q.direction, q.direction))));
    }
    RunPair(
        state,
        [&](const Query& q) {
            return context->CollideObjectCone(0, 0, float(q.origin.x), float(q.origin.y), float(q.origin.z),
                                              float(q.direction.x), float(q.direction.y), float(q.direction.z),
                                              float(angle(q)));
        },
        [&](const Query& q) { return ReferenceCone(mesh, q.origin, q.direction, angle(q)); }, cones);
}
BENCHMARK(BM_ConeAgainstMesh);

}  // namespace
