#include "runtime/string_ops.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

enum class Relation { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

// One definition of each relation, for strcmp results against 0 and for
// doubles alike; the built-in operators give IEEE semantics for NaN.
template <Relation R, class T>
bool Holds(T a, T b) {
    if constexpr (R == Relation::Equal) return a == b;
    else if constexpr (R == Relation::NotEqual) return a != b;
    else if constexpr (R == Relation::Less) return a < b;
    else if constexpr (R == Relation::LessEqual) return a <= b;
    else if constexpr (R == Relation::Greater) return a > b;
    else return a >= b;
}

// The text of a text operand; a string contributes its data.
const char* TextOf(const DynString& s) { return s.data; }
const char* TextOf(const char* s) { return s; }

// The number of any operand: text is read as strtod reads it.
double NumberOf(const DynString& s) { return s.ToNumber(); }
double NumberOf(const char* s) { return std::strtod(s, nullptr); }
double NumberOf(double v) { return v; }  // ints and floats widen to this

template <class T>
constexpr bool kIsText = std::is_same_v<T, const DynString&> || std::is_same_v<T, const char*>;

template <Relation R, class L, class Rt>
double Compare(L left, Rt right) {
    constexpr bool kBothStrings = std::is_same_v<L, const DynString&> && std::is_same_v<Rt, const DynString&>;
    if constexpr (R == Relation::Equal && kBothStrings) {
        return left.Equals(right);  // lengths first, bytes only when they agree
    } else if constexpr (kIsText<L> && kIsText<Rt>) {
        return Holds<R>(std::strcmp(TextOf(left), TextOf(right)), 0) ? 1.0 : 0.0;
    } else {
        return Holds<R>(NumberOf(left), NumberOf(right)) ? 1.0 : 0.0;
    }
}

// The left operand starts the result; ints, floats and doubles through the
// number constructors.
DynString Start(const DynString& s) { return DynString(s); }
DynString Start(const char* s) { return DynString(s); }
template <class N>
DynString Start(N value) { return DynString(value); }

void AppendTo(DynString& result, const DynString& s) { result.Append(s); }
void AppendTo(DynString& result, const char* s) { result.AppendCString(s); }
void AppendTo(DynString& result, int32_t v) { result.AppendInt(v); }
void AppendTo(DynString& result, float v) { result.AppendFloat(v); }
void AppendTo(DynString& result, double v) { result.AppendDouble(v); }

template <class L, class R>
DynString Concat(L left, R right) {
    DynString result = Start(left);  // freed by unwinding if the append throws
    AppendTo(result, right);
    return result;
}

}  // namespace

#define PRESS_DEFINE_CONCAT(L, R) \
    DynString Concat##L##R(strkind::L left, strkind::R right) { return Concat<strkind::L, strkind::R>(left, right); }
#define PRESS_DEFINE_COMPARE(Rel, L, R)                                        \
    double Rel##L##R(strkind::L left, strkind::R right) {                      \
        return Compare<Relation::Rel, strkind::L, strkind::R>(left, right);    \
    }
#define PRESS_DEFINE_RELATIONS(L, R) PRESS_STRING_RELATIONS(PRESS_DEFINE_COMPARE, L, R)
PRESS_STRING_CONCAT_PAIRS(PRESS_DEFINE_CONCAT)
PRESS_STRING_COMPARE_PAIRS(PRESS_DEFINE_RELATIONS)

DynString& DynString::AppendInt(int32_t value) { return Append(DynString(value)); }
DynString& DynString::AppendFloat(float value) { return Append(DynString(value)); }
DynString& DynString::AppendDouble(double value) { return Append(DynString(value)); }

int32_t CompareStringCString(const DynString& a, const char* b) { return std::strcmp(a.data, b); }

int32_t CompareStringNumber(const DynString& a, const double& b) {
    const double value = a.ToNumber();
    if (value < b) return -1;
    if (value > b) return 1;
    return 0;
}
