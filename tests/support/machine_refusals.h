// What the emulated machine refused (platform/pc/emulator.h: a blit or a
// shown frame outside the upper memory, which the handheld would have
// carried out on the kernel's memory) fails the test during which it
// happened: in the test's own process, or in a child that RunChild ran
// (child_process.h), whose output says so. A test that provokes refusals on
// purpose takes them, and holds them to what it expects:
//
//     gDisplay.BlitCopy(0x1000000, ...);  // below the upper memory
//     EXPECT_THAT(TakeMachineRefusals(), ElementsAre(HasSubstr("the source leaves")));
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/emulator.h"

// Every refusal since the last take, in order, and forgets them: this
// process's, then the children's, each with the child's program named.
std::vector<std::string> TakeMachineRefusals();

// The children's refusals since the last take. (Here, not in the support
// library, for the benchmarks that run children without it.)
inline std::vector<std::string>& ChildRefusals() {
    static std::vector<std::string> refusals;
    return refusals;
}

// Keeps the refusals a child printed (RunChild calls this with its output).
inline void NoteChildRefusals(const std::string& program, const std::string& output) {
    const std::string prefix = platform::pc::kRefusalPrefix;
    const std::string name = std::filesystem::path(program).filename().string();
    for (size_t at = output.find(prefix); at != std::string::npos; at = output.find(prefix, at + 1)) {
        if (at != 0 && output[at - 1] != '\n') continue;  // only at the start of a line
        const size_t begin = at + prefix.size();
        const size_t end = output.find('\n', begin);
        ChildRefusals().push_back(output.substr(begin, end == std::string::npos ? end : end - begin) +
                                  " (in the child " + name + ")");
    }
}
