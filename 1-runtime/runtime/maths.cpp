/*
 * Maps the maths commands onto <cmath> with degree conversion, clamps the inverse-trig inputs, and
 * draws random numbers from the global ISAAC generator; box overlap reduces to two one-axis
 * interval tests.
 */
#include "runtime/maths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "runtime/int_math.h"
#include "runtime/isaac.h"

namespace {
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;

// Whether the closed intervals [a, a + da] and [b, b + db] share a point.
bool SpansMeet(double a, double da, double b, double db) {
    const double lowA = std::min(a, a + da), highA = std::max(a, a + da);
    const double lowB = std::min(b, b + db), highB = std::max(b, b + db);
    // Intervals meet unless the larger low end lies past the smaller high end; [2, 5] from a = 5,
    // da = -3 and [5, 7] meet at 5.
    return !(std::max(lowA, lowB) > std::min(highA, highB));
}
}  // namespace

double CmdRandom(double n) {
    if (n <= 0.0) return 0.0;
    const uint32_t r = IsaacGenerate();
    // n + 1 wraps to 0 at the top of the range: every word is then in range.
    const uint32_t m = intmath::ToUint32(n) + 1u;
    // For n = 6, m is 7 and r % 7 lies in 0..6.
    return static_cast<double>(m == 0 ? r : r % m);
}

double CmdSin(double degrees) { return std::sin(degrees * kRadiansPerDegree); }
double CmdCos(double degrees) { return std::cos(degrees * kRadiansPerDegree); }
double CmdTan(double degrees) { return std::tan(degrees * kRadiansPerDegree); }

double CmdArcTan2(double y, double x) { return std::atan2(y, x) * kDegreesPerRadian; }

double CmdArcSin(double x) {
    // Out-of-range inputs give the end angles instead of the NaN std::asin would return.
    if (x >= 1.0) return 90.0;
    if (x <= -1.0) return -90.0;
    return std::asin(x) * kDegreesPerRadian;
}

double CmdArcCos(double x) {
    if (x >= 1.0) return 0.0;
    if (x <= -1.0) return 180.0;
    return std::acos(x) * kDegreesPerRadian;
}

double CmdPower(double x, double y) { return std::pow(x, y); }
double CmdSqrt(double x) { return std::sqrt(x); }

double CmdIntMod(double a, double b) {
    const int32_t divisor = intmath::ToInt32(b);
    // b is tested both as a double and after truncation, so 0.4 gives 0 as well as 0.0.
    if (b == 0.0 || divisor == 0) return 0.0;
    return intmath::ModTrunc(intmath::ToInt32(a), divisor);
}

double CmdAbs(double x) { return x < 0.0 ? -x : x; }

double CmdBoxesOverlap(double x1, double y1, double w1, double h1, double x2, double y2, double w2,
                       double h2) {
    if (!SpansMeet(x1, w1, x2, w2)) return 0.0;
    if (!SpansMeet(y1, h1, y2, h2)) return 0.0;
    return 1.0;
}
