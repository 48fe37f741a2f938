#include "platform/pc/script_replay.h"

#include <cstddef>
#include <optional>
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
    // Frame scripts: when each event's frame was first found shown (for
    // the events that wait a while after it).
    size_t marked = 0;  // events before this one have their time
    std::vector<uint32_t> frameFoundMs;
    bool buttonsRead = false;
};
Replay gReplay;

bool EventsAhead() { return gReplay.next < gReplay.script.size(); }

}  // namespace

void ReplaceInputScript(std::vector<InputScriptEvent> events) {
    gReplay.script = std::move(events);
    gReplay.next = 0;
    gReplay.marked = 0;
    gReplay.frameFoundMs.assign(gReplay.script.size(), 0);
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

namespace {

// Frame scripts: whether the next event is due now, noting for the events
// whose frame this read finds shown for the first time when that was (the
// clock is read only for an event that waits after its frame: a reading
// moves virtual time on).
bool FrameEventDue(uint64_t shown) {
    std::vector<InputScriptEvent>& script = gReplay.script;
    std::optional<uint32_t> now;
    for (; gReplay.marked < script.size() && script[gReplay.marked].time <= shown; ++gReplay.marked) {
        if (script[gReplay.marked].afterMs == 0) continue;
        if (!now) now = TicksMs();
        gReplay.frameFoundMs[gReplay.marked] = *now;
    }
    const InputScriptEvent& e = script[gReplay.next];
    if (e.time > shown) return false;
    return e.afterMs == 0 || TicksMs() - gReplay.frameFoundMs[gReplay.next] >= e.afterMs;
}

}  // namespace

void ApplyDueScriptEvents(void (*apply)(const InputScriptEvent&)) {
    if (!EventsAhead()) return;
    if (gReplay.script[gReplay.next].unit == InputScriptEvent::Unit::Frames) {
        const uint64_t shown = Machine().ShownFrameCount();
        while (EventsAhead() && FrameEventDue(shown)) apply(gReplay.script[gReplay.next++]);
    } else {
        // One reading per device read: a reading of the virtual clock
        // moves it on.
        const uint32_t now = TicksMs();
        while (EventsAhead() && gReplay.script[gReplay.next].time <= now) apply(gReplay.script[gReplay.next++]);
    }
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
