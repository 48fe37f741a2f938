/*
 * Reads settings from the environment and checks them. Unusable values are reported through
 * ReportIgnoredSetting and come back as nullopt, so callers keep their default. Both typed readers
 * start from EnvironmentSetting, which already treats an empty value as unset.
 */
#include "platform/environment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

const char* EnvironmentSetting(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? text : nullptr;
}

void ReportIgnoredSetting(const char* name, const char* value, const char* expected) {
    std::printf("%s=%s ignored: expected %s\n", name, value, expected);
}

std::optional<uint32_t> NumberSetting(const char* name, uint32_t lo, uint32_t hi) {
    const char* text = EnvironmentSetting(name);
    if (text == nullptr) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // strtoull alone accepts leading spaces and a sign ("-1" wraps to the largest value). So the
    // first character must be a digit and parsing must reach the end: "12x" and " 5" are refused.
    const bool digitsOnly = *text >= '0' && *text <= '9' && *end == '\0';
    if (!digitsOnly || errno != 0 || value < lo || value > hi) {
        const std::string expected = "a number from " + std::to_string(lo) + " to " + std::to_string(hi);
        ReportIgnoredSetting(name, text, expected.c_str());
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::optional<uint32_t> ChoiceSetting(const char* name, std::initializer_list<const char*> choices) {
    const char* text = EnvironmentSetting(name);
    if (text == nullptr) return std::nullopt;
    std::string expected;
    uint32_t index = 0;
    for (const char* choice : choices) {
        if (std::strcmp(text, choice) == 0) return index;
        // Builds the report's list as the loop goes: choices a, b, c give "a, b or c".
        expected += (index == 0 ? "" : index + 1 == choices.size() ? " or " : ", ");
        expected += choice;
        ++index;
    }
    ReportIgnoredSetting(name, text, expected.c_str());
    return std::nullopt;
}

}  // namespace platform
