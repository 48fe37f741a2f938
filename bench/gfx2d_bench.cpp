// The screen object's drawing next to SDL 1.2's software SDL_BlitSurface on
// the same 16-bit pictures: each pair runs in one process and prints both
// figures and their ratio (SDL's time over ours: above 1 is faster).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "cpu_clock.h"
#include "device/display_device.h"
#include "gfx2d/open_gl_rainbows.h"
#include "gfx2d/rgba_image.h"
#include "platform/clock.h"

#ifdef PRESS_HAVE_SDL_GFX
#include <SDL_rotozoom.h>
#endif

namespace {

OpenGLRainbows& Screen() {
    static OpenGLRainbows* screen = [] {
        setenv("PRESS_DISPLAY", "headless", 1);
        platform::UseVirtualClock();
        auto* s = new OpenGLRainbows;
        if (!s->SetupScreen(320, 240, 60)) std::abort();
        s->SetFrameRate(1000000);  // the limiter must not hide the work
        gScreen = s;
        return s;
    }();
    return *screen;
}

// A w x h picture: a disc of colours on a transparent ground (key pixels
// around it), like a game sprite.
void MakeDiscImage(RgbaImage& image, int32_t w, int32_t h) {
    image.Resize(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = image.pixels + (y * w + x) * 4;
            const int32_t dx = 2 * x - w + 1, dy = 2 * y - h + 1;
            const bool inside = dx * dx + dy * dy <= w * h;
            p[0] = static_cast<uint8_t>(x * 8);
            p[1] = static_cast<uint8_t>(y * 8);
            p[2] = 200;
            p[3] = inside ? 255 : 0;
        }
    }
}

// The same picture as a 16-bit SDL surface, key pixels in the key colour.
SDL_Surface* SurfaceFrom(const SpriteRecord& s) {
    SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, s.width, s.height, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_LockSurface(surface);
    for (int32_t y = 0; y < s.height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int32_t x = 0; x < s.width; ++x) row[x] = s.pixels[y * s.width + x];
    }
    SDL_UnlockSurface(surface);
    return surface;
}

SDL_Surface* ScreenSurface() {
    static SDL_Surface* surface = [] {
        SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
        SDL_FillRect(s, nullptr, 0x1234);
        return s;
    }();
    return surface;
}

// CPU nanoseconds of this thread per call of f, over enough calls to last
// `seconds`: CPU time, so that a busy machine does not tilt the comparison.
double ThreadCpuNs() { return CpuSeconds() * 1.0e9; }
double NanosPerCall(const std::function<void(int32_t)>& f, double seconds = 0.2) {
    int32_t calls = 64;
    for (;;) {
        const double start = ThreadCpuNs();
        for (int32_t i = 0; i < calls; ++i) f(i);
        const double ns = ThreadCpuNs() - start;
        if (ns > seconds * 1.0e9 || calls > (1 << 26)) return ns / calls;
        calls *= 4;
    }
}

// Runs ours in the benchmark loop (timed by the framework), then ours and
// SDL's in turns, nine short rounds each, and reports the medians of both
// per-call times and of SDL's time over ours in the same round, so that the
// machine's speed changing during the run moves both sides alike.
void Compare(benchmark::State& state, const std::function<void(int32_t)>& ours,
             const std::function<void(int32_t)>& sdl) {
    int32_t i = 0;
    for (auto _ : state) ours(i++);
    constexpr int kRounds = 9;
    constexpr double kRoundSeconds = 0.05;
    std::vector<double> oursNs, sdlNs, ratios;
    for (int round = 0; round < kRounds; ++round) {
        oursNs.push_back(NanosPerCall(ours, kRoundSeconds));
        sdlNs.push_back(NanosPerCall(sdl, kRoundSeconds));
        ratios.push_back(sdlNs.back() / oursNs.back());
    }
    state.counters["ours_ns"] = Median(oursNs);
    state.counters["sdl_ns"] = Median(sdlNs);
    state.counters["sdl_over_ours"] = Median(ratios);
}

// Places that walk over the screen, odd and even columns alike.
int32_t PlaceX(int32_t i, int32_t w) { return (i * 37) % (320 - w); }
int32_t PlaceY(int32_t i, int32_t h) { return (i * 23) % (240 - h); }

