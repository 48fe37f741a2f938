// The transform stack checked against an independent computation: each
// level program is rebuilt here as a product of plain 4x4 matrices (double
// precision, rotations from the axis-angle formula) and compared with what
// the context composes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "engine3d/context3d.h"
#include "support/engine_state.h"

namespace {

using Mat = std::array<double, 16>;  // column-major, element 4 * column + row

// Ones on the diagonal, which in this column-major layout are elements 0, 5, 10 and 15.
Mat Identity() {
    Mat m{};
    m[0] = m[5] = m[10] = m[15] = 1;
    return m;
}

// Returns a x b. Element (row, col) sums a's row against b's column, so Product(a, b) applied to a
// vertex applies b first and then a.
Mat Product(const Mat& a, const Mat& b) {
    Mat r{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            for (int k = 0; k < 4; ++k) r[4 * col + row] += a[4 * k + row] * b[4 * col + k];
    return r;
}

// The offset sits in the fourth column, elements 12 to 14, which is where Apply reads it.
Mat Translation(double x, double y, double z) {
    Mat m = Identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

Mat Scaling(double x, double y, double z) {
    Mat m = Identity();
    m[0] = x;
    m[5] = y;
    m[10] = z;
    return m;
}

// Right-handed rotation about the unit direction of (x, y, z).
Mat Rotation(double degrees, double x, double y, double z) {
    // Dividing by the length makes only the direction count, so (0, -3, 0) acts as (0, -1, 0). The
    // axis must not be zero; the one zero-axis case is in the worked-point test, which never calls
    // this.
    const double len = std::sqrt(x * x + y * y + z * z);
    x /= len, y /= len, z /= len;
    // The angle is turned into radians. t = 1 - cos(a) is the factor shared by the axis-angle
    // entries.
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a), t = 1 - c;
    Mat m = Identity();
    // Written row by row for reading. The loop below stores rows[r][col] at 4 * col + r, which
    // puts it in column-major order.
    const double rows[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                               {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                               {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) m[4 * col + r] = rows[r][col];
    return m;
}

// The context takes and returns floats, so reference matrices are narrowed here before they are
// fed to AddMatrix or compared for exact equality.
std::array<float, 16> ToFloats(const Mat& m) {
    std::array<float, 16> f{};
    for (int k = 0; k < 16; ++k) f[k] = static_cast<float>(m[k]);
    return f;
}

// Compares all 16 elements. The default 1e-4 absorbs the float rounding of the context's
// composition; callers that expect bit-exact translations pass 0.
void ExpectNear(const float* got, const Mat& want, double tolerance = 1e-4) {
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "element " << k;
}

// Transforms a point by the upper three rows of a column-major matrix, with w taken as 1; the
// bottom row is never read.
std::array<double, 3> Apply(const float* m, double x, double y, double z) {
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14]};
}

// For kMove and kScale, a, b and c are the vector. For kRotate, a is the angle in degrees and b,
// c, d are the axis. kMatrix ignores all four and appends the one matrix shared by the whole
// program.
struct Step {
    enum Kind { kMove, kScale, kRotate, kMatrix } kind;
    double a, b, c, d;
};

// A named program; the name feeds SCOPED_TRACE so that a failing case can be told apart.
struct ProgramCase {
    const char* name;
    std::vector<Step> steps;
};

// What a freshly reset level composes to for a program: base x matrices x
// T x R(last) x ... x R(first) x S, the movement and scaling being the last
// ones given.
Mat Expected(const std::vector<Step>& steps, const Mat& extraMatrix) {
    // Each move or scale overwrites the one before it, so only the last one counts. Every kMatrix
    // step right-multiplies, which keeps appended matrices in the order given.
    Mat matrices = Identity(), move = Identity(), scale = Identity();
    for (const Step& s : steps) {
        switch (s.kind) {
            case Step::kMove: move = Translation(s.a, s.b, s.c); break;
            case Step::kScale: scale = Scaling(s.a, s.b, s.c); break;
            // Rotations are gathered after the loop, in reverse order.
            case Step::kRotate: break;
            case Step::kMatrix: matrices = Product(matrices, extraMatrix); break;
        }
    }
    // R(last) x ... x R(first): a vertex turns by the first appended first.
    Mat reversed = Identity();
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if (it->kind == Step::kRotate) reversed = Product(reversed, Rotation(it->a, it->b, it->c, it->d));
    // With scale rightmost, a vertex is scaled, then rotated, then moved, then passed through the
    // appended matrices. For example, scale 2 then move 1 sends (1, 0, 0) to 2 and then to 3.
    return Product(Product(Product(matrices, move), reversed), scale);
}

class TransformStackTest : public EngineTest {
protected:
    // Every test starts from a context whose level zero has been reset.
    TransformStackTest() : context_(std::make_unique<Rainbows3D>(nullptr)) { context_->ResetLevelZero(); }

    // Replays a program on the context, narrowing each operand to float; every kMatrix step passes
    // the same extra matrix.
    void Run(const std::vector<Step>& steps, const std::array<float, 16>& extra) {
        for (const Step& s : steps) {
            switch (s.kind) {
                case Step::kMove: context_->SetMovement(float(s.a), float(s.b), float(s.c)); break;
                case Step::kScale: context_->SetScale(float(s.a), float(s.b), float(s.c)); break;
                case Step::kRotate: context_->AddRotation(float(s.a), float(s.b), float(s.c), float(s.d)); break;
                case Step::kMatrix: context_->AddMatrix(extra.data()); break;
            }
        }
    }

    std::unique_ptr<Rainbows3D> context_;
};

// Movement and scaling restart the level, so programs here give them
// before the rotations and matrices that must survive.
TEST_F(TransformStackTest, ComposedLevelMatchesIndependentProduct) {
    // A translation times a rotation, so the appended matrix is neither a pure turn nor a pure
    // shift, and putting it in the wrong place in the product changes the result.
    const Mat extra = Product(Translation(0.5, -2, 3), Rotation(20, 1, 2, 3));
    // The axis cases check normalisation: (0, -3, 0) must act like (0, -1, 0), and a tiny but
    // non-zero z axis must still turn. In "everything", the two kMatrix steps make extra x extra
    // the matrices term.
    const std::vector<ProgramCase> cases = {
        {"empty", {}},
        {"move", {{Step::kMove, 10, -4, 2.5, 0}}},
        {"scale then move keeps scale", {{Step::kScale, 2, 3, 4, 0}, {Step::kMove, 1, 0, 0, 0}}},
        {"x axis", {{Step::kRotate, 30, 1, 0, 0}}},
        {"negative y axis magnitude ignored", {{Step::kRotate, 90, 0, -3, 0}}},
        {"z axis tiny magnitude", {{Step::kRotate, 45, 0, 0, 0.00001}}},
        {"general axis", {{Step::kRotate, 75, 1, 1, 0}}},
        {"three rotations in order", {{Step::kRotate, 90, 1, 0, 0}, {Step::kRotate, 90, 0, 0, 1}, {Step::kRotate, 33, 2, -1, 5}}},
        {"everything",
         {{Step::kScale, 0.5, 2, 1, 0}, {Step::kMove, 3, 4, 5, 0}, {Step::kMatrix, 0, 0, 0, 0},
          {Step::kRotate, 10, 0, 1, 0}, {Step::kMatrix, 0, 0, 0, 0}, {Step::kRotate, -60, 1, 2, 2}}},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a reset level so that the previous program does not carry over.
        context_->ResetLevelZero();
        // The context gets extra as floats while Expected works in doubles; ExpectNear's tolerance
        // covers the difference.
        Run(c.steps, ToFloats(extra));
        ExpectNear(context_->CurrentTransform(), Expected(c.steps, extra));
    }
}

// Each expected point is traced by hand. In "first rotation turns first", the x turn sends (0, 1,
// 0) to (0, 0, 1), which the z turn leaves alone. In the opposite order, the z turn sends it to
// (-1, 0, 0), which the x turn leaves alone.
TEST_F(TransformStackTest, PointsOfTheWorkedExamples) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::array<double, 3> point, want;
    };
    // A 90-degree turn about (0, -3, 0) is a -90-degree turn about y, which takes (1, 0, 0) to (0,
    // 0, 1). A skipped rotation leaves the point where it was.
    const std::vector<Case> cases = {
        {"move then turn", {{Step::kMove, 10, 0, 0, 0}, {Step::kRotate, 90, 0, 0, 1}}, {1, 0, 0}, {10, 1, 0}},
        {"first rotation turns first", {{Step::kRotate, 90, 1, 0, 0}, {Step::kRotate, 90, 0, 0, 1}}, {0, 1, 0}, {0, 0, 1}},
        {"opposite order", {{Step::kRotate, 90, 0, 0, 1}, {Step::kRotate, 90, 1, 0, 0}}, {0, 1, 0}, {-1, 0, 0}},
        {"scale survives a movement", {{Step::kScale, 2, 2, 2, 0}, {Step::kMove, 1, 0, 0, 0}}, {1, 0, 0}, {3, 0, 0}},
        {"negative y axis turns by -90", {{Step::kRotate, 90, 0, -3, 0}}, {1, 0, 0}, {0, 0, 1}},
        {"zero axis skipped", {{Step::kRotate, 30, 0, 0, 0}}, {1, 2, 3}, {1, 2, 3}},
        {"short axis skipped", {{Step::kRotate, 30, 0.00001, 0.00001, 0}}, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context_->ResetLevelZero();
        // No case here appends a matrix, so the extra matrix passed is all zeros.
        Run(c.steps, {});
        const auto p = Apply(context_->CurrentTransform(), c.point[0], c.point[1], c.point[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.want[i], 1e-5);
    }
}

// The first composition gives a translation of 1. The zero-angle rotation marks the level pending,
// and composing again starts from that result and applies the movement a second time, which gives
// 2.
TEST_F(TransformStackTest, LaterCompositionStartsFromTheEarlierResult) {
    context_->SetMovement(1, 0, 0);
    context_->ComposeTransform();
    context_->AddRotation(0, 1, 0, 0);
    ExpectNear(context_->CurrentTransform(), Translation(2, 0, 0), 0);
    // A 17th rotation is not stored, but the level is pending again.
    for (int i = 0; i < 16; ++i) context_->AddRotation(0, 1, 0, 0);
    // The rotation list holds at most 16 entries.
    EXPECT_EQ(context_->levels[0].rotationCount, 16);
    context_->AddRotation(90, 0, 0, 1);
    EXPECT_EQ(context_->levels[0].rotationCount, 16);
    // The refused 17th rotation still clears composedValid.
    EXPECT_EQ(context_->levels[0].composedValid, 0);
    // Composing from translation 2 applies the movement once more, 2 + 1 = 3. The dropped
    // 90-degree turn does not appear, and the 16 zero turns change nothing.
    ExpectNear(context_->CurrentTransform(), Translation(3, 0, 0), 0);
    // Nothing pending: composing again changes nothing.
    const std::array<float, 16> before = ToFloats(Translation(3, 0, 0));
    context_->ComposeTransform();
    // Checked with EXPECT_EQ because a composition with nothing pending must leave the stored
    // floats untouched.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(context_->levels[0].composed[k], before[k]);
}

TEST_F(TransformStackTest, PushStartsFromParentAndPopRestoresExactly) {
    context_->SetMovement(1, 2, 3);
    context_->AddRotation(37, 1, 2, 3);
    // The sixteen values are copied so that the parent's matrix is kept for the checks after the
    // push and after the pop.
    const std::array<float, 16> parent = [&] {
        std::array<float, 16> m{};
        const float* c = context_->CurrentTransform();
        std::copy(c, c + 16, m.begin());
        return m;
    }();
    // Pushing makes level 1 start with exactly the parent's matrix.
    context_->PushTransform();
    EXPECT_EQ(context_->depth, 1);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(context_->CurrentTransform()[k], parent[k]);

    // The child's movement restarts from the parent's matrix.
    context_->SetMovement(5, 0, 0);
    // Widened to doubles so that it can be used with Product.
    Mat parentD{};
    for (int k = 0; k < 16; ++k) parentD[k] = parent[k];
    ExpectNear(context_->CurrentTransform(), Product(parentD, Translation(5, 0, 0)));

    context_->PopTransform();
    EXPECT_EQ(context_->depth, 0);
    // After the pop, the parent's matrix is back bit for bit rather than recomputed.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(context_->CurrentTransform()[k], parent[k]);
}

// Popping at level zero keeps the depth at 0 and resets the level, which drops the movement, so
// the transform is exactly the identity.
TEST_F(TransformStackTest, PopAtLevelZeroResetsIt) {
    context_->SetMovement(4, 4, 4);
    context_->PopTransform();
    EXPECT_EQ(context_->depth, 0);
    ExpectNear(context_->CurrentTransform(), Identity(), 0);
}

// Depth 15 is the top level. The two extra pushes leave the depth at 15 but are counted, so the
// next two pops only undo them, and only the third pop drops to 14.
TEST_F(TransformStackTest, PushesBeyondTheTopAreCountedAndUndoneByTheirPops) {
    for (int i = 0; i < 15; ++i) {
        context_->PushTransform();
        context_->SetMovement(static_cast<float>(i + 1), 0, 0);
    }
    ASSERT_EQ(context_->depth, 15);
    context_->PushTransform();
    context_->PushTransform();
    EXPECT_EQ(context_->depth, 15);
    context_->PopTransform();
    context_->PopTransform();
    EXPECT_EQ(context_->depth, 15);
    context_->PopTransform();
    // Level 15's own movement of 15 leaves with it. Each level started from its parent, so level
    // 14's offset is 1 + 2 + ... + 14 = 105.
    EXPECT_EQ(context_->depth, 14);
    // Level 14 holds its own program: the sum of the movements 1..14.
    EXPECT_FLOAT_EQ(context_->CurrentTransform()[12], 105.0f);
}

}  // namespace
