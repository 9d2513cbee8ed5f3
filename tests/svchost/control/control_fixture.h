// Shared set-up of the control-side tests: a trace file at threshold 7, unique service names,
// and the throw-away service beside the test program.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "svchost/svkt_control.h"

std::string read_text_file(const std::string& path);
std::string temp_file(const std::string& stem);
// The throw-away service's program, beside this test program.
std::string control_service_path();
// Waits up to `seconds` until the service reports `state`; returns the last state read.
DWORD wait_for_state(const std::string& name, DWORD state, int seconds);

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Traces written so far.
    std::string Traces() const { return read_text_file(tracePath_); }
    // A service name of this test; removed again at the end.
    std::string ServiceName(const char* suffix);
    // Creates the throw-away service (demand start) under `name`; its control log is LogPath().
    void CreateTestService(const std::string& name);
    std::string LogPath() const { return logPath_; }

    std::string tracePath_;
    std::string logPath_;
    std::string created_;
};
