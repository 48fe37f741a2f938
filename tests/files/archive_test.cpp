/*
 * Checks how ArchiveHandle::ResolveDataFile turns a requested name into a readable file.
 * Containers from BuildContainer are written to game.gpe in a scratch directory. A name found as a
 * plain file is handed back as spelled. Otherwise the directory part and case are ignored, the
 * member is looked up in the appended directory, unpacked and written into the extraction
 * directory as "cpk", two letters and the member name. Each case checks the result code, the out
 * buffer, the captured messages, the handle's enabled flag and extractedPath, and that failures
 * leave out/ empty. SetArchiveFiles and the choice of extraction directory are checked at the end.
 */
#include "files/archive.h"

#include "files/archive_builder.h"
#include "files/files_test_util.h"
#include "runtime/dyn_string.h"
#include "support/engine_state.h"
#include "support/memory_limit.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

using namespace filestest;

namespace {

// Repetitive text of some thousands of bytes: 300 lines cycling through 17 variants, which gives
// the packer something to compress.
Bytes HelloData() {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "hello archive line " + std::to_string(i % 17) + "\n";
    return BytesOf(text);
}

// Maps the low byte of a value to a letter: for example, 300 has low byte 44, 44 % 26 = 18, which
// gives 'S'.
char Letter(uint32_t v) { return static_cast<char>('A' + (v & 255) % 26); }

// Result code of the look-up, the out buffer as it was left, and everything printed to stdout
// during the call.
struct Resolved {
    int32_t result;
    std::string out;
    std::string printed;
};

// A working directory with a plain file data.txt, an extraction directory
// out/, and one handle whose container is game.gpe.
class Archive : public EngineTest {
protected:
    // Entering the scratch directory first makes the relative names data.txt, out and game.gpe
    // resolve inside it.
    void SetUp() override {
        EngineTest::SetUp();
        dir_.Enter();
        WriteFile("data.txt", BytesOf("plain"));
        mkdir("out", 0755);
        SetExtractDirectory((dir_ / "out").c_str());
        members_ = {{"hello.txt", PackMember(HelloData())}, {"Logo.PNG", PackMember(BytesOf("logo bytes"))}};
        handle_ = std::make_unique<ArchiveHandle>();
    }
    // The handle is released first; releasing it deletes its extracted file while the engine state
    // still exists.
    void TearDown() override {
        handle_.reset();
        EngineTest::TearDown();
    }

