/*
 * Turns script text into events line by line: each line loses its '#' comment, ParseScriptLine
 * makes one event of it, and OutOfOrder checks that event against the events already kept. A line
 * that fails either step is printed with its line number and dropped, and parsing goes on with the
 * next line. ParseNumber accepts only whole words, so stray letters or symbols make a line fail
 * rather than being read partly.
 */
#include "platform/pc/input_script.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace platform::pc {
namespace {

// A decimal number, or with allowHex also a 0x-prefixed hex one (never
// octal: a time written 0500 is 500).
bool ParseNumber(const std::string& word, int64_t* value, bool allowHex = false) {
    // Hex needs more than the prefix: "0x" alone stays decimal and fails at the 'x'.
    const bool hex = allowHex && word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const char* digits = word.c_str() + (hex ? 2 : 0);
    // Without this, strtoll would read an empty string as 0; the word "f" loses its 'f' and would
    // otherwise be time 0.
    if (*digits == '\0') return false;
    char* end = nullptr;
    *value = std::strtoll(digits, &end, hex ? 16 : 10);
    // Any character left over fails the word, so "12ms" is rejected. strtoll also takes a sign, so
    // "-5" parses and the callers' range checks reject it; a value too large for it is clamped,
    // which also fails those checks.
    return *end == '\0';
}

bool FitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// One script line (comment already removed); the error text when it fails.
const char* ParseScriptLine(const std::string& line, InputScriptEvent* e, bool* blank) {
    std::istringstream in(line);
    std::string time;
    std::string command;
    *blank = !(in >> time);
    if (*blank) return nullptr;
    int64_t t = 0;
    int64_t after = 0;
    // "120f+50" gives after 50 and time "120f"; "500+50" is rejected, since a millisecond time
    // takes no offset.
    const size_t plus = time.find('+');
    if (plus != std::string::npos) {
        if (!ParseNumber(time.substr(plus + 1), &after) || after < 0 || after > 0xFFFFFFFFll) return "bad time";
        time.resize(plus);
        if (time.empty() || time.back() != 'f') return "bad time";  // only a frame takes an offset
    }
    const bool frames = !time.empty() && time.back() == 'f';  // a word read is never empty
    if (frames) time.pop_back();
    // The range 0 to 0xFFFFFFFF makes the cast to uint32_t below exact.
    if (!ParseNumber(time, &t) || t < 0 || t > 0xFFFFFFFFll) return "bad time";
    if (!(in >> command)) return "missing command";
    *e = InputScriptEvent{static_cast<uint32_t>(t), InputScriptEvent::Kind::Buttons, 0, 0, 0,
                          frames ? InputScriptEvent::Unit::Frames : InputScriptEvent::Unit::Ms,
                          static_cast<uint32_t>(after)};
    // All remaining words are kept, so the argument checks can reject words left over.
    std::vector<std::string> args;
    for (std::string word; in >> word;) args.push_back(word);
    if (command == "buttons") {
        int64_t word = 0;
        // This is the only number that may be written in hex.
        if (args.size() != 1 || !ParseNumber(args[0], &word, true) || word < 0 || word > 0xFFFFFFFFll) return "buttons needs one word";
        e->mask = static_cast<uint32_t>(word);
    } else if (command == "press" || command == "release") {
        e->kind = command == "press" ? InputScriptEvent::Kind::Press : InputScriptEvent::Kind::Release;
        if (args.empty()) return "no button named";
        // The names are OR-ed together, so "press a b" sets both bits. A single unknown name
        // rejects the whole line.
        for (const std::string& name : args) {
            const uint32_t mask = ButtonMaskByName(name);
            if (mask == 0) return "unknown button";
            e->mask |= mask;
        }
    } else if (command == "touch") {
        int64_t x = 0;
        int64_t y = 0;
        // Negative coordinates pass: only the int32 range is checked.
        if (args.size() != 2 || !ParseNumber(args[0], &x) || !ParseNumber(args[1], &y) || !FitsInt32(x) || !FitsInt32(y)) {
            return "touch needs x and y";
        }
        e->kind = InputScriptEvent::Kind::Touch;
        e->x = static_cast<int32_t>(x);
        e->y = static_cast<int32_t>(y);
    } else if (command == "lift") {
        if (!args.empty()) return "lift takes nothing";
        e->kind = InputScriptEvent::Kind::Lift;
    } else {
        return "unknown command";
    }
    return nullptr;
}

// Why e cannot follow the events before it, or null: a script counts in the
// unit of its first event, and forward.
const char* OutOfOrder(const InputScriptEvent& e, const std::vector<InputScriptEvent>& before) {
    // The first event kept sets the unit for the whole script.
    if (before.empty()) return nullptr;
    if (e.unit != before.front().unit) {
        return e.unit == InputScriptEvent::Unit::Frames ? "frame time in a millisecond script"
                                                         : "millisecond time in a frame script";
    }
    const InputScriptEvent& last = before.back();
    // Equal times are allowed. At an equal frame the offset must not shrink, so "120f+50" followed
    // by "120f" goes back.
    const bool back = e.time < last.time || (e.time == last.time && e.afterMs < last.afterMs);
    return back ? "time goes back" : nullptr;
}

}  // namespace

std::vector<InputScriptEvent> ParseInputScript(const std::string& text) {
    std::vector<InputScriptEvent> events;
    std::istringstream in(text);
    int32_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        line = line.substr(0, line.find('#'));
        InputScriptEvent e{};
        bool blank = false;
        const char* error = ParseScriptLine(line, &e, &blank);
        // Order is checked only for lines that parse, and only against events already kept, so a
        // dropped line never blocks the lines after it.
        if (error == nullptr && !blank) error = OutOfOrder(e, events);
        if (error != nullptr) {
            std::printf("input script: line %d: %s\n", number, error);
        } else if (!blank) {
            events.push_back(e);
        }
    }
    return events;
}

}  // namespace platform::pc
