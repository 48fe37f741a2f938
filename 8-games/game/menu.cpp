#include "game/menu.h"

#include "app/frame.h"
#include "app/input_waits.h"
#include "app/program_end.h"
#include "device/input_commands.h"
#include "device/input_device.h"
#include "device/sound.h"
#include "game/game_state.h"
#include "game/games.h"
#include "game/held_presses.h"
#include "game/slots.h"
#include "gfx2d/commands_2d.h"
#include "platform/clock.h"
#include "runtime/maths.h"

double gMenuColumn = 0.0;
double gMenuRow = 0.0;

namespace {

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
    IgnoreHeldPresses();
}

void StartPuzzle() { StartGame(PlayPuzzle, "burstglow.mp3"); }
void StartChain() { StartGame(PlayChain, nullptr); }
void StartSnake() { StartGame(PlaySnake, "Popcorn.mp3"); }

// The menu's grid: cells 137 x 101 pixels apart from (36, 36), a picture at
// each cell's corner, the selection frame two pixels outside it.
constexpr double kGridLeft = 36.0;
constexpr double kGridTop = 36.0;
constexpr double kCellStepX = 137.0;
constexpr double kCellStepY = 101.0;
constexpr double kFrameMargin = 2.0;

double CellLeft(double column) { return kGridLeft + column * kCellStepX; }
double CellTop(double row) { return kGridTop + row * kCellStepY; }

// Each game's picture, its cell, and the box from the cell's corner that a
// tap starts it in; drawing, the stick and the taps all read this table.
struct MenuEntry {
    double picture;
    double column;
    double row;
    double boxWidth;
    double boxHeight;
    void (*start)();
};
constexpr MenuEntry kMenuEntries[] = {
    {kPuzzlePictureSprite, 0.0, 0.0, 120.0, 90.0, StartPuzzle},
    {kChainPictureSprite, 1.0, 0.0, 110.0, 90.0, StartChain},
    {kSnakePictureSprite, 0.0, 1.0, 120.0, 90.0, StartSnake},
};

// Toggles a selection coordinate once per press: the menu keeps drawing
// while the key is held.
void ToggleWhileHeld(double& coordinate, double code) {
    coordinate = CmdIntMod(coordinate + 1.0, 2.0);
    while (KeyDown(code)) DrawMenu();
}

// One pause of a wait that presents no frame: the window stays responsive
// and closable, the exit combination still ends the program.
void IdleBetweenReads() {
    PumpOrEnd();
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

// Stick and fire; the first key down wins.
void HandleKeys() {
    if (KeyDown(kKeyLeft)) {
        ToggleWhileHeld(gMenuColumn, kKeyLeft);
    } else if (KeyDown(kKeyRight)) {
        ToggleWhileHeld(gMenuColumn, kKeyRight);
    } else if (KeyDown(kKeyUp)) {
        ToggleWhileHeld(gMenuRow, kKeyUp);
    } else if (KeyDown(kKeyDown)) {
        ToggleWhileHeld(gMenuRow, kKeyDown);
    } else if (AnyFireDown()) {
        // Games leave the selection alone, so at most one of these starts.
        for (const MenuEntry& e : kMenuEntries) {
            if (gMenuColumn == e.column && gMenuRow == e.row) e.start();
        }
    }
}

// A tap inside a picture's box (open intervals) starts its game; the boxes
// do not overlap.
void HandleTouch() {
    ReadPointer();
    if (gPointerDown != 1.0) return;
    const double x = gPointerX, y = gPointerY;
    for (const MenuEntry& e : kMenuEntries) {
        const double left = CellLeft(e.column), top = CellTop(e.row);
        if (x > left && x < left + e.boxWidth && y > top && y < top + e.boxHeight) {
            e.start();
            return;
        }
    }
}

}  // namespace

void RunMenu() {
    LoadSlots(SlotGroup::kShared);
    CmdSetInputFlag(1.0);
    Loadbmp(DynString("banner.png"));
    CmdPresentFrame();
    WaitForTap();
    LoadSlots(SlotGroup::kMenu);
    ShowMenuBackground();
    IgnoreHeldPresses();
    for (;;) {
        HandleKeys();
        HandleTouch();
        DrawMenu();
    }
}

void DrawMenu() {
    for (const MenuEntry& e : kMenuEntries) CmdDrawSprite(e.picture, CellLeft(e.column), CellTop(e.row));
    CmdDrawSprite(kMenuFrameSprite, CellLeft(gMenuColumn) - kFrameMargin, CellTop(gMenuRow) - kFrameMargin);
    CmdPresentFrame();
}

void WaitForTap() {
    // The tap or fire press that led to this screen neither ends the wait
    // nor counts as its tap.
    IgnoreHeldPresses();
    for (;;) {
        ReadPointer();
        if (AnyFireDown() || gPointerDown != 0.0) break;
        IdleBetweenReads();
    }
    WaitForRelease();
}