void BM_KeyedSprite32(benchmark::State& state) {
    OpenGLRainbows& screen = Screen();
    RgbaImage image;
    MakeDiscImage(image, 32, 32);
    screen.Sprite(1)->CreateFromImage(image, kDefaultTransparentColour, nullptr);
    SDL_Surface* surface = SurfaceFrom(*screen.Sprite(1));
    SDL_SetColorKey(surface, SDL_SRCCOLORKEY | SDL_RLEACCEL, kDefaultKey565);
    SDL_Surface* target = ScreenSurface();
    Compare(
        state, [&](int32_t i) { screen.DrawSprite(1, static_cast<float>(PlaceX(i, 32)), static_cast<float>(PlaceY(i, 32))); },
        [&](int32_t i) {
            SDL_Rect to{static_cast<Sint16>(PlaceX(i, 32)), static_cast<Sint16>(PlaceY(i, 32)), 0, 0};
            SDL_BlitSurface(surface, nullptr, target, &to);
        });
    SDL_FreeSurface(surface);
}
BENCHMARK(BM_KeyedSprite32);

void BM_AlphaHalfSprite32(benchmark::State& state) {
    OpenGLRainbows& screen = Screen();
    RgbaImage image;
    MakeDiscImage(image, 32, 32);
    for (int32_t p = 0; p < 32 * 32; ++p) image.pixels[p * 4 + 3] = 255;  // opaque: blended everywhere
    screen.Sprite(2)->CreateFromImage(image, kDefaultTransparentColour, nullptr);
    SDL_Surface* surface = SurfaceFrom(*screen.Sprite(2));
    SDL_SetAlpha(surface, SDL_SRCALPHA, 128);
    SDL_Surface* target = ScreenSurface();
    gDisplay.SetAlphaMode(-128);
    Compare(
        state, [&](int32_t i) { screen.DrawSprite(2, static_cast<float>(PlaceX(i, 32)), static_cast<float>(PlaceY(i, 32))); },
        [&](int32_t i) {
            SDL_Rect to{static_cast<Sint16>(PlaceX(i, 32)), static_cast<Sint16>(PlaceY(i, 32)), 0, 0};
            SDL_BlitSurface(surface, nullptr, target, &to);
        });
    gDisplay.SetAlphaMode(0);
    SDL_FreeSurface(surface);
}
BENCHMARK(BM_AlphaHalfSprite32);

