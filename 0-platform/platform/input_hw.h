// The handheld's control devices behind one seam: the GPIO button word, the
// touchscreen's raw samples and the calibration text.
//
// The handheld backend reads the real drivers. The PC backend emulates them
// from the window's keyboard and mouse or from an input script, and its reads
// never block. Descriptors are plain integers, -1 meaning "not open", so the
// device layer keeps them exactly as it would file descriptors.
#pragma once

#include <cstdint>

namespace platform {

// Bits of the button word (1 = down): the eight stick directions, then the
// eleven buttons.
namespace gpio {
constexpr uint32_t kUp = 1u << 0, kUpLeft = 1u << 1, kLeft = 1u << 2, kDownLeft = 1u << 3;
constexpr uint32_t kDown = 1u << 4, kDownRight = 1u << 5, kRight = 1u << 6, kUpRight = 1u << 7;
constexpr uint32_t kStart = 1u << 8, kSelect = 1u << 9, kL = 1u << 10, kR = 1u << 11;
constexpr uint32_t kA = 1u << 12, kB = 1u << 13, kX = 1u << 14, kY = 1u << 15;
constexpr uint32_t kVolUp = 1u << 16, kVolDown = 1u << 17, kPush = 1u << 18;
// Both volume buttons: the exit combination.
constexpr uint32_t kExitCombo = kVolUp | kVolDown;
}  // namespace gpio

// One touchscreen sample as the driver delivers it, in native byte order.
struct TouchSample {
    uint16_t pressure;  // 0: not touched
    uint16_t rawX;
    uint16_t rawY;
    uint8_t unused[10];
};
static_assert(sizeof(TouchSample) == 16, "the driver's sample is 16 bytes");

// Open the button device (read/write, non-blocking) or the touchscreen
// (read-only). -1 when the device is not present.
int32_t OpenGpioDevice();
int32_t OpenTouchDevice();
// Closes a descriptor from either open; negative descriptors are ignored.
void CloseInputDevice(int32_t fd);

// Reads with read(2) semantics: bytes delivered (4 for a whole word, 16 for
// a whole sample), 0 when nothing came, -1 on failure. Bytes not delivered
// are left as they were.
int32_t ReadGpioWord(int32_t fd, uint32_t* word);
int32_t ReadTouchSample(int32_t fd, TouchSample* sample);

// Reads at most capacity bytes of the touch calibration file into text (not
// terminated). Returns the count, or -1 when there is no calibration file.
int32_t ReadCalibrationText(char* text, uint32_t capacity);

}  // namespace platform
