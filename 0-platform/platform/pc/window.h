// The SDL 1.2 window of the PC frontend.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::pc {

class SdlWindow {
public:
    // Opens a 320x240 x scale window; null, with a message on standard
    // error at once saying why, when it cannot (no DISPLAY, no X server
    // after a few tries over about a second, no video, no such window).
    static std::unique_ptr<SdlWindow> Open(uint32_t scale);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    void Show(const uint16_t* pixels);
    // Hands keyboard and mouse events to the window event sink; returns
    // false when the window was asked to close or another client destroyed
    // it (which SDL alone would not notice: it would go on drawing into
    // nothing).
    bool Pump();
    unsigned long SystemId() const;

private:
    SdlWindow(uint32_t scale, void* probe) : scale_(scale), probe_(probe) {}
    void Redraw();
    // Our connection is told when the window goes.
    void WatchForDestruction();
    bool Destroyed();

    uint32_t scale_;
    void* probe_;  // our X connection (Display*), held while the window is open
    std::vector<uint32_t> colours_;  // RGB565 -> the surface's pixel value
    std::vector<uint16_t> frame_;    // last frame, for redraws
};

}  // namespace platform::pc
