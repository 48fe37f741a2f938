// Test double for the process seam (platform/process.h): program end is
// observed instead of ending the test process.
//
// While a ProcessFake lives, every process operation is recorded in `log`,
// every exec fails (unless its file is `replacedBy`, which throws
// ProcessReplaced as if the process had been replaced), and the final exit
// throws ProgramExited. RuntimeErrorOf runs code that should end the program
// and returns the error number it recorded:
//
//     EXPECT_EQ(RuntimeErrorOf([&] { a.ElementAt(5); }), 9.0);
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "runtime/errors.h"

struct ProgramExited {
    int32_t status;
};
struct ProcessReplaced {
    std::string file;
};

class ProcessFake : public platform::ProcessOps {
public:
    ProcessFake() : previous_(platform::SetProcessOps(this)) {}
    ~ProcessFake() override { platform::SetProcessOps(previous_); }
    ProcessFake(const ProcessFake&) = delete;
    ProcessFake& operator=(const ProcessFake&) = delete;

    // What the fake process looks like.
    int32_t pid = 4321;
    std::optional<std::string> exeLink = std::string("/opt/press/pressorama");
    std::optional<std::string> underscore;  // the "_" variable
    std::optional<std::string> resolved;    // what realpath gives for it
    bool chdirSucceeds = true;
    int32_t shellStatus = 0;
    std::string replacedBy;  // exec of this file "succeeds"
    std::function<void()> whileShellRuns;  // looks at the engine as a command runs

    std::vector<std::string> log;

    int32_t GetPid() override { return pid; }
    int32_t ReadLink(const char* path, char* buffer, uint32_t size) override {
        log.push_back(std::string("readlink ") + path);
        if (!exeLink) return -1;
        const uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(exeLink->size()));
        exeLink->copy(buffer, n);
        return static_cast<int32_t>(n);
    }
    const char* GetEnv(const char* name) override {
        return std::string(name) == "_" && underscore ? underscore->c_str() : nullptr;
    }
    bool RealPath(const char*, std::string& out) override {
        if (!resolved) return false;
        out = *resolved;
        return true;
    }
    bool ChangeDirectory(const char* path) override {
        log.push_back(std::string("chdir ") + path);
        return chdirSucceeds;
    }
    int32_t RunShell(const char* command) override {
        log.push_back(std::string("shell ") + command);
        if (whileShellRuns) whileShellRuns();
        return shellStatus;
    }
    void Sync() override { log.push_back("sync"); }
    void Exec(const char* file, const char* argv0) override {
        log.push_back(std::string("exec ") + file + " " + argv0);
        if (!replacedBy.empty() && replacedBy == file) throw ProcessReplaced{file};
    }
    [[noreturn]] void Exit(int32_t status) override {
        log.push_back("exit " + std::to_string(status));
        throw ProgramExited{status};
    }

private:
    platform::ProcessOps* previous_;
};

// Runs f with standard output captured; returns what was printed.
template <typename F>
std::string Printed(F&& f) {
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// Runs f with a ProcessFake in place and standard output captured; the error
// number recorded when f ended the program, nullopt when it did not.
template <typename F>
std::optional<double> RuntimeErrorOf(F&& f) {
    struct QuietStdout {
        QuietStdout() { testing::internal::CaptureStdout(); }
        ~QuietStdout() { testing::internal::GetCapturedStdout(); }
    };
    ProcessFake fake;
    QuietStdout quiet;
    gErrorRecord.errorNumber = -1.0;
    try {
        std::forward<F>(f)();
    } catch (const ProgramExited&) {
        return gErrorRecord.errorNumber;
    }
    return std::nullopt;
}
