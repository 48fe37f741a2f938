/*
 * Drains this process's refusals and the children's into one list, leaving both empty for the next
 * test.
 */
#include "support/machine_refusals.h"

std::vector<std::string> TakeMachineRefusals() {
    std::vector<std::string> taken = platform::pc::TakeRefusals();
    std::vector<std::string>& children = ChildRefusals();
    taken.insert(taken.end(), children.begin(), children.end());
    children.clear();
    return taken;
}
