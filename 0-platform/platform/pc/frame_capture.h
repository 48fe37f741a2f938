// Headless frame capture: each Nth frame shown becomes a file
// frame-NNNNNN.png (or .raw) in the capture folder.
#pragma once

#include <cstdint>
#include <string>

namespace platform::pc {

// PNG for people; raw for programs that compare frames by the thousand: the
// 320 x 240 RGB565 pixels as they are shown, row by row, each pixel two
// bytes low byte first, with nothing around them.
enum class CaptureFormat : uint8_t { Png, Raw };

// Writes the frame into folder, making every missing folder of its path.
// The file is written beside under a hidden name of its own, made new (a
// name taken by any other file, a link or a FIFO included, is passed over),
// and renamed into place, so a frame file is complete or absent, whenever
// the program ends, and nothing already in the folder is written through.
// On failure nothing is left, and why says what could not be done and why
// (the system's error text).
bool CaptureFrame(const std::string& folder, CaptureFormat format, const uint16_t* pixels, uint64_t frameNumber,
                  std::string& why);

}  // namespace platform::pc
