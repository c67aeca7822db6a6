#include "windows/WarningManager.h"

#include "homebrew/BrewDiagnostics.h"

WarningManager::WarningManager(Container* c, bool publishEverythingAtOnce)
    : container(c), brewDiagnostics(std::make_shared<BrewDiagnostics>(c)),
      m_initialEvaluationCompleted(publishEverythingAtOnce)
{
}

WarningManager::~WarningManager() = default;
