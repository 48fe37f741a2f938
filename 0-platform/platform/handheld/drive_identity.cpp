/*
 * Asks /dev/hda for its identity record with one ioctl and returns the model text at byte 40. The
 * device is closed before the result is checked.
 */
#include "platform/drive_identity.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {
// The obsolete identify request: fills a 512-byte identity record.
constexpr unsigned long kObsoleteIdentity = 0x0307;
constexpr size_t kRecordBytes = 512;
constexpr size_t kModelOffset = 40;
}  // namespace

bool ReadDriveIdentity(std::string& text) {
    const int fd = open("/dev/hda", O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    unsigned char record[kRecordBytes] = {};
    const int result = ioctl(fd, kObsoleteIdentity, record);
    close(fd);
    if (result != 0) return false;
    const char* model = reinterpret_cast<const char*>(record + kModelOffset);
    // strnlen stops at the record's end, so a model with no NUL yields at most 472 bytes.
    text.assign(model, strnlen(model, kRecordBytes - kModelOffset));
    return true;
}

}  // namespace platform
