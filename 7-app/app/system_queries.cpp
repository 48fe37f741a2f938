/*
 * Answers platform queries by keyword and builds the device identity from the first source that
 * reads. It also formats local time from the platform clock, stores the screen-mode settings and
 * prints text to standard output.
 */
#include "app/system_queries.h"

#include <cstdio>
#include <cstring>

#include "app/frame.h"
#include "device/hardware_id.h"
#include "device/input_device.h"
#include "gfx2d/open_gl_rainbows.h"
#include "platform/clock.h"
#include "platform/drive_identity.h"
#include "runtime/int_math.h"
#include "runtime/number_text.h"
#include "runtime/settings.h"
#include "runtime/string_utils.h"

namespace {

constexpr const char* kUnknownIdentity = "FA17ED";

// Compares only as many characters as the prefix has, so "GLEXT:" matches any key that begins with
// it.
bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Time of day as the platform clock tells it, so that a run on virtual time
// gives the same answer every time.
std::time_t Now() { return static_cast<std::time_t>(platform::WallClockMs() / 1000.0); }

}  // namespace

DynString DeviceIdentity() {
    char buffer[32] = {};
    // Falls back from the hardware id to the drive identity, and to the fixed text when neither
    // reads.
    if (ReadHardwareId(buffer) != 0) return DynString(buffer);
    std::string drive;
    if (platform::ReadDriveIdentity(drive)) return DynString(drive.c_str());
    return DynString(kUnknownIdentity);
}

DynString FormatLocalDateTime(std::time_t when) {
    std::tm parts{};
    localtime_r(&when, &parts);
    DynString text;
    // tm counts years from 1900 and months from 0, so tm_year 110 and tm_mon 0 give "2010-1".
    text.AssignInt(parts.tm_year + 1900).AppendCString("-").AppendInt(parts.tm_mon + 1);
    text.AppendCString("-").AppendInt(parts.tm_mday).AppendCString(" ");
    text.Append(FormatNumberFixed(2, 0, parts.tm_hour)).AppendCString(":");
    text.Append(FormatNumberFixed(2, 0, parts.tm_min)).AppendCString(":");
    text.Append(FormatNumberFixed(2, 0, parts.tm_sec));
    return text;
}

DynString CmdQuerySystemInfo(const DynString& key) {
    // Upper-casing first lets "time" or "Time" match "TIME"; the empty-key test comes before every
    // other test.
    const DynString upper = StringToUpper(key);
    const char* k = upper.CStr();
    if (*k == '\0') return DynString("GP2X");
    if (StartsWith(k, "GLEXT:")) return DynString("0");
    if (std::strcmp(k, "ID") == 0) return DeviceIdentity();
    if (std::strcmp(k, "DEVICE") == 0) {
        // A touchscreen is taken to be present when the input device holds a touch descriptor of 0
        // or more.
        const bool touchscreen = gInputDevice != nullptr && gInputDevice->touchFd >= 0;
        return DynString(touchscreen ? "F200" : "F100");
    }
    if (std::strcmp(k, "TIME") == 0) return FormatLocalDateTime(Now());
    return DynString("NO_DATA");
}

void CmdSetScreenMode(double width, double height, double fullscreen) {
    gSettingScreenWidth = intmath::ToInt32(width);
    gSettingScreenHeight = intmath::ToInt32(height);
    gSettingFullscreen = intmath::ToInt32(fullscreen);
    // The third argument is passed as 0; without a screen, only the settings change.
    if (gScreen != nullptr) gScreen->SetScreenMode(gSettingScreenWidth, gSettingScreenHeight, 0, gSettingFullscreen);
    for (int i = 0; i < 5; ++i) CmdPresentFrame();
}

void PrintString(const DynString& text) { std::printf("%s", text.CStr()); }

void PrintTextLine(const char* text) {
    // With debug set, the newline is appended and the line goes out through PrintString's printf;
    // otherwise puts adds the newline.
    if (gSettingDebug != 0) {
        DynString line(text);
        line.AppendCString("\n");
        PrintString(line);
    } else {
        std::puts(text);
    }
}
