/*
 * Tests the HTTP download routine against a scripted one-connection loopback server and a spawned
 * Python http.server, checking the stored body, the exact request sent, and that failures leave
 * the old target and no extra file. ScriptedServer runs a thread that accepts one connection,
 * reads the request up to its blank line, sends its parts with pauses, then ends the connection in
 * one of four ways. HttpDownloadTest enters a scratch directory holding target.bin with "old"
 * before each test, so the checks compare against that file and the directory listing. Further
 * tests check that unsafe request fields are refused before connecting and that HawkNL session
 * settings survive a download.
 */
#include "net/http_download.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/files_test_util.h"
#include "net/hawknl.h"
#include "raw_peer.h"
#include "support/engine_state.h"

namespace {

using nettest::RawPeer;

// A one-connection HTTP server on 127.0.0.1 that plays a script: it reads the
// request, sends the parts (pausing between them so that they arrive as
// separate reads), then ends the connection as told.
class ScriptedServer {
public:
    // kClose closes normally, kReset resets the connection, kHold keeps it open and silent until
    // destruction, and kTrickle sends one 'x' every 5 ms until a send fails or the server is
    // destroyed.
    enum class End { kClose, kReset, kHold, kTrickle };

    // ListenOnLoopback fills port_ before the thread starts, so Port() is usable as soon as the
    // constructor returns.
    ScriptedServer(std::vector<std::string> parts, End end) : parts_(std::move(parts)), end_(end) {
        listener_ = nettest::ListenOnLoopback(port_, 4);
        thread_ = std::thread([this] { Serve(); });
    }
    // Setting stop_ before the join ends the accept poll and the kHold and kTrickle loops; the
    // listener is closed only after the thread no longer uses it.
    ~ScriptedServer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }

    uint16_t Port() const { return port_; }
    // The request as received; valid once the download has returned.
    std::string Request() const { return request_; }

private:
    void Serve() {
        pollfd p{listener_, POLLIN, 0};
        // The 5 ms poll timeout lets stop_ be checked between waits, so a server that never gets a
        // connection still returns and can be joined.
        while (!stop_ && poll(&p, 1, 5) == 0) {
        }
        if (stop_) return;
        RawPeer peer(accept(listener_, nullptr, nullptr));
        // One byte at a time, so nothing past the blank line is consumed; if the peer closes
        // first, Serve returns with the partial request and sends nothing.
        while (request_.find("\r\n\r\n") == std::string::npos) {
            const std::vector<uint8_t> byte = peer.Receive(1);
            if (byte.empty()) return;
            request_.push_back(static_cast<char>(byte[0]));
        }
        for (size_t i = 0; i < parts_.size(); ++i) {
            // The 20 ms pause makes each part arrive as a separate read, which is how the cases
            // split the header or the blank line between reads.
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // A failed send ends the script, so the chosen end action is not carried out.
            if (!peer.Send(std::vector<uint8_t>(parts_[i].begin(), parts_[i].end()))) return;
        }
        switch (end_) {
            case End::kClose: peer.Close(); break;
            case End::kReset: peer.Reset(); break;
            case End::kHold:
                while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                break;
            case End::kTrickle:
                while (!stop_ && peer.Send({'x'})) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                break;
        }
    }

    std::vector<std::string> parts_;
    End end_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    // Atomic because the test thread writes it and the server thread reads it.
    std::atomic<bool> stop_{false};
    std::string request_;
};

class HttpDownloadTest : public EngineTest {
protected:
    // Each test starts in a fresh scratch directory whose target holds "old", so a failure can be
    // seen as the file being unchanged.
    void SetUp() override {
        EngineTest::SetUp();
        dir_.Enter();
        filestest::WriteFile("target.bin", filestest::BytesOf("old"));
    }
    static std::string Target() {
        const filestest::Bytes bytes = filestest::ReadFile("target.bin");
        return std::string(bytes.begin(), bytes.end());
    }
    // Only the target is left in the directory: no fresh file stays behind.
    void ExpectOnlyTarget() { EXPECT_EQ(dir_.List(), std::vector<std::string>{"target.bin"}); }

    filestest::ScratchDir dir_;
};

