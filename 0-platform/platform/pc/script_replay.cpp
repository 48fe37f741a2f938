#include "platform/pc/script_replay.h"

#include <cstddef>
#include <string>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/pc/emulator.h"
#include "platform/pc/input_emulation.h"
#include "platform/pc/module_state.h"
#include "platform/pc/setting_file.h"

namespace platform::pc {
namespace {

struct Replay {
    std::vector<InputScriptEvent> script;
    size_t next = 0;
    bool buttonsRead = false;
};
Replay gReplay;

bool EventsAhead() { return gReplay.next < gReplay.script.size(); }

}  // namespace

void ReplaceInputScript(std::vector<InputScriptEvent> events) {
    gReplay.script = std::move(events);
    gReplay.next = 0;
    PaceIdleWaits(gReplay.buttonsRead);
}

void LoadInputScriptFromEnvironment() {
    const char* path = EnvironmentSetting(kInputScriptVariable);
    if (path == nullptr) return;
    std::string text;
    switch (ReadSettingFile(path, kInputScriptMaxBytes, text)) {
        case SettingFile::Read: ReplaceInputScript(ParseInputScript(text)); break;
        case SettingFile::Unreadable:
            ReportIgnoredSetting(kInputScriptVariable, path, "a readable input script");
            break;
        case SettingFile::Longer: {
            const std::string expected =
                "an input script of at most " + std::to_string(kInputScriptMaxBytes >> 20) + " MiB";
            ReportIgnoredSetting(kInputScriptVariable, path, expected.c_str());
            break;
        }
    }
}

void ApplyDueScriptEvents(void (*apply)(const InputScriptEvent&)) {
    if (!EventsAhead()) return;
    // One reading per device read, in the script's unit: a reading of the
    // virtual clock moves it on.
    const uint64_t now = gReplay.script[gReplay.next].unit == InputScriptEvent::Unit::Frames
                             ? Machine().ShownFrameCount()
                             : TicksMs();
    while (EventsAhead() && gReplay.script[gReplay.next].time <= now) apply(gReplay.script[gReplay.next++]);
    PaceIdleWaits(gReplay.buttonsRead);
}

void PaceIdleWaits(bool buttonsRead) {
    gReplay.buttonsRead = buttonsRead;
    SetVirtualSleepsTakeRealTime(buttonsRead && !EventsAhead());
}

void ResetInputScript() {
    gReplay = Replay{};
    PaceIdleWaits(false);
}

void ResetScriptReplayState() { ResetInputScript(); }

}  // namespace platform::pc
