// The scheduler's state of a task, as /proc shows it.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A file of a task's folder in /proc: a thread of this process or of
// another, or on Linux 2.4, which has no task folders, any task (each
// thread is a task of its own there).
inline std::string TaskFile(pid_t task, const std::string& name) {
    std::ifstream in("/proc/self/task/" + std::to_string(task) + "/" + name);
    if (!in) in.open("/proc/" + std::to_string(task) + "/" + name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The state letter of a task ('R' running, 'S' asleep in a call that waits,
// 'Z' ended and not collected, ...), or 0 when there is no such task.
inline char TaskState(pid_t task) {
    const std::string text = TaskFile(task, "stat");
    const size_t end = text.rfind(')');  // past the name, which may hold anything
    return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '\0';
}

// A line of a task's status file ("Uid", "Groups", ...), as status (the
// file's text, read at once) has it, without its name and with its fields
// separated by single spaces; empty when there is none.
inline std::string StatusField(const std::string& status, const std::string& field) {
    const std::string text = "\n" + status;
    const size_t at = text.find("\n" + field + ":");
    if (at == std::string::npos) return "";
    std::string value;
    for (size_t i = at + field.size() + 2; i < text.size() && text[i] != '\n'; ++i) {
        const bool blank = text[i] == ' ' || text[i] == '\t';
        if (!blank) value += text[i];
        else if (!value.empty() && value.back() != ' ') value += ' ';
    }
    if (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

// A line of a task's status file, read now.
inline std::string TaskStatus(pid_t task, const std::string& field) {
    return StatusField(TaskFile(task, "status"), field);
}

// The tasks of process pid: its threads, and on Linux 2.4, where each
// thread is a task listed in /proc beside the processes, every task of its
// thread group (the C library's own too).
inline std::vector<pid_t> TasksOfProcess(pid_t pid) {
    std::vector<pid_t> tasks;
    const std::string own = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(own.c_str());
    const bool taskFolders = dir != nullptr;
    if (!taskFolders) dir = opendir("/proc");
    if (dir == nullptr) return tasks;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0') continue;
        if (taskFolders || TaskStatus(static_cast<pid_t>(id), "Tgid") == std::to_string(pid)) {
            tasks.push_back(static_cast<pid_t>(id));
        }
    }
    closedir(dir);
    std::sort(tasks.begin(), tasks.end());
    return tasks;
}