TEST_F(HttpDownloadTest, BodyBehindTheHeaderIsStored) {
    struct Case {
        const char* what;
        std::vector<std::string> parts;
        const char* body;
    };
    // The fourth case's body itself contains CR LF CR LF, so only the first blank line may end the
    // header; the 204 case must store an empty file and still return 1.
    const Case cases[] = {
        {"CR LF header", {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhello"}, "hello"},
        {"LF header", {"HTTP/1.0 200 OK\nContent-Type: text/plain\n\nhello"}, "hello"},
        {"blank line split between reads", {"HTTP/1.0 200 OK\r\nServer: x\r\n\r", "\nhel", "lo"}, "hello"},
        {"header split before the blank line", {"HTTP/1.1 201 Created\r\n", "\r\nhello\r\n\r\n"}, "hello\r\n\r\n"},
        {"all header", {"HTTP/1.0 204 No Content\r\nServer: x\r\n\r\n"}, ""},
    };
    // A new server per case, since each serves only one connection.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.parts, ScriptedServer::End::kClose);
        EXPECT_EQ(HttpDownload(nullptr, "127.0.0.1", "/a/b.txt", server.Port(), "target.bin"), 1);
        EXPECT_EQ(Target(), c.body);
        // The request is compared byte for byte, including HTTP/1.0 and Host with no space after
        // the colon.
        EXPECT_EQ(server.Request(),
                  "GET /a/b.txt HTTP/1.0\r\nHost:127.0.0.1\r\nAccept: */*\r\nUser-Agent: Tandrel game\r\n\r\n");
        ExpectOnlyTarget();
    }
}

TEST_F(HttpDownloadTest, LargeBodyIsStoredByteForByte) {
    // A 1 MiB body of bytes taken from the top 8 bits of a linear congruential sequence seeded
    // with 99, so it is binary and reproducible; the first 1000 bytes share a read with the header
    // and the rest come in a second part.
    std::string body(1 << 20, '\0');
    uint32_t state = 99;
    for (char& c : body) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    ScriptedServer server({"HTTP/1.0 200 OK\r\n\r\n" + body.substr(0, 1000), body.substr(1000)},
                          ScriptedServer::End::kClose);
    const double port = server.Port() + 0.75;  // cut toward zero
    EXPECT_EQ(CmdHttpGet(DynString("127.0.0.1"), DynString("/big"), port, DynString("target.bin")), 1.0);
    EXPECT_TRUE(Target() == body);
}

TEST_F(HttpDownloadTest, FailuresKeepTheOldFile) {
    struct Case {
        const char* what;
        std::vector<std::string> parts;
        ScriptedServer::End end;
    };
    // The hold and trickle cases end only through the limits passed below, and every case must
    // return 0 within two seconds.
    const Case cases[] = {
        {"not found", {"HTTP/1.0 404 Not Found\r\n\r\n<html>gone</html>"}, ScriptedServer::End::kClose},
        {"no status line", {"hello"}, ScriptedServer::End::kClose},
        {"cut mid-body", {"HTTP/1.0 200 OK\r\n\r\npart of the bo"}, ScriptedServer::End::kReset},
        {"closed inside the header", {"HTTP/1.0 200 OK\r\nServer: x\r\n"}, ScriptedServer::End::kClose},
        {"server goes quiet", {"HTTP/1.0 200 OK\r\n\r\nsome"}, ScriptedServer::End::kHold},
        {"server trickles forever", {"HTTP/1.0 200 OK\r\n\r\n"}, ScriptedServer::End::kTrickle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.parts, c.end);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(HttpDownload(nullptr, "127.0.0.1", "/x", server.Port(), "target.bin", HttpLimits{100, 300}), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(Target(), "old");
        ExpectOnlyTarget();
    }
}

// Four refused requests: CR LF and a fake header in the path, a newline in the host, a
// 4097-character path, and a NUL inside the path.
TEST_F(HttpDownloadTest, UnsafeRequestsAreRefusedBeforeAnythingIsSent) {
    ScriptedServer server({"HTTP/1.0 200 OK\r\n\r\nforged"}, ScriptedServer::End::kClose);
    const std::string longPath = "/" + std::string(4096, 'p');
    EXPECT_EQ(HttpDownload(nullptr, "127.0.0.1", "/a HTTP/1.0\r\nX-Evil: 1\r\n\r\n", server.Port(), "target.bin"), 0);
    EXPECT_EQ(HttpDownload(nullptr, "127.0.0.1\nX: y", "/a", server.Port(), "target.bin"), 0);
    EXPECT_EQ(HttpDownload(nullptr, "127.0.0.1", longPath.c_str(), server.Port(), "target.bin"), 0);
    // Built as "/ab" and then the 'a' at index 1 becomes NUL, giving a three-character path with
    // an embedded zero.
    DynString withNul("/a");
    withNul.AppendCString("b");
    withNul.SetCharAt(1, 0);
    EXPECT_EQ(CmdHttpGet(DynString("127.0.0.1"), withNul, server.Port(), DynString("target.bin")), 0.0);
    // The server answers the first connection it accepts, and accepts in
    // the order of connecting: a witness that gets the answer came first.
    RawPeer witness = RawPeer::Connect(server.Port());
    const std::string request = "GET /witness HTTP/1.0\r\n\r\n";
    ASSERT_TRUE(witness.Send(std::vector<uint8_t>(request.begin(), request.end())));
    const std::vector<uint8_t> answer = witness.Receive(8);
    EXPECT_EQ(std::string(answer.begin(), answer.end()), "HTTP/1.0");
    EXPECT_EQ(server.Request(), request);
    EXPECT_EQ(Target(), "old");
}

TEST_F(HttpDownloadTest, UnwritableTargetGivesZero) {
    ScriptedServer server({"HTTP/1.0 200 OK\r\n\r\nhello"}, ScriptedServer::End::kClose);
    // Stdout is captured because the failure is reported by a printed message.
    testing::internal::CaptureStdout();
    EXPECT_EQ(HttpDownload(nullptr, "127.0.0.1", "/a", server.Port(), "no-such-dir/target.bin"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.ends_with("can't write to file: no-such-dir/target.bin\n")) << out;
}

TEST_F(HttpDownloadTest, SessionSocketsAndSwitchesStayAsTheyWere) {
    // A HawkNL listener is opened on loopback as a session would be, to show the download does not
    // change its settings.
    ASSERT_TRUE(nlInit());
    NLaddress loopback;
    ASSERT_TRUE(nlGetAddrFromName("127.0.0.1", &loopback));
    ASSERT_TRUE(nlSetLocalAddr(&loopback));
    const NLsocket listener = nlOpen(0, NL_RELIABLE_PACKETS);
    ASSERT_TRUE(nlListen(listener));
    {
        ScriptedServer server({"HTTP/1.0 200 OK\r\n\r\nhello"}, ScriptedServer::End::kClose);
        EXPECT_EQ(HttpDownload(nullptr, "127.0.0.1", "/a", server.Port(), "target.bin"), 1);
    }
    EXPECT_FALSE(nlGetBoolean(NL_BLOCKING_IO));
    EXPECT_FALSE(nlGetBoolean(NL_SOCKET_STATS));
    // No connection is pending, so a non-blocking accept must return NL_INVALID at once with
    // NL_NO_PENDING instead of waiting.
    EXPECT_EQ(nlAcceptConnection(listener), NL_INVALID) << "the session's listener still does not block";
    EXPECT_EQ(nlGetError(), NL_NO_PENDING);
    nlShutdown();
}

// Python's http.server serving a directory on 127.0.0.1, on a port it picks.
class PythonServer {
public:
    static constexpr const char* kPython = "/usr/bin/python3";

    // Spawns Python with its stdout on a pipe and stderr on /dev/null, asks for port 0 so the
    // system picks one, and reads the first printed line to learn it.
    explicit PythonServer(const std::string& directory) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char* argv[] = {kPython, "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                              directory.c_str(), "0", nullptr};
        if (posix_spawn(&pid_, kPython, &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        // "Serving HTTP on 127.0.0.1 port N (...) ..."
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        char c;
        // Reads byte by byte until a newline, waiting up to 5 s for each byte; after a failed
        // spawn or no output, port_ stays 0, which the test asserts against.
        while (pid_ > 0 && (line.empty() || line.back() != '\n') && poll(&p, 1, 5000) > 0 && read(out[0], &c, 1) == 1) {
            line.push_back(c);
        }
        // Kept open while the server runs: it must not die writing to it.
        output_ = out[0];
        const size_t at = line.find(" port ");
        if (at != std::string::npos) port_ = static_cast<uint16_t>(std::stoi(line.substr(at + 6)));
    }
    // SIGTERM is followed by waitpid so the child has exited before the pipe is closed.
    ~PythonServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) close(output_);
    }
    uint16_t Port() const { return port_; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    uint16_t port_ = 0;
};

TEST_F(HttpDownloadTest, RealServerDeliversAWholeFileAndA404KeepsTheOld) {
    if (access(PythonServer::kPython, X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    std::string body(1 << 20, '\0');
    // A second 1 MiB pattern from the index, so a short or reordered copy would differ.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) ^ (i >> 9));
    std::filesystem::create_directory("www");
    filestest::WriteFile("www/big.bin", filestest::Bytes(body.begin(), body.end()));
    const PythonServer server(dir_ / "www");
    ASSERT_NE(server.Port(), 0);
    EXPECT_EQ(HttpDownload(nullptr, "127.0.0.1", "/big.bin", server.Port(), "target.bin"), 1);
    EXPECT_TRUE(Target() == body);
    // The 404 must return 0 and keep the body stored by the previous download.
    EXPECT_EQ(HttpDownload(nullptr, "127.0.0.1", "/missing.bin", server.Port(), "target.bin"), 0);
    EXPECT_TRUE(Target() == body);
}

TEST(LocalAddresses, ListLoopbackWithoutATrailingBar) {
    const std::string text = CmdNetLocalAddresses().CStr();
    EXPECT_NE(("|" + text + "|").find("|127.0.0.1|"), std::string::npos) << text;
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '|');
    EXPECT_EQ(text.find(':'), std::string::npos) << "no ports";
}

}  // namespace
