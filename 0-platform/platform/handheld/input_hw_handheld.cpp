// The control devices of the handheld: the GPIO and wm97xx drivers and the
// calibration file written by the system's calibration tool.
#include <fcntl.h>
#include <unistd.h>

#include "platform/input_hw.h"

namespace platform {
namespace {

int32_t ReadSome(int32_t fd, void* into, uint32_t size) {
    if (fd < 0) return -1;
    return static_cast<int32_t>(read(fd, into, size));
}

}  // namespace

int32_t OpenGpioDevice() { return open("/dev/GPIO", O_RDWR | O_NONBLOCK); }

int32_t OpenTouchDevice() { return open("/dev/touchscreen/wm97xx", O_RDONLY | O_NOCTTY); }

void CloseInputDevice(int32_t fd) {
    if (fd >= 0) close(fd);
}

int32_t ReadGpioWord(int32_t fd, uint32_t* word) { return ReadSome(fd, word, sizeof *word); }

int32_t ReadTouchSample(int32_t fd, TouchSample* sample) { return ReadSome(fd, sample, sizeof *sample); }

int32_t ReadCalibrationText(char* text, uint32_t capacity) {
    const int fd = open("/etc/pointercal", O_RDONLY);
    if (fd < 0) return -1;
    const ssize_t got = read(fd, text, capacity);
    close(fd);
    return got < 0 ? 0 : static_cast<int32_t>(got);
}

}  // namespace platform
