/*
 * Answers each key with null, so callers must handle that.
 */
#include "php/PhpEnvironments.h"

#include "php/PhpConfigurationFile.h"

std::shared_ptr<PhpConfigurationFile> PhpEnvironments::getConfigFile(const QString&)
{
    return nullptr;
}
