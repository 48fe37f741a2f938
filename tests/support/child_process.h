// Runs a built program as a child process, the way a user or a script would,
// and looks at what it left: its exit status, everything it printed, and the
// frames it captured. What the child's emulated machine refused fails the
// test (machine_refusals.h).
//
//     HeadlessRun run;                        // headless, virtual time, capture on
//     run.SetInputScript("0 press exit\n");   // optional
//     const ChildResult r = run.Run(PRESSORAMA_PATH);
//     EXPECT_EQ(r.status, 0);
//     std::vector<uint16_t> frame = run.Frame(run.FrameNumbers().back());
//
// The program's path comes from CMake (PRESSORAMA_PATH in the game tests).
#pragma once

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "machine_refusals.h"

extern char** environ;

struct ChildResult {
    int status = -1;        // exit status; -1 when killed by a signal or the time ran out
    bool timedOut = false;  // killed after the time given
    std::string output;     // standard output and standard error, interleaved as written
    double cpuSeconds = 0;  // processor time the child used (user and system)
    pid_t pid = -1;         // the child's process id
    int waitStatus = 0;     // as wait4 gave it (WIFSIGNALED, WTERMSIG, ...)
};

using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;  // nullopt: unset

// Runs program with args (argument 0 is the program itself) in this
// process's environment changed as given, and waits at most timeoutSeconds.
inline ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                            const EnvironmentChanges& changes, double timeoutSeconds = 60.0) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq != nullptr) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            env[name] = *value;
        } else {
            env.erase(name);
        }
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = {program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argText) argv.push_back(s.data());
    argv.push_back(nullptr);

    ChildResult result;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        result.output = "cannot start " + program + ": " + std::strerror(spawned);
        return result;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000));
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;  // end of output: the child has gone (or closed it)
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!result.timedOut && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.pid = pid;
    result.waitStatus = status;
    // What its emulated machine refused fails the test, as this process's does.
    NoteChildRefusals(program, result.output);
    return result;
}

// An 8-bit RGB colour as the screen shows it: each channel cut to RGB565.
constexpr uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// A width x height RGB565 frame read back from a captured PNG; empty when the
// file does not read.
inline std::vector<uint16_t> ReadRgb565Png(const std::filesystem::path& path, uint32_t& width, uint32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    width = image.width;
    height = image.height;
    std::vector<uint16_t> pixels(rgb.size() / 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = Rgb565(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
    }
    return pixels;
}

// A frame captured raw (320 x 240 RGB565, two bytes a pixel, low byte
// first); empty when the file is missing or not that size.
inline std::vector<uint16_t> ReadRgb565Raw(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(320 * 240 * 2 + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.gcount() != 320 * 240 * 2) return {};
    std::vector<uint16_t> pixels(320 * 240);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(bytes[i * 2] | bytes[i * 2 + 1] << 8);
    return pixels;
}

// One headless run on virtual time in a scratch folder of its own: frames
// are captured there (raw: encoding PNGs would take nearly all of a run's
// time), an input script can be given, and the folder goes away with the
// object.
class HeadlessRun {
public:
    HeadlessRun() {
        dir_ = std::filesystem::temp_directory_path() /
               ("press-run-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        env_ = {{"PRESS_DISPLAY", "headless"},
                {"PRESS_CLOCK", "virtual"},
                {"PRESS_CAPTURE_DIR", (dir_ / "frames").string()},
                {"PRESS_CAPTURE_EVERY", std::nullopt},
                {"PRESS_CAPTURE_FORMAT", "raw"},
                {"PRESS_INPUT_SCRIPT", std::nullopt},
                {"SDL_AUDIODRIVER", "dummy"}};
    }
    ~HeadlessRun() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;

    // Replays text as the input script (docs/input.md).
    void SetInputScript(const std::string& text) {
        const std::filesystem::path path = dir_ / "input.txt";
        std::ofstream(path, std::ios::binary) << text;
        env_["PRESS_INPUT_SCRIPT"] = path.string();
    }
    // Further environment changes (PRESS_SEED, ...).
    void SetEnvironment(const std::string& name, std::optional<std::string> value) { env_[name] = std::move(value); }

    ChildResult Run(const std::string& program, const std::vector<std::string>& args = {},
                    double timeoutSeconds = 60.0) {
        return RunChild(program, args, env_, timeoutSeconds);
    }

    // The numbers of the frames captured, ascending.
    std::vector<uint64_t> FrameNumbers() const {
        std::vector<uint64_t> numbers;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "frames", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("frame-", 0) == 0) numbers.push_back(std::strtoull(name.c_str() + 6, nullptr, 10));
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }
    // Frame n as 320 x 240 RGB565 pixels, row by row; empty when missing.
    std::vector<uint16_t> Frame(uint64_t n) const {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06llu.raw", static_cast<unsigned long long>(n));
        return ReadRgb565Raw(dir_ / "frames" / name);
    }
    const std::filesystem::path& Directory() const { return dir_; }

    // A copy of program in this run's folder with every file and folder of
    // assetsDir beside it except those named in leaveOut: the program finds
    // its assets next to itself, so this is how a run meets a missing one.
    std::string StageProgram(const std::string& program, const std::filesystem::path& assetsDir,
                             const std::vector<std::string>& leaveOut = {}) {
        namespace fs = std::filesystem;
        const fs::path staged = dir_ / "program";
        fs::create_directories(staged);
        for (const auto& entry : fs::directory_iterator(assetsDir)) {
            const std::string name = entry.path().filename().string();
            if (std::find(leaveOut.begin(), leaveOut.end(), name) != leaveOut.end()) continue;
            fs::copy(entry.path(), staged / name, fs::copy_options::recursive);
        }
        const fs::path copy = staged / fs::path(program).filename();
        fs::copy_file(program, copy);
        return copy.string();
    }

private:
    static inline int counter_ = 0;
    std::filesystem::path dir_;
    EnvironmentChanges env_;
};
