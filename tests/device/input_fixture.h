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
        platform::pc::ResetInputEmulation();
        ResetInputModuleState();
        testing::internal::CaptureStdout();
        device_.Open();
        testing::internal::GetCapturedStdout();
        gInputDevice = &device_;
        gExitComboEnabled = 1;
    }
    void TearDown() override {
        gInputDevice = nullptr;
        gExitComboEnabled = 1;
        device_.Close();
        platform::pc::ResetInputEmulation();
        ScreenTest::TearDown();
    }

    InputDevice device_;
};