    // The container's bytes, after a hole of `hole` bytes (a sparse file) when given.
    void UseContainer(const Bytes& bytes, uint64_t hole = 0) {
        // An empty file is grown to `hole` bytes and then appended to, so the container starts at
        // that position in the file.
        WriteFile("game.gpe", {});
        std::filesystem::resize_file("game.gpe", hole);
        std::ofstream(std::string("game.gpe"), std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        handle_->SetContainer("game.gpe");
    }
    // out is filled with "untouched" beforehand, so tests can tell a call that left it alone from
    // one that emptied or replaced it.
    Resolved Resolve(const char* name, ArchiveHandle* handle = nullptr) {
        char out[kNameBufferSize];
        std::strcpy(out, "untouched");
        CaptureStdout();
        const int32_t result = (handle != nullptr ? handle : handle_.get())->ResolveDataFile(name, out);
        return {result, out, GetCapturedStdout()};
    }
    std::string OutDir() const { return dir_ / "out/"; }
    // Rebuilds the expected extraction path from the offset and size fields as stored in the
    // directory entry. In a from-end layout, the offset letter therefore comes from the negative
    // stored value, not from the member's position.
    std::string ExtractedName(const BuiltContainer& c, size_t i, const std::string& name) const {
        return OutDir() + "cpk" + Letter(lebytes::Load32(&c.bytes[c.EntryOffsetPos(i)])) +
               Letter(lebytes::Load32(&c.bytes[c.EntrySizePos(i)])) + name;
    }

    ScratchDir dir_;
    std::vector<ArchiveMember> members_;
    std::unique_ptr<ArchiveHandle> handle_;
};

TEST_F(Archive, ExtractsMembersFromEitherOrigin) {
    struct Layout {
        size_t prefix;
        bool fromEnd;
        uint64_t hole;  // sparse bytes before the prefix: 3 GiB lies beyond a 32-bit long
    } layouts[] = {{0, false, 0}, {300, false, 0}, {300, true, 0}, {70000, true, 0}, {300, true, 3ull << 30}};
    for (const Layout& layout : layouts) {
        const BuiltContainer c = BuildContainer(Bytes(layout.prefix, 0xEE), members_, layout.fromEnd);
        UseContainer(c.bytes, layout.hole);
        struct Lookup {
            const char* name;
            size_t member;
            Bytes data;
        } lookups[] = {{"gfx/HELLO.TXT", 0, HelloData()}, {"gfx\\logo.png", 1, BytesOf("logo bytes")}};
        for (const Lookup& l : lookups) {
            const Resolved r = Resolve(l.name);
            const std::string expected = ExtractedName(c, l.member, members_[l.member].name);
            EXPECT_EQ(r.result, 1) << l.name << r.printed;
            EXPECT_EQ(r.out, expected);
            EXPECT_EQ(ReadFile(expected), l.data);
            EXPECT_STREQ(handle_->extractedPath, expected.c_str());
            EXPECT_EQ(r.printed.find("can't"), std::string::npos) << r.printed;
        }
        // A successful look-up leaves the handle enabled.
        EXPECT_EQ(handle_->enabled, 1);
    }
}

TEST_F(Archive, NamesTheFileByOffsetAndSizeLetters) {
    Bytes distinct;
    for (uint8_t i = 0; i < 19; ++i) distinct.push_back(i);
    members_ = {{"tile.png", PackMember(distinct)}};
    // The stored block is 27 bytes long and sits at offset 0 in a container without a prefix.
    ASSERT_EQ(members_[0].stored.size(), 27u);  // low byte 27 -> 'B'; offset 0 -> 'A'
    UseContainer(BuildContainer({}, members_).bytes);
    const Resolved r = Resolve("tile.png");
    EXPECT_EQ(r.out, OutDir() + "cpkABtile.png");
    EXPECT_EQ(ReadFile(r.out), distinct);
    // The plain look-up fails, then the write-open reports as every write-open does.
    EXPECT_EQ(r.printed,
              "fopen(\"tile.png\", \"rb\") failed.\n"
              "GetNoCaseName4Input - bailing out\n"
              "fopen(\"" + r.out + "\", \"rb\") failed.\n"
              "internal error: relative pathname and non-matching case sensitivity\n"
              "GetNoCaseName4Input - bailing out\n"
              "ok, write mode - simply fopen now (1)\n");
}

// A handle owns at most one extracted file, and any later look-up removes it.
TEST_F(Archive, KeepsOneExtractedFilePerHandle) {
    UseContainer(BuildContainer({}, members_).bytes);
    const std::string first = Resolve("hello.txt").out;
    ASSERT_TRUE(Exists(first));

    // The next look-up deletes it first, even when it finds a plain file,
    // and hands back the name as the caller spelled it.
    const Resolved plain = Resolve("DATA.TXT");
    EXPECT_EQ(plain.result, 1);
    EXPECT_EQ(plain.out, "DATA.TXT");
    EXPECT_FALSE(Exists(first));
    EXPECT_EQ(handle_->extractedPath[0], '\0');

    // Another handle's file lives on beside this one's.
    ArchiveHandle music;
    music.SetContainer("game.gpe");
    const std::string song = Resolve("logo.png", &music).out;
    const std::string second = Resolve("hello.txt").out;
    EXPECT_TRUE(Exists(song));
    EXPECT_TRUE(Exists(second));

    // Reset deletes the extracted file and clears both paths, leaving the other handle's file
    // alone.
    handle_->Reset();
    EXPECT_FALSE(Exists(second));
    EXPECT_EQ(handle_->archivePath[0], '\0');
    EXPECT_EQ(handle_->extractedPath[0], '\0');
    EXPECT_TRUE(Exists(song));

    handle_->SetContainer("game.gpe");
    const std::string third = Resolve("hello.txt").out;
    // Destroying the handle also deletes its current extracted file.
    handle_.reset();
    EXPECT_FALSE(Exists(third));
}

// Each case damages one part of a copy of a good container with a 64-byte prefix. The look-up must
// fail with "can't open(3)", empty out, keep the handle enabled and write nothing to out/.
TEST_F(Archive, DamagedContainersServeNothing) {
    const BuiltContainer good = BuildContainer(Bytes(64, 0x11), members_);
    // The container's length, used to build offsets that fall just past its end or, negated, just
    // before its start.
    const auto size = static_cast<uint32_t>(good.bytes.size());
    using Damage = std::function<void(BuiltContainer&)>;
    struct Case {
        const char* what;
        const char* request;
        Damage damage;
    } cases[] = {
        {"shorter than the trailer", "hello.txt", [](BuiltContainer& c) { c.bytes = BytesOf("cpK"); }},
        {"directory beyond the end", "hello.txt", [&](BuiltContainer& c) { c.Patch32(c.TrailerPos() + 3, size + 9); }},
        {"directory before the start", "hello.txt",
         [&](BuiltContainer& c) { c.Patch32(c.TrailerPos() + 3, 0u - (size + 9)); }},
        {"directory runs into the end", "missing.txt",
         [](BuiltContainer& c) { c.bytes[c.TrailerPos() - 1] = 0xFF; }},
        {"member not in the directory", "missing.txt", [](BuiltContainer&) {}},
        {"stored size below 4", "hello.txt", [](BuiltContainer& c) { c.Patch32(c.EntrySizePos(0), 3); }},
        {"offset beyond the end", "hello.txt", [&](BuiltContainer& c) { c.Patch32(c.EntryOffsetPos(0), size + 1); }},
        {"offset before the start", "hello.txt",
         [&](BuiltContainer& c) { c.Patch32(c.EntryOffsetPos(0), 0u - (size + 1)); }},
        {"member runs past the end", "hello.txt", [&](BuiltContainer& c) { c.Patch32(c.EntrySizePos(0), size); }},
        {"huge stored size", "hello.txt", [](BuiltContainer& c) { c.Patch32(c.EntrySizePos(0), 0xFFFFFFFFu); }},
        {"insane unpacked size", "hello.txt", [](BuiltContainer& c) { c.Patch32(c.memberPos[0], 0x7FFFFFFFu); }},
        {"unpacked size too small", "hello.txt", [](BuiltContainer& c) { c.Patch32(c.memberPos[0], 100); }},
        {"damaged stream", "hello.txt",
         [](BuiltContainer& c) {
             // Flips every fifth byte of the first member after its leading four bytes, up to
             // where the second member begins.
             for (size_t i = c.memberPos[0] + 4; i < c.memberPos[1]; i += 5) c.bytes[i] ^= 0xA5;
         }},
    };
    for (const Case& c : cases) {
        BuiltContainer damaged = good;
        c.damage(damaged);
        UseContainer(damaged.bytes);
        const Resolved r = Resolve(c.request);
        EXPECT_EQ(r.result, 0) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_NE(r.printed.find(std::string("can't open(3): ") + c.request + "\n"), std::string::npos)
            << c.what << r.printed;
        EXPECT_EQ(handle_->enabled, 1) << c.what;
        EXPECT_TRUE(dir_.List("out").empty()) << c.what;
    }
}

// 200 MiB of zeros pack into less than 1 MiB; on a machine that cannot hold
// them the member is refused like a damaged one, while a small member of the
// same container is still served.
TEST_F(Archive, MemberTooLargeForMemoryFailsNormally) {
    // The test depends on an address-space limit, so it is skipped where such limits have no
    // effect.
    if (!MemoryLimitsWork()) GTEST_SKIP() << "address-space limits do not take effect here";
    const Bytes stored = PackMember(Bytes(200u << 20, 0));
    ASSERT_LT(stored.size(), 1u << 20);
    members_.push_back({"zeros.bin", stored});
    UseContainer(BuildContainer(Bytes(16, 0x11), members_).bytes);
    // RunWithMemoryHeadroom returns a wait status. The lambda reports 0 only when zeros.bin is
    // refused and hello.txt is still served intact.
    const int status = RunWithMemoryHeadroom(128u << 20, [&] {
        const Resolved zeros = Resolve("zeros.bin");
        const Resolved hello = Resolve("hello.txt");
        const bool refused = zeros.result == 0 && zeros.printed.find("can't open(3): zeros.bin\n") != std::string::npos;
        const bool served = hello.result == 1 && ReadFile(hello.out) == HelloData();
        // Resetting deletes hello's extracted file, so out/ is empty for the check below.
        handle_->Reset();
        return refused && served ? 0 : 1;
    });
    EXPECT_TRUE(ExitedWithZero(status)) << "wait status " << status;
    EXPECT_TRUE(dir_.List("out").empty());
}

// Stored names "..", ".", a name with an embedded NUL, and names holding either slash must all be
// refused, even when the request would match them.
TEST_F(Archive, RefusesMemberNamesThatAreNotPlainFileNames) {
    struct Case {
        std::string stored;
        const char* request;
    } cases[] = {
        {"..", "gfx/.."},
        {".", "gfx/."},
        {std::string("pic\0.png", 8), "pic"},
        {"sub/pic.png", "sub/pic.png"},
        {"sub\\pic.png", "pic.png"},
    };
    for (const Case& c : cases) {
        // Each case uses a fresh one-member container.
        UseContainer(BuildContainer({}, {{c.stored, PackMember(BytesOf("x"))}}).bytes);
        const Resolved r = Resolve(c.request);
        EXPECT_EQ(r.result, 0) << c.request;
        EXPECT_NE(r.printed.find("can't open(3)"), std::string::npos) << c.request;
        EXPECT_TRUE(dir_.List("out").empty()) << c.request;
    }
}

// Message codes: (2) with no container named, (1) when it cannot be opened, and (0) on later
// look-ups once the handle is disabled. A wrong tag prints nothing at first and disables the
// handle. A directory stays enabled and simply finds no member.
TEST_F(Archive, UnusableContainersDisableTheHandle) {
    mkdir("somedir", 0755);
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::string first;   // message of the first look-up
        std::string second;  // and of the next
        uint8_t enabled;
    } cases[] = {
        {"no container", [&] { handle_->SetContainer(""); }, "can't open(2): a.png\n", "can't open(0): a.png\n", 0},
        {"missing container", [&] { handle_->SetContainer("none.gpe"); }, "can't open(1): a.png\n",
         "can't open(0): a.png\n", 0},
        {"wrong tag", [&] { UseContainer(BuildContainer({}, members_, false, "cpk").bytes); }, "",
         "can't open(0): a.png\n", 0},
        // A directory opens but has no readable trailer: the member is just not found.
        {"directory as container", [&] { handle_->SetContainer("somedir"); }, "can't open(3): a.png\n",
         "can't open(3): a.png\n", 1},
    };
    for (const Case& c : cases) {
        c.setUp();
        // Each case is looked up twice, so the message of the first call and that of the follow-up
        // are both checked.
        for (const std::string* message : {&c.first, &c.second}) {
            const Resolved r = Resolve("a.png");
            EXPECT_EQ(r.result, 0) << c.what;
            const size_t cant = r.printed.find("can't");
            EXPECT_EQ(cant == std::string::npos ? "" : r.printed.substr(cant), *message) << c.what;
            // Only "not found" empties out.
            EXPECT_EQ(r.out, message->find("(3)") != std::string::npos ? "" : "untouched") << c.what;
        }
        EXPECT_EQ(handle_->enabled, c.enabled) << c.what;
    }
    // Naming a container again enables the handle.
    UseContainer(BuildContainer({}, members_).bytes);
    EXPECT_EQ(Resolve("hello.txt").result, 1);
}

// A null or empty name fails quietly, printing nothing, and empties out.
TEST_F(Archive, EmptyOrNullNameEmptiesOut) {
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        const Resolved r = Resolve(name);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.printed, "");
    }
}

