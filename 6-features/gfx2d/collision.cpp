// Pixel-exact collision of sprites and of animation frames. A pixel is
// solid when its record has no key pixels or differs from the key; a pair
// collides when some position of their overlap is solid in both.
//
// Rectangles are worked out in 64 bits (positions come from commands and may
// be anywhere), and every pixel read is checked against its record: a frame
// rectangle may reach past the picture, and a record with a size but no
// pixels (a grab outside the view) has no solid pixel at all.
#include <algorithm>

#include "gfx2d/open_gl_rainbows.h"

namespace {

struct Placed {
    const SpriteRecord& record;
    int64_t originX;  // where the record's pixel (0, 0) lies
    int64_t originY;

    bool Solid(int64_t x, int64_t y) const {
        const int64_t px = x - originX, py = y - originY;
        if (px < 0 || py < 0 || px >= record.width || py >= record.height) return false;
        return record.hasKey == 0 || record.pixels[py * record.width + px] != record.key;
    }
};

// A record whose every pixel is solid: no key pixels and pixels to show
// (a sized record without pixels has none to show).
bool AllSolid(const SpriteRecord& r) { return r.hasKey == 0 && (r.pixels != nullptr || r.width == 0 || r.height == 0); }

// Even columns from the left first, and within each column even rows from
// the top first: a coarse grid finds overlapping solid areas quickly.
template <typename Hit>
bool AnyPosition(int64_t left, int64_t right, int64_t top, int64_t bottom, Hit hit) {
    for (int64_t startX = left; startX < std::min(left + 2, right); ++startX) {
        for (int64_t x = startX; x < right; x += 2) {
            for (int64_t startY = top; startY < std::min(top + 2, bottom); ++startY) {
                for (int64_t y = startY; y < bottom; y += 2) {
                    if (hit(x, y)) return true;
                }
            }
        }
    }
    return false;
}

uint8_t Overlap(const SpriteRecord& a, int64_t ax, int64_t ay, const SpriteRecord& b, int64_t bx, int64_t by,
                int64_t left, int64_t right, int64_t top, int64_t bottom) {
    const bool aSized = a.pixels == nullptr && a.width > 0 && a.height > 0;
    const bool bSized = b.pixels == nullptr && b.width > 0 && b.height > 0;
    if (aSized || bSized) return 0;
    const Placed pa{a, ax, ay}, pb{b, bx, by};
    if (AllSolid(a)) {
        // Decided without reading a pixel, even for an empty overlap.
        if (AllSolid(b)) return 1;
        return AnyPosition(left, right, top, bottom, [&](int64_t x, int64_t y) { return pb.Solid(x, y); });
    }
    return AnyPosition(left, right, top, bottom,
                       [&](int64_t x, int64_t y) { return pa.Solid(x, y) && pb.Solid(x, y); });
}

// Both rectangles placed; 0 unless they overlap or touch, else the pixel test
// over the overlap. Rectangles: position, size, and the origin of the
// record's pixels relative to the position.
uint8_t CollideRects(const SpriteRecord& a, int64_t xa, int64_t ya, int64_t wa, int64_t ha, int64_t la, int64_t ta,
                     const SpriteRecord& b, int64_t xb, int64_t yb, int64_t wb, int64_t hb, int64_t lb, int64_t tb) {
    const int64_t left = std::max(xa, xb), right = std::min(xa + wa, xb + wb);
    if (left > right) return 0;
    const int64_t top = std::max(ya, yb), bottom = std::min(ya + ha, yb + hb);
    if (top > bottom) return 0;
    return Overlap(a, xa - la, ya - ta, b, xb - lb, yb - tb, left, right, top, bottom);
}

// The frame's rectangle in its picture: the whole image without frames.
// False when the frame size leaves no column (wider than the picture).
bool FrameRect(const SpriteInfo& info, int32_t frame, int64_t& left, int64_t& top, int64_t& w, int64_t& h) {
    if (info.frameWidth == 0) {
        left = top = 0;
        w = info.imageWidth, h = info.imageHeight;
        return true;
    }
    const int32_t columns = info.imageWidth / info.frameWidth;
    if (columns <= 0) return false;
    left = int64_t{frame % columns} * info.frameWidth;
    top = int64_t{frame / columns} * info.frameHeight;
    w = info.frameWidth, h = info.frameHeight;
    return true;
}

}  // namespace

uint8_t SpriteRecord::OverlapsPixels(int32_t ax, int32_t ay, const SpriteRecord& other, int32_t bx, int32_t by,
                                     int32_t left, int32_t right, int32_t top, int32_t bottom) const {
    return Overlap(*this, ax, ay, other, bx, by, left, right, top, bottom);
}

uint8_t SpriteRecord::Collides(int32_t xa, int32_t ya, const SpriteRecord& other, int32_t xb, int32_t yb) const {
    return CollideRects(*this, xa, ya, width, height, 0, 0, other, xb, yb, other.width, other.height, 0, 0);
}

uint8_t SpriteRecord::CollidesRect(int32_t xa, int32_t ya, int32_t leftA, int32_t topA, int32_t widthA,
                                   int32_t heightA, const SpriteRecord& other, int32_t xb, int32_t yb, int32_t leftB,
                                   int32_t topB, int32_t widthB, int32_t heightB) const {
    return CollideRects(*this, xa, ya, widthA, heightA, leftA, topA, other, xb, yb, widthB, heightB, leftB, topB);
}

uint8_t OpenGLRainbows::SpriteCollision(int32_t a, int32_t b, int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
    const SpriteRecord* sa = Sprite(a);
    const SpriteRecord* sb = Sprite(b);
    if (sa == nullptr || sb == nullptr) return 0;
    return sa->Collides(xa, ya, *sb, xb, yb);
}

uint8_t OpenGLRainbows::FrameCollision(int32_t a, int32_t frameA, int32_t xa, int32_t ya, int32_t b, int32_t frameB,
                                       int32_t xb, int32_t yb) {
    const SpriteRecord* sa = Sprite(a);
    const SpriteRecord* sb = Sprite(b);
    const SpriteInfo* ia = Info(a);
    const SpriteInfo* ib = Info(b);
    if (sa == nullptr || sb == nullptr || ia == nullptr || ib == nullptr) return 0;
    int64_t la = 0, ta = 0, wa = 0, ha = 0, lb = 0, tb = 0, wb = 0, hb = 0;
    if (!FrameRect(*ia, frameA, la, ta, wa, ha) || !FrameRect(*ib, frameB, lb, tb, wb, hb)) return 0;
    return CollideRects(*sa, xa, ya, wa, ha, la, ta, *sb, xb, yb, wb, hb, lb, tb);
}
