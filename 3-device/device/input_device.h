// The handheld's controls: the GPIO button word (an eight-way stick and
// eleven buttons) decoded into a joystick record and PC-style key codes, and
// the touchscreen sampled at most every 32 ms, calibrated and averaged.
//
// One instance, gInputDevice, is created and opened by engine start-up and
// closed and deleted by shutdown; everything runs on the main thread.
#pragma once

#include <cstdint>

#include "platform/input_hw.h"
#include "platform/touch_calibration.h"

// Joystick-style record. GetJoystickState writes x, y, rx, rz and buttons
// 0-10 only; the other fields keep what the caller's record held.
struct JoystickState {
    int32_t x, y, z, rx, ry, rz;
    int32_t sliders[2];
    uint32_t hats[4];
    uint8_t buttons[32];
};

// What ReadTouch reports. The second and third buttons and z are always 0.
struct TouchEvent {
    int16_t pressed;
    int16_t button2;
    int16_t button3;
    int16_t dx;  // movement of the last accepted touch from the one before
    int16_t dy;
    int16_t z;
};

// Touches averaging outside these bounds are rejected.
constexpr int32_t kTouchWidth = 320;
constexpr int32_t kTouchMaxY = 239;
constexpr uint32_t kTouchPollMs = 32;

// The calibration in force; the defaults until Open reads a calibration file.
extern TouchCalibration gTouchCalibration;

class InputDevice {
public:
    InputDevice();

    // Opens the button device and the touchscreen (printing which is
    // missing) and, with a touchscreen, reads the calibration file.
    void Open();
    void Close();

    // Reads the button word afresh ("GPIO READ ERROR" when it fails; the
    // word then stays 0).
    void PollButtons();
    // Decodes the current word without reading the device; returns 1.
    int32_t GetJoystickState(JoystickState* out) const;
    // "GP2X" for 0 <= n < joystick count, else empty. out holds 5 bytes.
    void GetJoystickName(char* out, int32_t n) const;
    int32_t GetJoystickCount() const { return joystickCount; }

    // Samples the touchscreen at most every 32 ms; between polls the cached
    // event is returned. 1 when the event is valid, 0 without a touchscreen
    // or when the first read of a poll failed.
    int32_t ReadTouch(TouchEvent* event);
    int32_t IsTouched();

    // The character of the first key down, once per change of the result
    // (a held key yields its character once).
    uint8_t ReadKeyChar();
    int32_t AnyKeyDown();

    // Force feedback has no hardware here: both accept and ignore.
    void PlayEffect(int32_t joystick, int32_t kind, int32_t strength, int32_t length);
    void StopEffect(int32_t joystick);

    // Fields, in this order.
    int32_t pointerX;  // last accepted touch, screen pixels
    int32_t pointerY;
    uint32_t buttonWord;
    int32_t gpioFd;   // -1 when closed
    int32_t touchFd;  // -1 when closed or absent: a model without touchscreen
    uint8_t inputFlag;
    int32_t joystickCount;
    uint8_t polledFlag;
    int16_t lastTouchX;
    int16_t lastTouchY;
    int16_t lastTouchZ;
};

// Whether key code (0-255, PC scan-code numbering) is down in a decoded
// state. Codes the table does not list are never down.
bool KeyTableDown(const JoystickState& state, uint32_t code);
// The character a key code types: 0 for keys that type nothing.
uint8_t KeyCodeToChar(uint32_t code);

// Decodes a button word into x, y, rx, rz and buttons 0-10 of state.
void DecodeButtonWord(uint32_t word, JoystickState* state);

// Module state beside the object: the next touchscreen poll time, the cached
// event and the last character returned. Reset for a fresh device in tests.
void ResetInputModuleState();

extern InputDevice* gInputDevice;
// While non-zero, the exit combination ends the program.
extern uint8_t gExitComboEnabled;
