// Sessions in headless runs of the engine on its default clock, virtual
// time: this test program runs again as child processes that start the
// engine with the game's settings and then host, join or only draw.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "app/frame.h"
#include "gfx2d/commands_2d.h"
#include "net/net_commands.h"
#include "platform/clock.h"
#include "raw_peer.h"
#include "support/child_process.h"
#include "support/game_start.h"

namespace {

constexpr int kDrawnFrames = 30;

std::string Str(const DynString& text) { return text.CStr(); }

// A loopback port that nobody held a moment ago.
uint16_t FreePort() {
    uint16_t port = 0;
    close(nettest::ListenOnLoopback(port));
    return port;
}

// This program in the given role, headless on the default clock. A host
// child makes the file named by ready once its player exists; a member
// child waits for it.
ChildResult RunRole(HeadlessRun& run, const std::string& role, uint16_t port, const std::string& ready = "") {
    run.SetEnvironment("PRESS_TEST_NET_READY", ready);
    run.SetEnvironment("PRESS_CLOCK", std::nullopt);
    if (role.rfind("draw", 0) != 0) run.SetEnvironment("PRESS_CAPTURE_DIR", std::nullopt);
    run.SetEnvironment("PRESS_TEST_NET_ROLE", role);
    run.SetEnvironment("PRESS_TEST_NET_PORT", std::to_string(port));
    return run.Run(std::filesystem::read_symlink("/proc/self/exe").string(),
                   {"--gtest_filter=HeadlessSessionChild.DISABLED_Run", "--gtest_also_run_disabled_tests"}, 60.0);
}

// The lines the child did not print, one per line.
std::string Missing(const ChildResult& result, std::initializer_list<const char*> lines) {
    std::string missing;
    for (const char* line : lines) {
        if (result.output.find("\n" + std::string(line) + "\n") == std::string::npos) missing += std::string(line) + "\n";
    }
    return missing;
}

TEST(HeadlessSession, TwoProcessesHostJoinAndTalk) {
    const uint16_t port = FreePort();
    HeadlessRun hostRun;
    HeadlessRun memberRun;
    const std::string ready = (hostRun.Directory() / "hosting").string();
    std::future<ChildResult> host =
        std::async(std::launch::async, [&] { return RunRole(hostRun, "host", port, ready); });
    const ChildResult member = RunRole(memberRun, "member", port, ready);
    const ChildResult hosted = host.get();
    // Ids from 101 in the order of creation: the host's player, the
    // member's hidden requester (made by its join), the member's player.
    EXPECT_EQ(Missing(hosted, {"clock virtual", "hosting 1", "host player 101", "host read hello hal from 103",
                               "host count after the leave 1"}),
              "")
        << hosted.output;
    EXPECT_EQ(Missing(member, {"clock virtual", "joined 1", "member player 103", "member count 2", "name of 101 hal",
                               "member read hello ann from 101"}),
              "")
        << member.output;
    EXPECT_EQ(hosted.status, 0) << hosted.output;
    EXPECT_EQ(member.status, 0) << member.output;
}

// The frames show the frame clock; the session thread must not move it.
TEST(HeadlessSession, HostingLeavesTheFramesAlone) {
    HeadlessRun plainRun;
    HeadlessRun hostingRun;
    const ChildResult plain = RunRole(plainRun, "draw", 0);
    const ChildResult hosting = RunRole(hostingRun, "draw while hosting", FreePort());
    ASSERT_EQ(plain.status, 0) << plain.output;
    ASSERT_EQ(hosting.status, 0) << hosting.output;
    EXPECT_EQ(Missing(hosting, {"clock virtual", "host player 101"}), "") << hosting.output;
    const std::vector<uint64_t> numbers = plainRun.FrameNumbers();
    ASSERT_GE(numbers.size(), static_cast<size_t>(kDrawnFrames));
    ASSERT_EQ(hostingRun.FrameNumbers(), numbers);
    std::vector<uint16_t> previous;
    for (size_t i = 0; i < numbers.size(); ++i) {
        const std::vector<uint16_t> frame = plainRun.Frame(numbers[i]);
        ASSERT_FALSE(frame.empty()) << numbers[i];
        EXPECT_TRUE(hostingRun.Frame(numbers[i]) == frame) << "frame " << numbers[i] << " differs";
        if (i >= numbers.size() - kDrawnFrames) {
            EXPECT_FALSE(frame == previous) << "frame " << numbers[i] << " shows the time of the one before";
        }
        previous = frame;
    }
}

// ---- the child ----

// Polls until done() or ten seconds of real time have passed; the frames go
// on meanwhile, as in a game.
bool PresentUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        CmdPresentFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Host(const DynString& port, const char* ready) {
    std::printf("hosting %g\n", CmdNetHost(port));
    std::printf("host player %s\n", CmdNetCreatePlayer(DynString("hal")).CStr());
    if (std::FILE* file = std::fopen(ready, "w")) std::fclose(file);
    std::string text;
    PresentUntil([&] { return !(text = Str(CmdNetReadMessage(DynString("101")))).empty(); });
    const std::string sender = Str(CmdNetLastSender());
    std::printf("host read %s from %s\n", text.c_str(), sender.c_str());
    CmdNetSendMessage(DynString("101"), DynString(sender.c_str()), DynString("hello ann"));
    double count = 0;
    PresentUntil([&] { return (count = CmdNetPlayerCount()) == 1.0; });
    std::printf("host count after the leave %g\n", count);
}

void Join(const DynString& port, const char* ready) {
    PresentUntil([&] { return std::filesystem::exists(ready); });
    double joined = 0;
    PresentUntil([&] { return (joined = CmdNetJoin(DynString(""), port)) == 1.0; });
    std::printf("joined %g\n", joined);
    const DynString me = CmdNetCreatePlayer(DynString("ann"));
    std::printf("member player %s\n", me.CStr());
    std::printf("member count %g\n", CmdNetPlayerCount());
    std::printf("name of 101 %s\n", CmdNetPlayerName(DynString("101")).CStr());
    CmdNetSendMessage(me, DynString("101"), DynString("hello hal"));
    std::string text;
    PresentUntil([&] { return !(text = Str(CmdNetReadMessage(me))).empty(); });
    std::printf("member read %s from %s\n", text.c_str(), CmdNetLastSender().CStr());
    CmdNetSendLeave(me);
}

// The elapsed time on the frame clock, printed on every frame.
void Draw() {
    for (int i = 0; i < kDrawnFrames; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", CmdElapsedMs());
        CmdPrintText(DynString(text), 8, 8);
        CmdPresentFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // real time, for the session thread's rounds
    }
}

// Run only by the tests above, in a process of its own.
TEST(HeadlessSessionChild, DISABLED_Run) {
    const char* role = std::getenv("PRESS_TEST_NET_ROLE");
    if (role == nullptr) GTEST_SKIP() << "run by the HeadlessSession tests";
    const char* portText = std::getenv("PRESS_TEST_NET_PORT");
    const DynString port(portText != nullptr ? portText : "");
    StartEngineAsTheGame();
    std::printf("\nclock %s\n", platform::IsVirtualClock() ? "virtual" : "real");
    const std::string r = role;
    const char* ready = std::getenv("PRESS_TEST_NET_READY");
    if (r == "host") Host(port, ready);
    if (r == "member") Join(port, ready);
    if (r == "draw while hosting") {
        std::printf("hosting %g\n", CmdNetHost(port));
        std::printf("host player %s\n", CmdNetCreatePlayer(DynString("hal")).CStr());
    }
    if (r.rfind("draw", 0) == 0) Draw();
    std::fflush(stdout);
}

}  // namespace
