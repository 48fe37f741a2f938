#include "platform/pc/frame_capture.h"

#include <fcntl.h>
#include <unistd.h>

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

// Scratch names tried for one frame before capturing gives up.
constexpr int kScratchTries = 8;

bool WriteRaw(std::FILE* file, const uint16_t* pixels) {
    std::vector<uint8_t> bytes(kFrameBytes);
    for (size_t i = 0; i < kFrameWidth * kFrameHeight; ++i) {
        bytes[i * 2] = static_cast<uint8_t>(pixels[i]);
        bytes[i * 2 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    }
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// A new file beside the frame, made by this call: the folder may be shared
// with other users, so a name already taken (a FIFO would block the open, a
// link would be written through) is passed over for the next one. Hidden,
// and not named frame-*, so nothing that lists the frames takes a
// half-written one for a frame. Null with errno set when none can be made.
std::FILE* CreateScratch(const std::string& folder, const char* name, std::string& scratch) {
    for (int attempt = 0; attempt < kScratchTries; ++attempt) {
        scratch = folder + "/." + name;
        if (attempt != 0) scratch += "." + std::to_string(attempt);
        scratch += ".part";
        const int fd = open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        std::FILE* file = fdopen(fd, "wb");
        if (file == nullptr) {
            const int why = errno;
            close(fd);
            unlink(scratch.c_str());
            errno = why;
        }
        return file;
    }
    errno = EEXIST;
    return nullptr;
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
    const std::string path = folder + "/" + name;
    std::string scratch;
    std::FILE* file = CreateScratch(folder, name, scratch);
    if (file == nullptr) {
        why = "cannot write " + path + ": " +
              (errno == EEXIST ? "every scratch name beside it is taken by another file" : std::strerror(errno));
        return false;
    }
    errno = 0;
    bool written = format == CaptureFormat::Png ? WriteRgb565Png(file, pixels, kFrameWidth, kFrameHeight)
                                                : WriteRaw(file, pixels);
    written = std::fclose(file) == 0 && written;
    // rename replaces whatever has the frame's name, a link included, and
    // never writes through it.
    if (written && std::rename(scratch.c_str(), path.c_str()) == 0) return true;
    why = "cannot write " + path + ": " + (errno != 0 ? std::strerror(errno) : "the PNG encoder failed");
    unlink(scratch.c_str());
    return false;
}

}  // namespace platform::pc
