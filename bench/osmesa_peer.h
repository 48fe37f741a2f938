// Runs a measurement inside Mesa's software GL (OSMesa, RGB565 with a 16-bit
// depth buffer) in a child process, because OSMesa picks its driver once per
// process from GALLIUM_DRIVER: "softpipe", or "llvmpipe" held to one thread
// (LP_NUM_THREADS=0). The measurement runs with the context current and
// returns one number, which comes back through a pipe; negative when Mesa
// could not run. TurnTakingChild keeps such a child for timing in rounds.
#pragma once

#if PRESS_HAVE_OSMESA

#include <GL/gl.h>
#include <GL/osmesa.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "cpu_clock.h"

namespace osmesapeer {

// In a child process: a context of the driver on `buffer`, made current.
inline bool MakeContextCurrent(const char* driver, int width, int height, std::vector<uint16_t>& buffer) {
    setenv("GALLIUM_DRIVER", driver, 1);
    setenv("LP_NUM_THREADS", "0", 1);
    buffer.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGB_565, 16, 0, 0, nullptr);
    return context && OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_SHORT_5_6_5, width, height);
}

inline double MeasureInChild(const char* driver, int width, int height, const std::function<double()>& measure) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (child == 0) {
        close(fds[0]);
        double result = -1;
        std::vector<uint16_t> buffer;
        if (MakeContextCurrent(driver, width, height, buffer)) result = measure();
        if (write(fds[1], &result, sizeof result) != sizeof result) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double result = -1;
    if (read(fds[0], &result, sizeof result) != sizeof result) result = -1;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return result;
}

// A Mesa context in a child process that times a frame on request, so that
// our side and Mesa's can take turns in short rounds over one run. While it
// lives the caller and the child keep to the CPU the caller was on: on a
// shared machine a burst of load, or a slower CPU, then falls on both sides
// of a round alike.
class TurnTakingChild {
public:
    // `setup` runs once in the child with the context current, then `frame`
    // twice to warm up; Rate times `frame` from then on.
    TurnTakingChild(const char* driver, int width, int height, std::function<void()> setup,
                    std::function<void()> frame) {
        pinned_ = sched_getaffinity(0, sizeof callerCpus_, &callerCpus_) == 0;
        if (pinned_) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
        }
        int requests[2], answers[2];
        if (pipe(requests) != 0) return;
        if (pipe(answers) != 0) {
            close(requests[0]);
            close(requests[1]);
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            close(requests[1]);
            close(answers[0]);
            Serve(driver, width, height, setup, frame, requests[0], answers[1]);
            _exit(0);
        }
        close(requests[0]);
        close(answers[1]);
        if (child_ < 0) {
            close(requests[1]);
            close(answers[0]);
            return;
        }
        requests_ = requests[1];
        answers_ = answers[0];
    }
    TurnTakingChild(const TurnTakingChild&) = delete;
    TurnTakingChild& operator=(const TurnTakingChild&) = delete;
    ~TurnTakingChild() {
        if (child_ > 0) {
            close(requests_);  // the child reads the end of the requests and leaves
            close(answers_);
            int status = 0;
            waitpid(child_, &status, 0);
        }
        if (pinned_) sched_setaffinity(0, sizeof callerCpus_, &callerCpus_);
    }

    // Frames per second of the child's drawing thread's CPU time, over at
    // least `seconds` of it; negative when Mesa could not run. (One-thread
    // llvmpipe draws in that thread; should Mesa use helper threads, this
    // flatters Mesa.)
    double Rate(double seconds) {
        double result = -1;
        if (child_ <= 0 || write(requests_, &seconds, sizeof seconds) != sizeof seconds) return -1;
        if (read(answers_, &result, sizeof result) != sizeof result) return -1;
        return result;
    }

private:
    static void Serve(const char* driver, int width, int height, const std::function<void()>& setup,
                      const std::function<void()>& frame, int requests, int answers) {
        std::vector<uint16_t> buffer;
        const bool ready = MakeContextCurrent(driver, width, height, buffer);
        if (ready) {
            setup();
            frame();
            frame();
        }
        double seconds = 0;
        while (read(requests, &seconds, sizeof seconds) == sizeof seconds) {
            const double rate = ready ? CallsPerCpuSecond(frame, seconds) : -1;
            if (write(answers, &rate, sizeof rate) != sizeof rate) return;
        }
    }

    cpu_set_t callerCpus_{};
    bool pinned_ = false;
    pid_t child_ = -1;
    int requests_ = -1;
    int answers_ = -1;
};

// Nine rounds of 0.1 s in which `ours` (in this process) and the child's
// frame take turns on one CPU: the medians of each side's calls per CPU
// second and of ours over the child's in the same round. False when Mesa
// could not run.
struct TurnFigures {
    double ours = 0, theirs = 0, ratio = 0;
};
template <typename Frame>
bool TakeTurns(Frame&& ours, TurnTakingChild& child, TurnFigures& figures) {
    constexpr int kRounds = 9;
    constexpr double kRoundSeconds = 0.1;
    std::vector<double> ourRates, theirRates, ratios;
    for (int round = 0; round < kRounds; ++round) {
        const double ourRate = CallsPerCpuSecond(ours, kRoundSeconds);
        const double rate = child.Rate(kRoundSeconds);
        if (rate <= 0) return false;
        ourRates.push_back(ourRate);
        theirRates.push_back(rate);
        ratios.push_back(ourRate / rate);
    }
    figures = {Median(ourRates), Median(theirRates), Median(ratios)};
    return true;
}

}  // namespace osmesapeer

#endif