// Passing the same buffer as name and out must still work; afterwards the buffer holds a path that
// exists exactly when the look-up succeeded.
TEST_F(Archive, OutMayBeTheNamesOwnBuffer) {
    UseContainer(BuildContainer({}, members_).bytes);
    struct Case {
        const char* name;
        int32_t result;
        std::string message;
    } cases[] = {
        {"data.txt", 1, ""},
        {"gfx/HELLO.TXT", 1, ""},
        {"gfx/missing.txt", 0, "can't open(3): gfx/missing.txt\n"},
    };
    for (const Case& c : cases) {
        char buffer[kNameBufferSize];
        std::strcpy(buffer, c.name);
        CaptureStdout();
        EXPECT_EQ(handle_->ResolveDataFile(buffer, buffer), c.result) << c.name;
        const std::string printed = GetCapturedStdout();
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        EXPECT_EQ(Exists(buffer), c.result == 1) << buffer;
    }
}

// A symbolic link at the target path must be replaced by a regular file, and the file it pointed
// to must keep its contents.
TEST_F(Archive, CreatesTheExtractedFileAfresh) {
    const BuiltContainer c = BuildContainer({}, members_);
    UseContainer(c.bytes);
    const std::string target = ExtractedName(c, 0, "hello.txt");

    // A link left at the target path is replaced, its target left alone.
    WriteFile("victim.txt", BytesOf("keep me"));
    ASSERT_EQ(symlink((dir_ / "victim.txt").c_str(), target.c_str()), 0);
    Resolved r = Resolve("hello.txt");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(ReadFile("victim.txt"), BytesOf("keep me"));
    struct stat st {};
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(target), HelloData());

    // A directory in the way cannot be replaced: nothing is served.
    Resolve("data.txt");
    // The data.txt look-up above deleted the extracted file, which frees the path for this
    // directory. Since the directory cannot be replaced, the write fails.
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    r = Resolve("hello.txt");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.printed.find("can't write to file: " + target + "\n"), std::string::npos) << r.printed;
    EXPECT_NE(r.printed.find("can't open(3): hello.txt\n"), std::string::npos);
}

