// The input is any picture file, loaded the way a game loads its pictures:
// through the loading commands into a sprite slot, a font slot or the
// background of a headless screen (as Loadbmp does), and drawn. A picture
// that does not load leaves the sprite slot as a missing file would; one
// that loads has the sizes its slot records. The check values of a PNG
// input are put right first.
#include "files/archive.h"
#include "gfx2d/commands_2d.h"
#include "gfx2d/open_gl_rainbows.h"
#include "platform/clock.h"
#include "runtime/dyn_string.h"

#include "fuzz_support.h"
#include "png_chunks.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kSprite = 1;
constexpr int32_t kFont = 2;

// Set up once, as start-up does. The data archive has no container, so
// names resolve to loose files.
OpenGLRainbows& Screen() {
    static OpenGLRainbows* const screen = [] {
        platform::UseVirtualClock();
        static OpenGLRainbows object;
        static ArchiveHandle archive;
        gScreen = &object;
        gDataArchive = &archive;
        if (object.SetupScreen(320, 240, 60) != 1) abort();
        CmdLoadFont(DynString(""), kFont);  // the current font, built in until an input loads
        return &object;
    }();
    return *screen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietStdout();
    OpenGLRainbows& screen = Screen();
    static const std::string path = fuzz::ScratchPath("picture");
    std::vector<uint8_t> file(data, data + size);
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) fuzz::FixPngChunkChecks(file);
    fuzz::WriteFile(path, file.data(), file.size());
    const DynString name(path.c_str());

    // One loader per input, picked by its length: the three parse the same
    // bytes alike, so the other two would only repeat the parse.
    switch (size % 3) {
        case 0: {
            LOADSPRITE(name, kSprite);
            const SpriteRecord& sprite = *screen.Sprite(kSprite);
            const SpriteInfo& info = *screen.Info(kSprite);
            if (sprite.pixels == nullptr) {
                if (sprite.width != 0 || sprite.height != 0 || info.textureWidth != -1 || info.textureHeight != -1) {
                    abort();
                }
            } else if (sprite.width <= 0 || sprite.height <= 0 || sprite.width != info.imageWidth ||
                       sprite.height != info.imageHeight) {
                abort();
            }
            CmdDrawSprite(kSprite, 10, 20);
            CmdDrawSpriteRotoZoom(kSprite, 100, 100, 30, 1.5);
            screen.FreeSprite(kSprite);
            break;
        }
        case 1:
            // The font as CmdLoadFont loads it, without the built-in font the
            // command installs after a failed load (set up once instead):
            // rendering and cutting that costs each input more than the parse.
            screen.LoadFont(kFont, path.c_str());
            CmdPrintText(DynString("Aa\x7f\x80\xff"), 5, 5);
            break;
        default:
            // The background as Loadbmp loads and draws it, without the
            // command's clearing of the whole back buffer after a failed
            // load, which costs more than the parse.
            if (screen.LoadScreen(0, path.c_str()) != 0) screen.DrawScreen(0);
            screen.FreeScreen(0);
            break;
    }
    return 0;
}
