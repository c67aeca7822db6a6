#pragma once

// True when the environment marks a test run: a variable named TEST_MODE or
// XCTestConfigurationFilePath, whatever its value. Read at every call.
bool isRunningTests();
