#pragma once

// True when the environment marks a test run: a variable named KARSTWELL_TEST_RUN (which only
// the test set-up sets) or XCTestConfigurationFilePath, whatever its value. Read at every call.
bool isRunningTests();