// The extraction directory does not exist, so the write fails, nothing is served, and
// extractedPath stays empty.
TEST_F(Archive, FailedWriteLeavesNothing) {
    UseContainer(BuildContainer({}, members_).bytes);
    SetExtractDirectory((dir_ / "no/such/dir").c_str());
    const Resolved r = Resolve("hello.txt");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.printed.find("can't write to file: "), std::string::npos);
    EXPECT_EQ(handle_->extractedPath[0], '\0');
}

// SetArchiveFiles fills the two global handles and enables the data one, which is disabled here
// beforehand. A path of kNameBufferSize characters leaves no room for the terminator, so it clears
// that path instead.
TEST_F(Archive, SetArchiveFilesNamesBothContainers) {
    auto data = std::make_unique<ArchiveHandle>();
    auto music = std::make_unique<ArchiveHandle>();
    gDataArchive = data.get();
    gMusicArchive = music.get();
    data->enabled = 0;
    SetArchiveFiles(DynString("game.gpe"), DynString(""));
    EXPECT_STREQ(data->archivePath, "game.gpe");
    EXPECT_STREQ(music->archivePath, "");
    EXPECT_EQ(data->enabled, 1);
    // A path the record cannot hold names none.
    SetArchiveFiles(DynString(std::string(kNameBufferSize, 'p').c_str()), DynString("m.gpe"));
    EXPECT_STREQ(data->archivePath, "");
    EXPECT_STREQ(music->archivePath, "m.gpe");
    // The globals are cleared before the unique_ptrs free the handles they point to.
    gDataArchive = nullptr;
    gMusicArchive = nullptr;
}

