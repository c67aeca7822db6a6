#include "support/TestMode.h"

#include <QtGlobal>

bool isRunningTests()
{
    // A name of our own: a plain TEST_MODE may be exported in a user's terminal for other work.
    return qEnvironmentVariableIsSet("KARSTWELL_TEST_RUN") || qEnvironmentVariableIsSet("XCTestConfigurationFilePath");
}
