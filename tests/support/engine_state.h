// One reset of all engine state for the tests, and the fixture base that
// runs it around every test.
//
// ResetEngineState puts every global of the engine back as a fresh process
// has it before start-up, bottom layer first: the emulated machine powered
// on afresh, the file channels and upper memory closed, the display, input,
// sound, soft GL, 2D, 3D, network and frame state at their first values, the
// engine-object pointers cleared (whoever made an object frees it), the
// error record empty. Program end is installed as start-up installs it
// (without the at-exit run), so a runtime error ends the way it does in the
// program. The platform's run mode (real or virtual clock, window or
// headless) is the fixture's choice and is left alone.
#pragma once

#include <gtest/gtest.h>

void ResetEngineState();

// The base of every fixture: the engine reset before and after each test.
// A fixture that sets more up calls this SetUp first and this TearDown last.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { ResetEngineState(); }
    void TearDown() override { ResetEngineState(); }
};
