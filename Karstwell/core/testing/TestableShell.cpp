/*
 * Plays scripted answers in place of running commands. sync() and attach() take the same path:
 * look the line up, fill in pieces that read a file, hand out the output, and then apply the
 * answer's transactions, so a command's output shows files as they were before its own changes.
 * Both pipe() overloads end in attach(). A lookup tries the expectations first and the deferred
 * answers second. The state's lock is not recursive, so code that holds it must not call a method
 * that takes it again.
 */
#include "core/testing/TestableShell.h"

#include "core/Log.h"
#include "core/process/RunBlocking.h"
#include "core/testing/DeferredShellAnswers.h"
#include "core/testing/TestableConfiguration.h"
#include "core/testing/TestableFileSystem.h"
#include "core/files/Tilde.h"

TestableShell::TestableShell(QHash<QString, BatchFakeShellOutput> expectations, bool allowsDelayedCommands,
                             QString path, std::shared_ptr<TestableFileSystem> filesystem)
    : filesystem(std::move(filesystem))
{
    // Set without the lock, since no other thread can reach the object while it is being
    // constructed.
    m_state->path = std::move(path);
    m_state->allowsDelayedCommands = allowsDelayedCommands;
    m_state->expectations = std::move(expectations);
}

QString TestableShell::PATH()
{
    // The returned copy is made before the lock is released, so a setPath() on another thread
    // cannot change the string the caller receives.
    std::scoped_lock lock(m_state->lock);
    return m_state->path;
}

QHash<QString, QString> TestableShell::exports() const
{
    std::scoped_lock lock(m_state->lock);
    return m_state->exports;
}

// Replaces the whole map; variables missing from the new one are gone, not merged.
void TestableShell::setExports(const QHash<QString, QString>& exports)
{
    std::scoped_lock lock(m_state->lock);
    m_state->exports = exports;
}

// Looks the line up twice, before and after decoding, because the lock is released in between and
// another thread may have set or decoded the same line by then.
std::optional<BatchFakeShellOutput> TestableShell::SharedState::expectation(const QString& line)
{
    std::shared_ptr<const DeferredShellAnswers> pending;
    {
        std::scoped_lock guard(lock);
        if (const auto found = expectations.constFind(line); found != expectations.constEnd())
            return *found;
        if (!deferred || !deferred->contains(line))
            return std::nullopt;
        // This extra reference keeps the answers alive while they are decoded, even if
        // deferExpectations() installs another set meanwhile.
        pending = deferred;
    }
    // Decoded without the lock; an expectation set meanwhile wins over the deferred answer.
    std::optional<BatchFakeShellOutput> decoded;
    try {
        decoded = pending->decode(line);
    } catch (const TestableConfigurationError& error) {
        // Nothing is stored for a failed decode, so asking for the same line again decodes and
        // warns again.
        Log::warn(QStringLiteral("The scripted answer could not be read and counts as none: ") + error.description());
    }
    std::scoped_lock guard(lock);
    if (const auto found = expectations.constFind(line); found != expectations.constEnd())
        return *found;
    // If the deferred set was exchanged during decoding, this caller still gets the old answer,
    // but it is not stored; otherwise it would hide the new set's answer for that line from then
    // on.
    if (!decoded || deferred != pending)
        return decoded;
    expectations.insert(line, *decoded);
    return decoded;
}

void TestableShell::SharedState::setExpectation(const QString& line, const BatchFakeShellOutput& output)
{
    std::scoped_lock guard(lock);
    expectations.insert(line, output);
}

bool TestableShell::SharedState::delayed() const
{
    std::scoped_lock guard(lock);
    return allowsDelayedCommands;
}

std::optional<BatchFakeShellOutput> TestableShell::expectation(const QString& line) const
{
    return m_state->expectation(line);
}

void TestableShell::setExpectation(const QString& line, const BatchFakeShellOutput& output)
{
    m_state->setExpectation(line, output);
}

// Answers already decoded from an earlier set stay in the expectations and win over the new set.
void TestableShell::deferExpectations(std::shared_ptr<const DeferredShellAnswers> answers)
{
    std::scoped_lock lock(m_state->lock);
    m_state->deferred = std::move(answers);
}

bool TestableShell::allowsDelayedCommands() const { return m_state->delayed(); }

void TestableShell::setAllowsDelayedCommands(bool allows)
{
    std::scoped_lock lock(m_state->lock);
    m_state->allowsDelayedCommands = allows;
}

