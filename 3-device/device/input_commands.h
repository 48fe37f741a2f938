// The input commands that compiled game code calls: key state by key code,
// the pointer (touch) and joystick queries. (The waits for input and the
// text entry on screen, which draw and present frames, are in
// app/input_waits.h.) Numbers pass as doubles (truncated toward zero where an
// integer is meant), truth values as 1.0 / 0.0, text as DynString. They work
// on gInputDevice; all run on the main thread.
//
// Without gInputDevice every command does nothing and gives back 0, "" or
// zeros (the engine's rule for the objects start-up did not make).
//
// The device has one joystick; joystick arguments are accepted and ignored.
// The joystick record is decoded from the button word into a fresh record
// (axes 0, buttons up, hat centred), so fields the decoding leaves alone
// read as "nothing" rather than as stale memory.
#pragma once

#include <cstdint>

#include "device/input_device.h"
#include "runtime/dyn_string.h"

// The hat value of a record whose hat points nowhere.
inline constexpr uint32_t kHatCentred = 0xFFFFFFFFu;
// Buttons of the joystick record.
inline constexpr int32_t kJoystickButtonCount = 32;

// The screen size the pointer commands clamp the pointer to: the screen
// object's, which it sets at set-up and whenever it changes.
inline constexpr int32_t kDefaultPointerScreenWidth = 320;
inline constexpr int32_t kDefaultPointerScreenHeight = 240;
void SetPointerScreenSize(int32_t width, int32_t height);

// gInputDevice's current button word decoded into a fresh record (the device
// is not read).
JoystickState ReadJoystickState();
// Vol+ and Vol- held together: the exit combination.
bool ExitComboDown(const JoystickState& state);

// Reads the buttons; 1.0 when the key of that code (low 8 bits of the
// truncated code, negative codes giving 0) is down.
double CmdKeyState(double code);
// The pointer clamped to the screen (and stored back in the device clamped);
// b1 1.0 while touched, b2 the second button (never).
void CmdGetPointerState(double* x, double* y, double* b1, double* b2);
// 0 dx, 1 dy, 2 z, 3 touched, 4 second button, 5 third button; 0 for other
// n and when the touchscreen gives nothing.
double CmdGetPointerAxis(double n);
void CmdSetPointerPosition(double x, double y);
void CmdSetInputFlag(double value);
// While set (as at start), the exit combination ends the program.
void CmdSetExitCombo(double value);
// The character of the key just pressed, or "" (a held key counts once).
DynString CmdReadKeyChar();

double CmdJoystickButton(double joystick, double button);  // 0 outside 0..31
double CmdJoystickHatX(double joystick);                   // -1, 0, +1
double CmdJoystickHatY(double joystick);
// Axis / 32767, clamped to -1..1; the stick gives -1, 0 or +1 per axis.
double CmdJoystickAxisX(double joystick);
double CmdJoystickAxisY(double joystick);
double CmdJoystickAxisZ(double joystick);
double CmdJoystickAxisRX(double joystick);
double CmdJoystickAxisRY(double joystick);
double CmdJoystickAxisRZ(double joystick);
// x and y as the whole part of axis / 32767; b0, b1 buttons 0 and 1.
void CmdGetJoystickState(double* x, double* y, double* b0, double* b1);
DynString CmdGetJoystickName(double joystick);  // "GP2X" for 0, else ""
double CmdGetJoystickCount();
void CmdJoystickEffect(double joystick, double kind, double strength, double length);
// A flag nothing reads; 1 from start-up.
void CmdSetSpareFlag(double value);
extern uint8_t gInputSpareFlag;
