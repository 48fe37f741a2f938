// The title screen and the menu: three game pictures in a 2 x 2 grid with a
// selection frame moved by the stick; fire starts the selected game, a tap
// on a picture starts that game. Also WaitForTap, the wait of every title
// and result screen.
#pragma once

// Selected cell, 0 or 1 each; never reset, so the selection survives a game.
extern double gMenuColumn;
extern double gMenuRow;

// Loads the shared sprites and font, shows the title until a tap, then runs
// the menu for the rest of the program. Never returns.
[[noreturn]] void RunMenu();
// Draws the three pictures and the selection frame over the background and
// presents the frame.
void DrawMenu();
// Returns once a fire button or the touch has gone down and everything has
// been released again; a press already held when it is called counts only
// once it has been let go and made again (game/held_presses.h). Presents no frame: between reads it keeps the window alive and
// sleeps a few milliseconds; the exit combination ends the program.
void WaitForTap();
