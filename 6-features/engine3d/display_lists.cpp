/*
 * Keeps one process-wide stack of released list numbers. ReleaseDisplayList pushes onto it, and
 * AcquireDisplayList pops the newest until one the front end still has turns up. Otherwise it asks
 * the front end for one fresh number.
 */
#include "engine3d/display_lists.h"

#include <vector>

#include "softgl/display_list.h"
#include "softgl/soft_gl_state.h"

namespace {

std::vector<int32_t>& Recycled() {
    static std::vector<int32_t> numbers;
    return numbers;
}

}  // namespace

// Valid numbers run from 0 to count - 1 of the front end's list table, so negative numbers never
// count.
bool IsDisplayList(int32_t number) { return number >= 0 && number < gSoftGl.lists.count; }

int32_t AcquireDisplayList() {
    std::vector<int32_t>& recycled = Recycled();
    while (!recycled.empty()) {
        const int32_t number = recycled.back();
        recycled.pop_back();
        if (IsDisplayList(number)) return number;  // a front-end reset drops every list
    }
    return GlGenLists(1);
}

void ReleaseDisplayList(int32_t number) { Recycled().push_back(number); }

int32_t RecycledDisplayListCount() { return static_cast<int32_t>(Recycled().size()); }
