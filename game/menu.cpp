#include "game/menu.h"

#include "app/frame.h"
#include "app/program_end.h"
#include "device/input_commands.h"
#include "device/input_device.h"
#include "device/sound.h"
#include "game/game_state.h"
#include "game/games.h"
#include "gfx2d/commands_2d.h"
#include "gfx2d/open_gl_rainbows.h"
#include "platform/clock.h"
#include "runtime/maths.h"

double gMenuColumn = 0.0;
double gMenuRow = 0.0;

namespace {

// Sprite slots of the menu screen.
constexpr double kFrameSprite = 300.0;
constexpr double kPuzzlePicture = 301.0;
constexpr double kChainPicture = 302.0;
constexpr double kSnakePicture = 303.0;

// Whether the back buffer and background hold the menu background: true
// from its loading until a game starts. Each present restores the
// background, so reading the file again on every pass (about ten million
// instructions each) would change nothing on screen.
bool menuBackgroundShown = false;

// Between two reads of the controls a wait sleeps this long instead of
// spinning a core.
constexpr uint32_t kWaitPollMs = 4;

void StartPuzzle() {
    menuBackgroundShown = false;
    PLAYMUSIC(DynString("burstglow.mp3"));
    PlayPuzzle();
    CmdStopMusic();
}

void StartChain() {
    menuBackgroundShown = false;
    PlayChain();
}

void StartSnake() {
    menuBackgroundShown = false;
    PLAYMUSIC(DynString("Popcorn.mp3"));
    PlaySnake();
    CmdStopMusic();
}

// Toggles a selection coordinate once per press: the menu keeps drawing
// while the key is held.
void ToggleWhileHeld(double& coordinate, double code) {
    coordinate = CmdIntMod(coordinate + 1.0, 2.0);
    while (CmdKeyState(code) != 0.0) DrawMenu();
}

// One pause of a wait that presents no frame: the window stays responsive
// and closable, the exit combination still ends the program.
void IdleBetweenReads() {
    if (gScreen != nullptr && gScreen->PumpEvents() == 0) EndProgram();
    if (gExitComboEnabled != 0 && ExitComboDown(ReadJoystickState())) CmdEnd();
    platform::SleepMs(kWaitPollMs);
}

void LoadSharedAssets() {
    CmdLoadFont(DynString("snsmalfont.png"), 4.0);
    LOADSPRITE(DynString("box.png"), 600.0);
    LOADSPRITE(DynString("box2.png"), 601.0);
    const char* const itemSprites[] = {"r1.bmp", "r2.bmp", "r3.bmp", "r4.bmp", "S.bmp", "H.bmp"};
    double slot = 500.0;
    for (const char* name : itemSprites) LOADSPRITE(DynString(name), slot++);
}

void LoadMenuSprites() {
    LOADSPRITE(DynString("prsel.png"), kFrameSprite);
    LOADSPRITE(DynString("slpic.png"), kPuzzlePicture);
    LOADSPRITE(DynString("bgpic.png"), kChainPicture);
    LOADSPRITE(DynString("snpic.png"), kSnakePicture);
}

// Stick and fire; the first key down wins.
void HandleKeys() {
    if (CmdKeyState(kKeyLeft) != 0.0) {
        ToggleWhileHeld(gMenuColumn, kKeyLeft);
    } else if (CmdKeyState(kKeyRight) != 0.0) {
        ToggleWhileHeld(gMenuColumn, kKeyRight);
    } else if (CmdKeyState(kKeyUp) != 0.0) {
        ToggleWhileHeld(gMenuRow, kKeyUp);
    } else if (CmdKeyState(kKeyDown) != 0.0) {
        ToggleWhileHeld(gMenuRow, kKeyDown);
    } else if (AnyFireDown()) {
        // Games leave the selection alone, so at most one of these starts.
        if (gMenuColumn == 0.0 && gMenuRow == 0.0) StartPuzzle();
        if (gMenuColumn == 1.0 && gMenuRow == 0.0) StartChain();
        if (gMenuColumn == 0.0 && gMenuRow == 1.0) StartSnake();
    }
}

// A tap inside a picture's box (open intervals) starts its game.
void HandleTouch() {
    ReadPointer();
    if (gPointerDown != 1.0) return;
    const double x = gPointerX, y = gPointerY;
    if (x > 36.0 && x < 156.0) {
        if (y > 36.0 && y < 126.0) {
            StartPuzzle();
        } else if (y > 137.0 && y < 227.0) {
            StartSnake();
        }
    } else if (x > 173.0 && x < 283.0 && y > 36.0 && y < 126.0) {
        StartChain();
    }
}

}  // namespace

void RunMenu() {
    LoadSharedAssets();
    CmdSetInputFlag(1.0);
    Loadbmp(DynString("banner.png"));
    CmdPresentFrame();
    WaitForTap();
    LoadMenuSprites();
    for (;;) {
        if (!menuBackgroundShown) {
            Loadbmp(DynString("prbg.png"));
            menuBackgroundShown = true;
        }
        HandleKeys();
        HandleTouch();
        DrawMenu();
    }
}

void DrawMenu() {
    CmdDrawSprite(kPuzzlePicture, 36.0, 36.0);
    CmdDrawSprite(kChainPicture, 173.0, 36.0);
    CmdDrawSprite(kSnakePicture, 36.0, 137.0);
    CmdDrawSprite(kFrameSprite, gMenuColumn * 137.0 + 34.0, gMenuRow * 101.0 + 34.0);
    CmdPresentFrame();
}

void WaitForTap() {
    for (;;) {
        ReadPointer();
        if (AnyFireDown() || gPointerDown != 0.0) break;
        IdleBetweenReads();
    }
    for (;;) {
        if (!AnyFireDown() && gPointerDown == 0.0) return;
        IdleBetweenReads();
        ReadPointer();
    }
}
