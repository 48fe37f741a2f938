// The input is an input script; the events must come out in one unit, in
// time order.
#include "platform/pc/input_script.h"

#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietStdout();
    const auto events = platform::pc::ParseInputScript(std::string(reinterpret_cast<const char*>(data), size));
    for (size_t i = 1; i < events.size(); ++i) {
        if (events[i].unit != events[0].unit || events[i].time < events[i - 1].time) abort();
    }
    return 0;
}
