#include "platform/pc/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hardware.h"
#include "platform/pc/png_capture.h"
#include "platform/pc/window_events.h"

namespace platform::pc {
namespace {

WindowEventSink gSink = nullptr;

// An X server that is resetting (its last client just left) or still
// starting refuses connections for a moment: a few tries over about a
// second before giving up on the window.
constexpr int32_t kConnectTries = 6;
constexpr useconds_t kConnectPauseUs = 200000;

// Once another client has destroyed the window, SDL's next request on it
// fails, and SDL hands the error on to the handler it found at start, by
// default Xlib's, which ends the process. Such an error means the window is
// gone: a request to end, like its destruction notice. Every other error
// goes where it went before.
XErrorHandler gPreviousErrorHandler = nullptr;
bool gWindowLost = false;

int OnXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        gWindowLost = true;
        return 0;
    }
    return gPreviousErrorHandler != nullptr ? gPreviousErrorHandler(display, error) : 0;
}

// Our connection goes, and with it our error handler.
void ReleaseProbe(Display* probe) {
    if (probe == nullptr) return;
    XSetErrorHandler(gPreviousErrorHandler);
    XCloseDisplay(probe);
}

Display* ConnectToX() {
    for (int32_t attempt = 1;; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr)) return display;
        if (attempt == kConnectTries) return nullptr;
        usleep(kConnectPauseUs);
    }
}

int32_t ToScreen(int32_t windowPos, uint32_t scale, uint32_t limit) {
    int32_t p = windowPos / static_cast<int32_t>(scale);
    return std::clamp<int32_t>(p, 0, static_cast<int32_t>(limit) - 1);
}

}  // namespace

void SetWindowEventSink(WindowEventSink sink) { gSink = sink; }

std::unique_ptr<SdlWindow> SdlWindow::Open(uint32_t scale) {
    // X11 unless SDL is told otherwise: SDL would else fall back to drawing
    // on the terminal.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const bool x11 = driver == nullptr || *driver == '\0' || std::strcmp(driver, "x11") == 0;
    // SDL's X11 driver probes the server with a connection that it closes
    // again before it opens its own. An X server resets when its last client
    // leaves and refuses connections while it does, so the window would
    // sometimes not open. Our connection is the probe, and it stays open
    // until the window closes, so the server never sees its last client go.
    Display* probe = nullptr;
    if (x11) {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            std::fprintf(stderr, "window: DISPLAY is not set, so there is no X display to open a window on; running headless\n");
            return nullptr;
        }
        probe = ConnectToX();
        if (probe == nullptr) {
            std::fprintf(stderr, "window: cannot connect to the X display \"%s\", running headless\n",
                         XDisplayName(nullptr));
            return nullptr;
        }
        // Before SDL connects: SDL's handler passes what it does not ignore
        // on to the handler it found, which is then ours.
        gWindowLost = false;
        gPreviousErrorHandler = XSetErrorHandler(OnXError);
    }
    if (SDL_VideoInit(x11 ? "x11" : driver, 0) != 0) {
        std::fprintf(stderr, "window: no video (%s), running headless\n", SDL_GetError());
        ReleaseProbe(probe);
        return nullptr;
    }
    SDL_WM_SetCaption("Pressorama", "Pressorama");
    // 32 bits asked for exactly: SDL converts for the display if it must.
    SDL_Surface* screen = SDL_SetVideoMode(static_cast<int>(kFrameWidth * scale),
                                           static_cast<int>(kFrameHeight * scale), 32, SDL_SWSURFACE);
    if (screen == nullptr || screen->format->BytesPerPixel != 4) {
        std::fprintf(stderr, "window: cannot open a %ux%u window (%s), running headless\n", kFrameWidth * scale,
                     kFrameHeight * scale, SDL_GetError());
        SDL_VideoQuit();
        ReleaseProbe(probe);
        return nullptr;
    }
    std::unique_ptr<SdlWindow> window(new SdlWindow(scale, probe));
    window->WatchForDestruction();
    window->colours_.resize(0x10000);
    for (uint32_t p = 0; p < 0x10000; ++p) {
        Rgb888 c = ExpandRgb565(static_cast<uint16_t>(p));
        window->colours_[p] = SDL_MapRGB(screen->format, c.r, c.g, c.b);
    }
    window->frame_.assign(kFrameWidth * kFrameHeight, 0);
    window->Redraw();
    return window;
}

SdlWindow::~SdlWindow() {
    SDL_VideoQuit();
    ReleaseProbe(static_cast<Display*>(probe_));
}

void SdlWindow::Show(const uint16_t* pixels) {
    std::memcpy(frame_.data(), pixels, kFrameBytes);
    Redraw();
}

void SdlWindow::Redraw() {
    SDL_Surface* screen = SDL_GetVideoSurface();
    if (screen == nullptr) return;
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) != 0) return;
    auto* base = static_cast<uint8_t*>(screen->pixels);
    for (uint32_t y = 0; y < kFrameHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(y) * scale_ * screen->pitch);
        const uint16_t* src = frame_.data() + y * kFrameWidth;
        for (uint32_t x = 0; x < kFrameWidth; ++x) std::fill_n(row + x * scale_, scale_, colours_[src[x]]);
        for (uint32_t copy = 1; copy < scale_; ++copy) {
            std::memcpy(base + (static_cast<size_t>(y) * scale_ + copy) * screen->pitch, row,
                        static_cast<size_t>(kFrameWidth) * scale_ * 4);
        }
    }
    if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);
    SDL_UpdateRect(screen, 0, 0, 0, 0);
}

void SdlWindow::WatchForDestruction() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (probe_ == nullptr || SDL_GetWMInfo(&info) != 1) return;
    auto* display = static_cast<Display*>(probe_);
    XSelectInput(display, info.info.x11.wmwindow, StructureNotifyMask);
    XSelectInput(display, info.info.x11.window, StructureNotifyMask);
    XFlush(display);
}

bool SdlWindow::Destroyed() {
    auto* display = static_cast<Display*>(probe_);
    bool destroyed = gWindowLost;
    while (display != nullptr && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == DestroyNotify) destroyed = true;
    }
    return destroyed;
}

bool SdlWindow::Pump() {
    SDL_Event event;
    bool open = !Destroyed();
    while (SDL_PollEvent(&event)) {
        WindowInputEvent out{};
        switch (event.type) {
            case SDL_QUIT:
                open = false;
                continue;
            case SDL_VIDEOEXPOSE:
                Redraw();
                continue;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                out.kind = event.type == SDL_KEYDOWN ? WindowInputEvent::Kind::KeyDown : WindowInputEvent::Kind::KeyUp;
                out.key = static_cast<int32_t>(event.key.keysym.sym);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (event.button.button != SDL_BUTTON_LEFT) continue;
                out.kind = event.type == SDL_MOUSEBUTTONDOWN ? WindowInputEvent::Kind::MouseDown
                                                             : WindowInputEvent::Kind::MouseUp;
                out.x = ToScreen(event.button.x, scale_, kFrameWidth);
                out.y = ToScreen(event.button.y, scale_, kFrameHeight);
                break;
            case SDL_MOUSEMOTION:
                out.kind = WindowInputEvent::Kind::MouseMove;
                out.x = ToScreen(event.motion.x, scale_, kFrameWidth);
                out.y = ToScreen(event.motion.y, scale_, kFrameHeight);
                break;
            default:
                continue;
        }
        if (gSink != nullptr) gSink(out);
    }
    return open;
}

unsigned long SdlWindow::SystemId() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1) return 0;
    return static_cast<unsigned long>(info.info.x11.window);
}

}  // namespace platform::pc
