#include "app/background_fade.h"

#include "app/frame.h"
#include "device/display_device.h"
#include "files/archive.h"
#include "gfx2d/open_gl_rainbows.h"

namespace {

constexpr double kFadeMs = 1500.0;

}  // namespace

void CmdLoadBackgroundFade(const DynString& file) {
    if (gScreen == nullptr) return;
    char path[kNameBufferSize];
    if (gDataArchive == nullptr || gDataArchive->ResolveDataFile(file.CStr(), path) == 0) return;
    gScreen->GrabScreen(2);       // the old picture, as drawn so far
    gScreen->LoadScreen(1, path);  // the new one
    gScreen->FreeScreen(0);
    gDisplay.ClearBackBuffer();
    // Each frame is old x a + new x (1 - a), added onto a black buffer. A
    // step of the screen clock (wall time) can only end the fade early: a
    // leaves 0..1 either way.
    const double end = gScreen->ScreenClockMs() + kFadeMs;
    double a = 0.9;
    do {
        gScreen->SetAlpha(static_cast<float>(a));
        gScreen->DrawScreen(2);
        gScreen->SetAlpha(static_cast<float>(1.0 - a));
        gScreen->DrawScreen(1);
        CmdPresentFrame();
        a = (end - gScreen->ScreenClockMs()) / kFadeMs;
    } while (a > 0.0 && a < 1.0);
    gScreen->FreeScreen(1);
    gScreen->FreeScreen(2);
    gScreen->LoadScreen(0, path);
    gScreen->SetAlpha(0.0f);
    gScreen->DrawScreen(0);
    CmdPresentFrame();
}
