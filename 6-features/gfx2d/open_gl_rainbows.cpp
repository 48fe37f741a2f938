#include "gfx2d/open_gl_rainbows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/display_device.h"
#include "device/input_commands.h"
#include "gfx2d/module_state.h"
#include "gfx2d/screen_gl.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "softgl/soft_gl_state.h"

OpenGLRainbows* gScreen = nullptr;
int32_t gBoundTexture = -1;

void ResetScreenObjectState() {
    gScreen = nullptr;
    gBoundTexture = -1;
}

namespace {

// Milliseconds on a clock that never goes back. The wall clock gives the
// fine steps; the platform's tick count (monotonic, whole milliseconds)
// vouches for each of them, and replaces a step that went back or jumped
// ahead of it. So a change of the system time neither freezes nor rushes
// the frame schedule, and virtual time stays exact.
double MonotonicMs() {
    static double lastWall = platform::WallClockMs();
    static uint32_t lastTicks = platform::TicksMs();
    static double total = 0.0;
    const double wall = platform::WallClockMs();
    const uint32_t ticks = platform::TicksMs();
    const uint32_t tickStep = ticks - lastTicks;
    const double tickMs = tickStep < 0x80000000u ? static_cast<double>(tickStep) : 0.0;
    double step = wall - lastWall;
    if (!(step >= 0.0 && step <= tickMs + 2.0)) step = tickMs;
    total += step;
    lastWall = wall;
    lastTicks = ticks;
    return total;
}

// What a reset leaves in a size entry (the reserved words are 0 throughout).
constexpr SpriteInfo kResetInfo = {0, 0, -1, -1, 0, 0, 0, 0};

// Spins until the clock passes deadline; returns the time then. Out of line
// so that tools/measure_frames.py can tell the frame's work from its wait.
[[gnu::noinline]] double WaitForFrameTime(double deadline) {
    double now = MonotonicMs();
    while (now <= deadline) now = MonotonicMs();
    return now;
}

}  // namespace

SpritePage::SpritePage() {
    for (SpriteInfo& entry : info) entry = kResetInfo;
}

OpenGLRainbows::OpenGLRainbows() {
    ResetAllSprites();
    activeRenderTarget = -1;
    alphaFactor = 0.0f;
}

OpenGLRainbows::~OpenGLRainbows() {
    EndRenderTarget();
    ResetAllSprites();
    if (gScreen == this) gScreen = nullptr;
}

int32_t OpenGLRainbows::SetupScreen(int32_t width, int32_t height, int32_t frameRate) {
    SetFrameRate(frameRate);
    screenWidth = width;
    screenHeight = height;
    SetPointerScreenSize(width, height);
    fullscreen = 0;
    if (!gDisplay.Init(0, width, height, 0)) return 0;
    GlReset(gDisplay.backBuffer, gDisplay.depthBuffer, width, height);
    nextFrameTimeMs = MonotonicMs();
    SetViewport(0, 0, 0, 0);
    setupDone = 1;
    return 1;
}

double OpenGLRainbows::Present() {
    EndRenderTarget();
    gDisplay.Flip();
    GlSetRenderTarget(gDisplay.backBuffer, gDisplay.depthBuffer);
    if (screens[0].HasPixels()) {
        screens[0].BlitBackground();
    } else {
        gDisplay.ClearBackBuffer();
    }
    // Every depth value reads 0xFFFF again wherever the next depth test
    // looks; a frame without depth-tested drawing left nothing to reset.
    if (gDisplay.depthBuffer != nullptr && GlDepthBufferTouched()) {
        std::memset(gDisplay.depthBuffer, 0xFF,
                    static_cast<size_t>(gDisplay.width) * static_cast<size_t>(gDisplay.height) * 2u);
        GlDepthBufferCleared();
    }
    // The wait ends at the frame time, and never later than one period
    // from now, whatever the schedule says.
    const double t0 = MonotonicMs();
    const double deadline = std::min(nextFrameTimeMs, t0 + framePeriodMs);
    const double now = t0 <= deadline ? WaitForFrameTime(deadline) : t0;
    const double old = nextFrameTimeMs;
    nextFrameTimeMs = old + framePeriodMs;
    if (old > 0.0 && now > nextFrameTimeMs) {
        // A late frame moves the schedule past now by whole periods.
        const double periods = std::floor((now - nextFrameTimeMs) / framePeriodMs) + 1.0;
        nextFrameTimeMs += periods * framePeriodMs;
    }
    return (now - t0) + 1.0;
}

void OpenGLRainbows::SetFrameRate(int32_t fps) { framePeriodMs = fps > 0 ? 1000.0 / fps : 2.0; }

int32_t OpenGLRainbows::EnterFullscreen() {
    fullscreen = 1;
    return 1;
}

int32_t OpenGLRainbows::LeaveFullscreen() {
    fullscreen = 0;
    return 1;
}

void OpenGLRainbows::SetScreenMode(int32_t, int32_t, int32_t, int32_t) {}

void OpenGLRainbows::SetScreenFlag(uint8_t) {}

