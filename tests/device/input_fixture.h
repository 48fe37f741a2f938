// The screen set up at 320 x 240 and an opened input device with the exit
// combination on, on virtual time, for the tests of commands that read input.
#pragma once

#include <gtest/gtest.h>

#include "device/input_commands.h"
#include "device/input_device.h"
#include "platform/pc/input_emulation.h"
#include "tests/gfx2d/screen_fixture.h"

class ScreenInputTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        testing::internal::CaptureStdout();
        device_.Open();
        testing::internal::GetCapturedStdout();
        gInputDevice = &device_;
    }
    void TearDown() override {
        device_.Close();
        ScreenTest::TearDown();
    }

    InputDevice device_;
};
