/*
 * Recognises a test run by two environment variables, either of which suffices.
 */
#include "platform/TestMode.h"

#include <QtGlobal>

bool isRunningTests()
{
    return qEnvironmentVariableIsSet("TEST_MODE") || qEnvironmentVariableIsSet("XCTestConfigurationFilePath");
}