int32_t OpenGLRainbows::PumpEvents() { return platform::PumpEvents() ? 1 : 0; }

void OpenGLRainbows::StartTimer() {
    const double now = platform::WallClockMs();
    const double seconds = std::floor(now / 1000.0);
    startSeconds = static_cast<int32_t>(static_cast<int64_t>(seconds));
    startMicroseconds = static_cast<int32_t>((now - seconds * 1000.0) * 1000.0);
}

double OpenGLRainbows::ScreenClockMs() const {
    return platform::WallClockMs() - (static_cast<double>(startSeconds) * 1000.0 + startMicroseconds / 1000.0);
}

void OpenGLRainbows::SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
    DisplayDevice& d = gDisplay;
    if (w <= 0 || h <= 0) {
        w = d.width;
        h = d.height;
    }
    viewportX = x;
    viewportY = y;
    viewportWidth = w;
    viewportHeight = h;
    d.viewX = std::max(x, 0);
    d.viewY = std::max(y, 0);
    d.viewWidth = std::min(w, std::max(d.width - d.viewX, 0));
    d.viewHeight = std::min(h, std::max(d.height - d.viewY, 0));
    SetGlPixelProjection(x, y, w, h);
}

void OpenGLRainbows::SetScreenSize(int32_t w, int32_t h) {
    screenWidth = w;
    screenHeight = h;
    SetPointerScreenSize(w, h);
    SetViewport(0, 0, 0, 0);
}

namespace {

using SpritePages = std::unique_ptr<SpritePage>[kSpriteSlotCount / kSpritePageSlots];

// The page of slot n; null while none of its slots has been written to.
SpritePage* PageOf(const SpritePages& pages, int32_t n) { return pages[n / kSpritePageSlots].get(); }

// The page of slot n, made now if it was not yet.
SpritePage& MadePageOf(SpritePages& pages, int32_t n) {
    std::unique_ptr<SpritePage>& page = pages[n / kSpritePageSlots];
    if (!page) page = std::make_unique<SpritePage>();
    return *page;
}

// What a slot never used reads as.
const SpriteRecord kEmptySprite;

}  // namespace

SpriteRecord* OpenGLRainbows::Sprite(int32_t n) {
    if (n < 0 || n >= kSpriteSlotCount) return nullptr;
    return &MadePageOf(spritePages, n).sprites[n % kSpritePageSlots];
}
const SpriteRecord* OpenGLRainbows::Sprite(int32_t n) const {
    if (n < 0 || n >= kSpriteSlotCount) return nullptr;
    const SpritePage* page = PageOf(spritePages, n);
    return page != nullptr ? &page->sprites[n % kSpritePageSlots] : &kEmptySprite;
}
SpriteInfo* OpenGLRainbows::Info(int32_t n) {
    if (n < 0 || n >= kSpriteSlotCount) return nullptr;
    return &MadePageOf(spritePages, n).info[n % kSpritePageSlots];
}
const SpriteInfo* OpenGLRainbows::Info(int32_t n) const {
    if (n < 0 || n >= kSpriteSlotCount) return nullptr;
    const SpritePage* page = PageOf(spritePages, n);
    return page != nullptr ? &page->info[n % kSpritePageSlots] : &kResetInfo;
}
SpriteRecord* OpenGLRainbows::Screen(int32_t n) { return n >= 0 && n < kScreenSlotCount ? &screens[n] : nullptr; }
FontRecord* OpenGLRainbows::Font(int32_t n) {
    if (n < 0 || n >= kFontSlotCount) return nullptr;
    if (!fonts[n]) fonts[n] = std::make_unique<FontRecord>();
    return fonts[n].get();
}
const FontRecord* OpenGLRainbows::Font(int32_t n) const {
    static const FontRecord kEmptyFont;  // what a font never used reads as
    if (n < 0 || n >= kFontSlotCount) return nullptr;
    return fonts[n] ? fonts[n].get() : &kEmptyFont;
}

void OpenGLRainbows::GetSpriteSize(int32_t n, int32_t& outWidth, int32_t& outHeight) const {
    const SpriteRecord* s = Sprite(n);
    outWidth = s != nullptr ? s->width : 0;
    outHeight = s != nullptr ? s->height : 0;
}

void OpenGLRainbows::ResetSpriteInfo(int32_t n) {
    SpriteInfo* info = Info(n);
    if (info == nullptr) return;
    if (setupDone) {
        info->reserved1 = 0;
        info->reserved2 = 0;
    }
    info->textureWidth = -1;
    info->textureHeight = -1;
    info->imageWidth = 0;
    info->imageHeight = 0;
}

void OpenGLRainbows::ResetAllSprites() {
    // A page not made yet holds only reset, empty slots.
    for (int32_t first = 0; first < kSpriteSlotCount; first += kSpritePageSlots) {
        SpritePage* page = PageOf(spritePages, first);
        if (page == nullptr) continue;
        for (int32_t i = 0; i < kSpritePageSlots; ++i) {
            ResetSpriteInfo(first + i);
            page->sprites[i].Free();
        }
    }
    for (SpriteRecord& s : screens) s.Free();
}
