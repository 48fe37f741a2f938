// Settings from the environment (the command line belongs to the game), read
// and reported one way: a value that cannot be used is ignored with the line
//
//     NAME=value ignored: expected <what would do>
//
// on standard output, and the default applies. An empty value counts as
// unset.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace platform {

// The variable's text; null when it is unset or empty.
const char* EnvironmentSetting(const char* name);

// The report of an ignored value.
void ReportIgnoredSetting(const char* name, const char* value, const char* expected);

// A decimal whole number from lo to hi; nullopt when unset or ignored.
std::optional<uint32_t> NumberSetting(const char* name, uint32_t lo, uint32_t hi);

// The index of the value among choices; nullopt when unset or ignored.
std::optional<uint32_t> ChoiceSetting(const char* name, std::initializer_list<const char*> choices);

}  // namespace platform
