// Reading a file that a setting names (the input script, the calibration).
#pragma once

#include <cstddef>
#include <string>

namespace platform::pc {

enum class SettingFile { Read, Unreadable, Longer };

// Up to limit bytes of the file at path into text; Longer when more follow.
// Only a regular file will do: a FIFO would hang start-up waiting for a
// writer, a device such as /dev/zero never ends, and a directory holds no
// text. The file is opened without waiting, so nothing here can block.
SettingFile ReadSettingFile(const char* path, size_t limit, std::string& text);

}  // namespace platform::pc