// The order is the explicit setting, then PRESS_EXTRACT_DIR with a slash added, and then a
// directory created once under TMPDIR with mode 0700. TMPDIR is pointed at a scratch directory and
// restored at the end.
TEST(ExtractDirectory, SettingThenEnvironmentThenPrivateDirectory) {
    ScratchDir tmp;
    const char* savedTmp = std::getenv("TMPDIR");
    const std::string saved = savedTmp != nullptr ? savedTmp : "";
    setenv("TMPDIR", tmp.Path().c_str(), 1);
    unsetenv("PRESS_EXTRACT_DIR");
    SetExtractDirectory(nullptr);

    const std::string made = ExtractDirectory();
    // rfind at position 0 tests that the made path starts with the scratch directory followed by
    // "/pressorama-".
    ASSERT_EQ(made.rfind(tmp.Path() + "/pressorama-", 0), 0u) << made;
    EXPECT_EQ(made.back(), '/');
    struct stat st {};
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ExtractDirectory(), made);  // made once

    setenv("PRESS_EXTRACT_DIR", "/from/env", 1);
    EXPECT_EQ(ExtractDirectory(), "/from/env/");
    SetExtractDirectory("/from/setting/");
    EXPECT_EQ(ExtractDirectory(), "/from/setting/");
    SetExtractDirectory(nullptr);
    unsetenv("PRESS_EXTRACT_DIR");
    if (savedTmp != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

}  // namespace
