// Fixtures for the file tests: a fresh working directory per test, whole-file
// helpers, and a trap that turns program end into an exception so that a
// runtime error can be observed without leaving the test process.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/process.h"
#include "runtime/errors.h"

struct ProgramEnded {};

class EndTrapOps : public platform::ProcessOps {
public:
    bool ChangeDirectory(const char*) override { return true; }
    void Sync() override {}
    void Exec(const char*, const char*) override {}
    [[noreturn]] void Exit(int32_t) override { throw ProgramEnded{}; }
};

// Runs `statement`; the number of the runtime error that ended the program,
// or -1 when it did not end.
template <typename F>
int RuntimeErrorOf(F&& statement) {
    EndTrapOps trap;
    platform::ProcessOps* previous = platform::SetProcessOps(&trap);
    gErrorRecord.errorNumber = -1;
    int result = -1;
    try {
        statement();
    } catch (const ProgramEnded&) {
        result = static_cast<int>(gErrorRecord.errorNumber);
    }
    platform::SetProcessOps(previous);
    return result;
}

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::string templ = (std::filesystem::temp_directory_path() / "press-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }

    static void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static bool Exists(const std::string& name) { return std::filesystem::exists(name); }

    std::filesystem::path dir_;

private:
    std::filesystem::path previous_;
};
