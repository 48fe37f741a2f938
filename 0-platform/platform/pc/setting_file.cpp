/*
 * Checks the path is a regular file, checks again on the opened descriptor, then reads in 4 KiB
 * chunks until end of file, an error, or more than limit bytes.
 */
#include "platform/pc/setting_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::pc {

SettingFile ReadSettingFile(const char* path, size_t limit, std::string& text) {
    struct stat info{};
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return SettingFile::Unreadable;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return SettingFile::Unreadable;
    SettingFile result = SettingFile::Read;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) result = SettingFile::Unreadable;  // replaced meanwhile
    text.clear();
    char buffer[4096];
    // Reading stops once the text passes limit, so at most limit plus one chunk is held. Reading
    // past limit is what tells Longer apart from a file of exactly limit bytes.
    while (result == SettingFile::Read && text.size() <= limit) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) result = SettingFile::Unreadable;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    if (result == SettingFile::Read && text.size() > limit) {
        // A longer file keeps exactly its first limit bytes.
        text.resize(limit);
        result = SettingFile::Longer;
    }
    return result;
}

}  // namespace platform::pc