// The peer is SDL_gfx's rotozoomSurface without smoothing (ours samples the
// nearest pixel too) on the 16-bit keyed sprite, then the blit of what it
// makes, and the surface freed: what a caller of SDL does each frame. Beside
// it, two more lines: the floor, a blit of a copy turned and zoomed
// beforehand, which no rotating draw can beat; and the draw as it was before
// the one-pass draw (a turned copy, then its blit).
void RotoZoom(benchmark::State& state, float zoom) {
    OpenGLRainbows& screen = Screen();
    RgbaImage image;
    MakeDiscImage(image, 64, 64);
    SpriteRecord& sprite = *screen.Sprite(3);
    sprite.CreateFromImage(image, kDefaultTransparentColour, nullptr);
    SpriteRecord turned;
    sprite.MakeRotatedCopy(30.0f, turned);
    SDL_Surface* small = SurfaceFrom(turned);
    const int32_t side = static_cast<int32_t>(static_cast<float>(turned.width) * zoom);
    SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, side, side, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_Rect whole{0, 0, static_cast<Uint16>(side), static_cast<Uint16>(side)};
    SDL_SoftStretch(small, nullptr, surface, &whole);
    SDL_SetColorKey(surface, SDL_SRCCOLORKEY | SDL_RLEACCEL, turned.key);
    SDL_Surface* target = ScreenSurface();
    auto x = [&](int32_t i) { return static_cast<float>(PlaceX(i, side) + (side - 64) / 2); };
    auto y = [&](int32_t i) { return static_cast<float>(PlaceY(i, side) + (side - 64) / 2); };
    const auto ours = [&](int32_t i) { screen.DrawSpriteRotoZoom(3, x(i), y(i), 30.0f, zoom); };
    const auto old = [&](int32_t i) {
        SpriteRecord copy;
        sprite.MakeRotatedCopy(30.0f, copy);
        const int32_t S = copy.width;
        if (zoom == 1.0f) {
            copy.Blit(static_cast<int32_t>(x(i)) - (S - 64) / 2, static_cast<int32_t>(y(i)) - (S - 64) / 2, 0, 0, S, S);
            return;
        }
        const float zw = zoom * static_cast<float>(S);
        const auto X = static_cast<int32_t>((zw - 64.0f) * -0.5f + x(i));
        const auto Y = static_cast<int32_t>((zw - 64.0f) * -0.5f + y(i));
        copy.BlitStretched(X, Y, X + static_cast<int32_t>(zw), Y + static_cast<int32_t>(zw));
    };
    const auto floor = [&](int32_t i) {
        SDL_Rect to{static_cast<Sint16>(PlaceX(i, side)), static_cast<Sint16>(PlaceY(i, side)), 0, 0};
        SDL_BlitSurface(surface, nullptr, target, &to);
    };
#ifdef PRESS_HAVE_SDL_GFX
    SDL_Surface* upright = SurfaceFrom(sprite);
    SDL_SetColorKey(upright, SDL_SRCCOLORKEY, sprite.key);
    Compare(state, ours, [&](int32_t i) {
        SDL_Surface* made = rotozoomSurface(upright, 30.0, zoom, SMOOTHING_OFF);
        SDL_Rect to{static_cast<Sint16>(PlaceX(i, made->w) + (side - made->w) / 2),
                    static_cast<Sint16>(PlaceY(i, made->h) + (side - made->h) / 2), 0, 0};
        SDL_BlitSurface(made, nullptr, target, &to);
        SDL_FreeSurface(made);
    });
    SDL_FreeSurface(upright);
    const double floorNs = NanosPerCall(floor);
#else
    Compare(state, ours, floor);  // no peer: the floor stands in
    const double floorNs = state.counters["sdl_ns"];
#endif
    state.counters["floor_ns"] = floorNs;
    state.counters["floor_over_ours"] = floorNs / state.counters["ours_ns"];
    const double oldNs = NanosPerCall(old);
    state.counters["old_ns"] = oldNs;
    state.counters["old_over_ours"] = oldNs / state.counters["ours_ns"];
    SDL_FreeSurface(surface);
    SDL_FreeSurface(small);
}
void BM_RotoZoomSprite64(benchmark::State& state) { RotoZoom(state, 1.5f); }
BENCHMARK(BM_RotoZoomSprite64);
void BM_RotateSprite64(benchmark::State& state) { RotoZoom(state, 1.0f); }
BENCHMARK(BM_RotateSprite64);

// 40 characters of the built-in font; SDL blits the same 8 x 8 glyphs.
void BM_Text40(benchmark::State& state) {
    OpenGLRainbows& screen = Screen();
    screen.InstallBuiltinFont(0);
    static const char kText[] = "Score 0123456789 Level 12 Time 00:42 Go!";
    static_assert(sizeof kText - 1 == 40);
    SDL_Surface* glyphs[256] = {};
    for (int32_t c = 0; c < 128; ++c) {
        glyphs[c] = SurfaceFrom(screen.Font(0)->glyphs[c]);
        SDL_SetColorKey(glyphs[c], SDL_SRCCOLORKEY | SDL_RLEACCEL, 0);
    }
    SDL_Surface* target = ScreenSurface();
    Compare(
        state, [&](int32_t i) { screen.PrintText(0, kText, 0.0f, static_cast<float>(PlaceY(i, 8))); },
        [&](int32_t i) {
            Sint16 x = 0;
            for (const char* p = kText; *p != 0; ++p, x += 8) {
                SDL_Rect to{x, static_cast<Sint16>(PlaceY(i, 8)), 0, 0};
                SDL_BlitSurface(glyphs[static_cast<unsigned char>(*p) % 128], nullptr, target, &to);
            }
        });
    for (SDL_Surface* g : glyphs) SDL_FreeSurface(g);
}
BENCHMARK(BM_Text40);

// A whole present: flip, background restored, depth reset. SDL's figure is
// the background blit onto the screen surface, the part it would share.
void BM_Present(benchmark::State& state) {
    OpenGLRainbows& screen = Screen();
    RgbaImage image;
    MakeDiscImage(image, 320, 240);
    screen.Screen(0)->CreateFromImage(image, 0xFFFFFFFFu, nullptr);
    SDL_Surface* background = SurfaceFrom(*screen.Screen(0));
    SDL_Surface* target = ScreenSurface();
    Compare(
        state, [&](int32_t) { screen.Present(); },
        [&](int32_t) { SDL_BlitSurface(background, nullptr, target, nullptr); });
    SDL_FreeSurface(background);
    screen.FreeScreen(0);
}
BENCHMARK(BM_Present);

}  // namespace
