#include "platform/pc/frame_capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/pc/png_capture.h"
#include "platform/register_map.h"

namespace platform::pc {
namespace {

bool WriteRaw(const char* path, const uint16_t* pixels) {
    std::vector<uint8_t> bytes(kFrameBytes);
    for (size_t i = 0; i < kFrameWidth * kFrameHeight; ++i) {
        bytes[i * 2] = static_cast<uint8_t>(pixels[i]);
        bytes[i * 2 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    }
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

bool CaptureFrame(const std::string& folder, CaptureFormat format, const uint16_t* pixels, uint64_t frameNumber,
                  std::string& why) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        why = "cannot make the folder " + folder + ": " + error.message();
        return false;
    }
    const char* extension = format == CaptureFormat::Png ? "png" : "raw";
    char name[64];
    std::snprintf(name, sizeof name, "frame-%06llu.%s", static_cast<unsigned long long>(frameNumber), extension);
    // Hidden, and not named frame-*, so nothing that lists the frames takes
    // a half-written one for a frame.
    const std::string path = folder + "/" + name;
    const std::string partial = folder + "/." + name + ".part";
    errno = 0;
    const bool written = format == CaptureFormat::Png
                             ? WriteRgb565Png(partial.c_str(), pixels, kFrameWidth, kFrameHeight)
                             : WriteRaw(partial.c_str(), pixels);
    if (written && std::rename(partial.c_str(), path.c_str()) == 0) return true;
    why = "cannot write " + path + ": " + (errno != 0 ? std::strerror(errno) : "the PNG encoder failed");
    std::remove(partial.c_str());
    return false;
}

}  // namespace platform::pc