void TestableShell::setPath(const QString& path)
{
    std::scoped_lock lock(m_state->lock);
    m_state->path = path;
}

const ShellProcess& TestableShell::finishedProcess()
{
    // Made once (thread-safe static): what a finished run of /usr/bin/true reports. Callers only
    // look at how it ended, so the record is all there is to share.
    static const ShellProcess process{QStringLiteral("/usr/bin/true"), {}, 0, false};
    return process;
}

// Works on its own copy of the batch, so the stored expectation keeps its file reference and the
// file is read afresh on each run.
BatchFakeShellOutput TestableShell::resolved(BatchFakeShellOutput batch, TestableFileSystem* filesystem)
{
    for (FakeShellOutput& item : batch.items) {
        if (!item.file)
            continue;
        if (filesystem) {
            try {
                // The check and the read are two separate file system operations, so the file can
                // vanish in between; the catch then leaves the piece with its own text. The
                // content is appended: a piece with the text "v=" and a file holding "8" gives
                // "v=8".
                if (filesystem->fileExists(*item.file))
                    item.output += filesystem->getStringFromFile(*item.file);
            } catch (const FileSystemError&) {
            }
        }
        item.file.reset();
    }
    return batch;
}

ShellOutput TestableShell::sync(const QString& line)
{
    const std::optional<BatchFakeShellOutput> batch = m_state->expectation(line);
    if (!batch)
        return ShellOutput{QString(), noExpectedOutput};
    // The output must be complete before the transactions run, or a command that prints a file and
    // then removes it would print nothing from it.
    const ShellOutput output = resolved(*batch, filesystem.get()).output(!m_state->delayed());
    apply(*m_state, filesystem.get(), batch->transactions);
    return output;
}

QCoro::Task<ShellOutput> TestableShell::pipe(QString line)
{
    // Qualified calls: a recording subclass records the caller's one call, not these inner steps.
    co_return co_await TestableShell::pipe(std::move(line), 60s);
}

QCoro::Task<ShellOutput> TestableShell::pipe(QString line, Seconds timeout)
{
    // The empty handler means nothing is streamed; the caller gets only the text collected over
    // the whole run.
    const ShellRun run = co_await TestableShell::attach(std::move(line), ShellOutputHandler(), timeout);
    co_return run.output;
}

QCoro::Task<ShellRun> TestableShell::attach(QString line, ShellOutputHandler didReceiveOutput, Seconds)
{
    // Taken before the first wait: from here on the run never touches the double itself, which
    // may be gone by the time the run is resumed.
    const std::shared_ptr<SharedState> state = m_state;
    const std::shared_ptr<TestableFileSystem> fs = filesystem;

    if (qEnvironmentVariableIsSet("SLOW_SHELL_MODE")) {
        Log::info(QStringLiteral("[SLOW SHELL] ") + line);
        co_await delay(3s);
    } else {
        // The real run always answers later; so does the double, even without delays.
        co_await delay(0s);
    }

    // Looked up after the wait, so an expectation set between the call and this point still
    // counts. The batch is a copy, and later changes to the expectations do not affect this run.
    const std::optional<BatchFakeShellOutput> batch = state->expectation(line);
    if (!batch)
        co_return ShellRun{ShellProcess{}, ShellOutput{QString(), noExpectedOutput}};

    // Read once, so switching delays on or off midway does not alter a run already under way.
    // Delays add up: pieces with 1 s and 2 s arrive about 1 s and 3 s after the first wait.
    const bool delayed = state->delayed();
    ShellOutput output;
    for (const FakeShellOutput& item : batch->items) {
        if (delayed)
            co_await delay(item.delay);
        FakeShellOutput piece = item;
        // A file is read when its piece's turn comes, after the delay, whereas sync() reads them
        // all up front.
        if (piece.file) {
            BatchFakeShellOutput one;
            one.items.append(piece);
            piece = resolved(one, fs.get()).items.first();
        }
        // Called without the lock, so the handler may itself use the shell.
        if (didReceiveOutput)
            didReceiveOutput(piece.output, piece.stream);
        // A piece on any other stream reaches the handler but is left out of the collected output.
        if (piece.stream == ShellStream::stdOut)
            output.out += piece.output;
        else if (piece.stream == ShellStream::stdErr)
            output.err += piece.output;
    }
    apply(*state, fs.get(), batch->transactions);
    co_return ShellRun{finishedProcess(), output};
}

