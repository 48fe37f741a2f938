// A fixture for the file tests: each test runs in a scratch directory of its
// own, with whole-file helpers that speak in strings.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "files_test_util.h"
#include "support/process_fake.h"
#include "support/engine_state.h"

class TempDirTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        dir_.Enter();
    }

    static void WriteFile(const std::string& name, const std::string& text) {
        filestest::WriteFile(name, filestest::BytesOf(text));
    }
    static std::string ReadFile(const std::string& name) {
        const filestest::Bytes bytes = filestest::ReadFile(name);
        return std::string(bytes.begin(), bytes.end());
    }
    static bool Exists(const std::string& name) { return filestest::Exists(name); }

    filestest::ScratchDir dir_;
};
