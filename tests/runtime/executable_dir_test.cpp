/*
 * Tests ChangeToExecutableDirectory. It takes the directory of the running program from the
 * process's executable link; if that fails, it uses the "_" environment variable resolved to a
 * full path, and if that fails too, it uses ".". It then changes into that directory and prints a
 * trace of each step. ProcessFake supplies the link, the variable and the resolved path and logs
 * every call, while Printed captures what was printed.
 */
#include "runtime/executable_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/process_fake.h"

namespace {

TEST(ExecutableDirectory, FoundFromTheLinkOrTheEnvironment) {
    // A link longer than any first guess at its length is read whole.
    const std::string deep = "/" + std::string(3000, 'd');
    const struct {
        std::optional<std::string> link, underscore, resolved;
        std::string dir;
        std::string trace;
    } cases[] = {
        {deep + "/p.gpe", {}, {}, deep, "exepath via /proc/ = " + deep + "/p.gpe\n"},
        {"/mnt/sd/games/p.gpe", {}, {}, "/mnt/sd/games", "exepath via /proc/ = /mnt/sd/games/p.gpe\n"},
        {"/prog", {}, {}, "/prog", "exepath via /proc/ = /prog\n"},
        {"a\\b\\c", {}, {}, "a\\b", "exepath via /proc/ = a\\b\\c\n"},
        {"prog", {}, {}, "prog", "exepath via /proc/ = prog\n"},
        {{}, "./run", "/usr/games/run", "/usr/games",
         "exepath via /proc/ failed\ngetenv(\"_\") returns: /usr/games/run\n"},
        {{}, "./run", "", ".", "exepath via /proc/ failed\nexepath totally failed\n"},
        {{}, {}, {}, ".", "exepath via /proc/ failed\nexepath totally failed\n"},
    };
    for (const auto& c : cases) {
        ProcessFake process;
        process.exeLink = c.link;
        process.underscore = c.underscore;
        process.resolved = c.resolved;
        std::string dir;
        const std::string out = Printed([&] { dir = ChangeToExecutableDirectory().CStr(); });
        EXPECT_EQ(dir, c.dir);
        EXPECT_EQ(out, std::string("get pid\nread link\n") + c.trace + "chdir(\"" + c.dir + "\") = 1\n");
        EXPECT_EQ(process.log.back(), std::string("chdir ") + c.dir);
    }
    ProcessFake failing;
    failing.chdirSucceeds = false;
    failing.exeLink = "/prog";
    // A failed chdir still returns the directory and prints its result as 0.
    EXPECT_NE(Printed([] { ChangeToExecutableDirectory(); }).find("chdir(\"/prog\") = 0\n"), std::string::npos);
}

}  // namespace