QCoro::Task<> TestableShell::reloadEnvPath() { co_return; }

namespace {

// Empty entries are dropped: "/bin::/usr/bin:" gives "/bin" and "/usr/bin".
QStringList nonEmptyPieces(const QString& path) { return path.split(QLatin1Char(':'), Qt::SkipEmptyParts); }

} // namespace

void TestableShell::apply(const QList<FakeShellTransaction>& transactions)
{
    apply(*m_state, filesystem.get(), transactions);
}

void TestableShell::apply(SharedState& state, TestableFileSystem* filesystem,
                          const QList<FakeShellTransaction>& transactions)
{
    if (!filesystem)
        return;
    using Type = FakeShellTransaction::TransactionType;
    for (const FakeShellTransaction& t : transactions) {
        switch (t.type) {
        case Type::setShellOutput:
            if (!t.command || !t.output) {
                Log::warn(QStringLiteral("A setShellOutput transaction needs a command and an output; skipped."));
                break;
            }
            // Takes the lock itself, which is why this case does not hold it, unlike the two PATH
            // cases below.
            state.setExpectation(*t.command, *t.output);
            break;
        case Type::appendPathEntries: {
            // Held across reading, editing and storing the path, so a concurrent setPath() is not
            // overwritten with a stale value.
            std::scoped_lock lock(state.lock);
            // The check runs against the growing list, so repeats within the transaction are
            // dropped too: "/bin" with "/opt/x", "/bin", "/opt/x" becomes "/bin:/opt/x".
            QStringList entries = nonEmptyPieces(state.path);
            for (const QString& entry : t.paths.value_or(QStringList()))
                if (!entry.isEmpty() && !entries.contains(entry))
                    entries.append(entry);
            state.path = entries.join(QLatin1Char(':'));
            break;
        }
        case Type::removePathEntries: {
            std::scoped_lock lock(state.lock);
            const QStringList removed = t.paths.value_or(QStringList());
            QStringList kept;
            // Entries match by exact text and every occurrence goes: removing "/a" from "/a:/b:/a"
            // leaves "/b", while "/a/" would stay.
            for (const QString& entry : nonEmptyPieces(state.path))
                if (!removed.contains(entry))
                    kept.append(entry);
            state.path = kept.join(QLatin1Char(':'));
            break;
        }
        default:
            applyToFileSystem(*filesystem, t);
            break;
        }
    }
}

void TestableShell::applyToFileSystem(TestableFileSystem& filesystem, const FakeShellTransaction& t)
{
    using Type = FakeShellTransaction::TransactionType;
    // Must come before the optional fields are dereferenced. It stops at the first absent field,
    // so the warning names only that one.
    const auto needs = [&t](std::initializer_list<std::pair<const char*, bool>> fields) {
        for (const auto& [field, present] : fields) {
            if (!present) {
                Log::warn(QStringLiteral("A %1 transaction without \"%2\" was skipped.")
                              .arg(FakeShellTransaction::name(t.type), QLatin1String(field)));
                return false;
            }
        }
        return true;
    };
    // A refusal of the in-memory file system (an entry in the way, a missing item) leaves it as
    // it was; the run goes on with the next transaction.
    try {
        switch (t.type) {
        case Type::createSymlink:
            if (needs({{"path", t.path.has_value()}, {"destination", t.destination.has_value()}}))
                filesystem.createSymlink(replacingTilde(*t.path), replacingTilde(*t.destination));
            break;
        case Type::writeFile:
            // A missing "overwrite" never replaces what is there.
            if (needs({{"path", t.path.has_value()}, {"content", t.content.has_value()}}))
                filesystem.write(replacingTilde(*t.path), *t.content, t.overwrite.value_or(false));
            break;
        case Type::remove:
            if (needs({{"path", t.path.has_value()}}))
                filesystem.remove(replacingTilde(*t.path));
            break;
        case Type::move:
            if (needs({{"from", t.from.has_value()}, {"to", t.to.has_value()}}))
                filesystem.move(replacingTilde(*t.from), replacingTilde(*t.to));
            break;
        case Type::createDirectory:
            // An entry already there is refused and so left as it is.
            if (needs({{"path", t.path.has_value()}}))
                filesystem.createDirectory(replacingTilde(*t.path), true);
            break;
        default:
            break;
        }
    } catch (const FileSystemError&) {
    }
}
