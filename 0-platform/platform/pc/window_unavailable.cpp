// The PC platform built without a window (no X11 where it was built, as in
// the GP2X toolchain's programs run under qemu): every run is headless, and
// asking for a window says so.
#include <cstdio>

#include "platform/pc/window.h"
#include "platform/pc/window_events.h"

namespace platform::pc {

void SetWindowEventSink(WindowEventSink) {}

std::unique_ptr<SdlWindow> SdlWindow::Open(uint32_t) {
    std::fprintf(stderr, "window: this build has no window support, running headless\n");
    return nullptr;
}

SdlWindow::~SdlWindow() = default;
void SdlWindow::Show(const uint16_t*) {}
bool SdlWindow::Pump() { return false; }
unsigned long SdlWindow::SystemId() const { return 0; }

}  // namespace platform::pc
