/*
 * Keeps one set of callbacks behind a mutex and answers each question from a copy, so a callback
 * runs with the lock released and may itself call install(). An empty callback or a null container
 * gives the neutral answer: no version, not installed, nothing marked.
 */
#include "valet/ValetPhpEnvironment.h"

#include <mutex>

namespace {

// A static inside a function is built on first use, so install() works even during static
// initialisation.
std::mutex& lock()
{
    static std::mutex mutex;
    return mutex;
}

ValetPhpEnvironment::Answers& installed()
{
    static ValetPhpEnvironment::Answers answers;
    return answers;
}

ValetPhpEnvironment::Answers current()
{
    std::scoped_lock guard(lock());
    return installed();
}

} // namespace

namespace ValetPhpEnvironment {

void install(Answers answers)
{
    std::scoped_lock guard(lock());
    installed() = std::move(answers);
}

std::optional<VersionNumber> activeVersion(Container* container)
{
    const Answers answers = current();
    return answers.activeVersion && container ? answers.activeVersion(container) : std::nullopt;
}

bool hasInstallation(Container* container, const QString& majorMinor)
{
    const Answers answers = current();
    return answers.hasInstallation && container && answers.hasInstallation(container, majorMinor);
}

void setBusy(Container* container, bool busy)
{
    const Answers answers = current();
    if (answers.setBusy && container)
        answers.setBusy(container, busy);
}

} // namespace ValetPhpEnvironment
