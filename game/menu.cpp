#include "game/menu.h"

#include "device/input_commands.h"
#include "device/input_device.h"
#include "device/sound.h"
#include "game/game_state.h"
#include "game/games.h"
#include "gfx2d/commands_2d.h"
#include "gfx2d/open_gl_rainbows.h"
#include "platform/clock.h"
#include "runtime/frame.h"
#include "runtime/maths.h"
#include "runtime/program_end.h"

double gMenuColumn = 0.0;
double gMenuRow = 0.0;

namespace {

// Sprite slots of the menu screen.
constexpr double kFrameSprite = 300.0;
constexpr double kPuzzlePicture = 301.0;
constexpr double kChainPicture = 302.0;
constexpr double kSnakePicture = 303.0;

// Between two reads of the controls a wait sleeps this long instead of
// spinning a core.
constexpr uint32_t kWaitPollMs = 4;

// The menu background becomes the background and the back buffer's content.
// Each present restores it, so it is read from its file (about ten million
// instructions) only when the menu starts and after each game.
void ShowMenuBackground() { Loadbmp(DynString("prbg.png")); }

// A game with its music (none: the game plays its own). Back in the menu,
// the menu's background is shown at once, so that its first frame does not
// show the menu's pictures over the game's last screen.
void StartGame(void (*play)(), const char* music) {
    if (music != nullptr) PLAYMUSIC(DynString(music));
    play();
    if (music != nullptr) CmdStopMusic();
    ShowMenuBackground();
}

void StartPuzzle() { StartGame(PlayPuzzle, "burstglow.mp3"); }
void StartChain() { StartGame(PlayChain, nullptr); }
void StartSnake() { StartGame(PlaySnake, "Popcorn.mp3"); }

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

// Returns once no fire button is down and the screen is not touched.
void WaitForRelease() {
    for (;;) {
        ReadPointer();
        if (!AnyFireDown() && gPointerDown == 0.0) return;
        IdleBetweenReads();
    }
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
    ShowMenuBackground();
    for (;;) {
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
    // A press still held from before (the tap or fire press that led to this
    // screen) is let go first: it neither ends the wait nor counts as its tap.
    WaitForRelease();
    for (;;) {
        ReadPointer();
        if (AnyFireDown() || gPointerDown != 0.0) break;
        IdleBetweenReads();
    }
    WaitForRelease();
}
