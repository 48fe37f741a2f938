// Turned sprites: the turned copy, and the one-pass draws that give the same
// pixels without making it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx2d/sprite_record.h"
#include "gfx2d/sprite_rows.h"

namespace {

using spriterows::AllocateBuffers;
using spriterows::BlitPart;
using spriterows::ClipBlit;
using spriterows::DrawStretched;
using spriterows::GatherLine;
using spriterows::CurrentRowFunction;
using spriterows::RowFunction;
using spriterows::Span;

// Sine in 16.16 by a parabola with one correction step, in single
// precision; the angle is in degrees.
int32_t ApproxSine16(float angle) {
    if (!std::isfinite(angle)) return 0;
    float a = angle;
    // Whole turns first for angles so large that the loops would not move.
    if (a > 36000.0f || a < -36000.0f) a = std::fmod(a, 360.0f);
    while (a > 360.0f) a -= 360.0f;
    while (a < 0.0f) a += 360.0f;
    if (a > 180.0f) a = 180.0f - a;
    const float r = a / 57.296f;
    float y = 1.2732446f * r - 0.40528795f * r * std::fabs(r);
    y = y + 0.225f * (y * std::fabs(y) - y);
    return static_cast<int32_t>(y * 65536.0f);
}

// The first k in [lo, hi) for which pred holds, pred being false and then
// true as k grows; hi when there is none.
template <class Pred>
int64_t FirstWhere(int64_t lo, int64_t hi, const Pred& pred) {
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (pred(mid)) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

// The pixels of a record turned by an angle as MakeRotatedCopy turns it,
// worked out row by row where they are needed. A row of the turned square
// is sampled at the 16.16 columns first + k x step (k = 0 .. n - 1, step 0
// or more). Along it both source coordinates move monotonically, so the
// samples that fall inside the picture form one span, found by bisection;
// the others would be transparent corners.
class TurnedPixels {
public:
    TurnedPixels(const SpriteRecord& s, float angle)
        : s_(s), t_(s.TurnedSize() >> 1), sin_(ApproxSine16(angle)), cos_(ApproxSine16(angle + 90.0f)) {}

    // The samples of row i that fall inside the picture.
    Span Inside(int64_t i, int64_t first, int64_t step, int64_t n) const {
        const Row r = RowAt(i);
        Span span{0, n};
        auto column = [&](int64_t k) { return ((first + k * step) >> 16) - t_; };
        // coordinate(k) moves one way as k grows: up for a positive factor,
        // down for a negative one.
        auto keep = [&](int64_t factor, int64_t base, int64_t limit) {
            if (span.begin >= span.end) return;
            auto coordinate = [&](int64_t k) { return ((column(k) * factor) >> 16) + base; };
            if (factor == 0) {
                const int64_t c = coordinate(span.begin);
                if (c < 0 || c >= limit) span.end = span.begin;
            } else if (factor > 0) {
                span.begin = FirstWhere(span.begin, span.end, [&](int64_t k) { return coordinate(k) >= 0; });
                span.end = FirstWhere(span.begin, span.end, [&](int64_t k) { return coordinate(k) >= limit; });
            } else {
                span.end = FirstWhere(span.begin, span.end, [&](int64_t k) { return coordinate(k) < 0; });
                span.begin = FirstWhere(span.begin, span.end, [&](int64_t k) { return coordinate(k) < limit; });
            }
        };
        keep(cos_, r.baseX, s_.width);
        keep(sin_, r.baseY, s_.height);
        return span;
    }

    // The samples of row i in span, which lie inside the picture, to
    // out[span.begin ..].
    void Fetch(int64_t i, int64_t first, int64_t step, Span span, uint16_t* out) const {
        const Row r = RowAt(i);
        const uint16_t* pixels = s_.pixels;
        const int64_t w = s_.width;
        if (step == 65536 && (first & 0xFFFF) == 0) {
            // Whole columns: dj x cos and dj x sin stepped exactly as dj grows.
            const int64_t dj = (first >> 16) + span.begin - t_;
            int64_t djCos = dj * cos_, djSin = dj * sin_;
            for (int64_t k = span.begin; k < span.end; ++k, djCos += cos_, djSin += sin_) {
                out[k] = pixels[((djSin >> 16) + r.baseY) * w + (djCos >> 16) + r.baseX];
            }
            return;
        }
        for (int64_t k = span.begin; k < span.end; ++k) {
            const int64_t dj = ((first + k * step) >> 16) - t_;
            out[k] = pixels[(((dj * sin_) >> 16) + r.baseY) * w + ((dj * cos_) >> 16) + r.baseX];
        }
    }

private:
    // Where row i's centre column falls in the picture.
    struct Row {
        int64_t baseX, baseY;
    };
    Row RowAt(int64_t i) const {
        const int64_t di = i - t_;
        return {s_.width / 2 - ((di * sin_) >> 16), s_.height / 2 + ((di * cos_) >> 16)};
    }

    const SpriteRecord& s_;
    int64_t t_;
    int64_t sin_, cos_;
};

}  // namespace

int32_t RotationSine16(float angle) { return ApproxSine16(angle); }

int32_t SpriteRecord::TurnedSize() const {
    return static_cast<int32_t>(int64_t{std::max(width, height)} * 142 / 100);
}

// The turn as such, pixel by pixel; the draws below give the same pixels
// without the copy.
void SpriteRecord::MakeRotatedCopy(float angle, SpriteRecord& destination) const {
    const int64_t side = TurnedSize();
    destination.Free();
    if (side <= 0 || pixels == nullptr) return;
    uint16_t* out = nullptr;
    uint8_t* flags = nullptr;
    if (!AllocateBuffers(side, side, out, flags)) return;
    const auto S = static_cast<int32_t>(side);
    destination.pixels = out;
    destination.rowFlags = flags;
    destination.width = destination.height = S;
    destination.key = key;
    destination.hasKey = 0;
    std::memset(flags, 0, static_cast<size_t>(S));
    const int64_t sn = ApproxSine16(angle);
    const int64_t cs = ApproxSine16(angle + 90.0f);
    const int32_t t = S >> 1;
    const int32_t halfW = width / 2;
    const int32_t halfH = height / 2;
    for (int32_t i = 0; i < S; ++i) {
        const int64_t di = i - t;
        const int64_t baseX = halfW - ((di * sn) >> 16);
        const int64_t baseY = halfH + ((di * cs) >> 16);
        uint16_t* row = out + static_cast<size_t>(i) * static_cast<size_t>(S);
        uint8_t rowHasKey = 0;
        // dj x cos and dj x sin, stepped exactly as dj grows.
        int64_t djCos = -int64_t{t} * cs;
        int64_t djSin = -int64_t{t} * sn;
        for (int32_t j = 0; j < S; ++j, djCos += cs, djSin += sn) {
            const int64_t sx = (djCos >> 16) + baseX;
            const int64_t sy = (djSin >> 16) + baseY;
            uint16_t value = key;
            if (sx >= 0 && sx < width && sy >= 0 && sy < height) value = pixels[sy * width + sx];
            row[j] = value;
            rowHasKey |= value == key;
        }
        flags[i] = rowHasKey;
        destination.hasKey |= rowHasKey;
    }
    destination.NoteBlank();
}

void SpriteRecord::BlitTurned(float angle, int32_t x, int32_t y) const {
    if (pixels == nullptr || blank) return;
    const int32_t side = TurnedSize();
    BlitPart part;
    if (!ClipBlit(side, side, x, y, 0, 0, side, side, part)) return;
    const TurnedPixels turned(*this, angle);
    uint16_t* line = GatherLine(part.columns);
    const RowFunction putRow = CurrentRowFunction();
    for (int64_t row = 0; row < part.rows; ++row) {
        const int64_t i = part.row + row, first = part.column << 16;
        const Span span = turned.Inside(i, first, 65536, part.columns);
        if (span.begin >= span.end) continue;
        turned.Fetch(i, first, 65536, span, line);
        putRow(gDisplay.backBuffer + (part.y + row) * gDisplay.width + part.x + span.begin, line + span.begin,
               span.end - span.begin, true, key);
    }
}

void SpriteRecord::BlitTurnedStretched(float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    if (pixels == nullptr || blank) return;
    const int32_t side = TurnedSize();
    const TurnedPixels turned(*this, angle);
    DrawStretched(side, side, x1, y1, x2, y2, true, key,
                  [&turned](int64_t sy, int64_t first, int64_t step, int64_t n, uint16_t* line) {
                      const Span span = turned.Inside(sy, first, step, n);
                      turned.Fetch(sy, first, step, span, line);
                      return span;
                  });
}
