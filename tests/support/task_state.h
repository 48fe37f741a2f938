// The scheduler's state of a task, as /proc shows it.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <string>

// The state letter of a task, a thread of this process or of another ('R'
// running, 'S' asleep in a call that waits, 'Z' ended and not collected,
// ...), or 0 when there is no such task.
inline char TaskState(pid_t task) {
    std::ifstream stat("/proc/self/task/" + std::to_string(task) + "/stat");
    // Another process's thread; or Linux 2.4, which has no task folders:
    // each thread is a task of its own there.
    if (!stat) stat.open("/proc/" + std::to_string(task) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');  // past the name, which may hold anything
    return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '\0';
}
