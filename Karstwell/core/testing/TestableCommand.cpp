#include "core/testing/TestableCommand.h"

#include "core/process/LoggedCommand.h"
#include "core/Log.h"

TestableCommand::TestableCommand(QHash<QString, QString> outputs) : m_state(std::move(outputs)) {}

QString TestableCommand::commandLine(const QString& path, const QStringList& arguments)
{
    return LoggedCommand::commandText(path, arguments);
}

QString TestableCommand::execute(const QString& path, const QStringList& arguments, bool, bool)
{
    return answer(commandLine(path, arguments));
}

QString TestableCommand::answer(const QString& key) const
{
    {
        std::scoped_lock lock(m_lock);
        const auto found = m_state.constFind(key);
        if (found != m_state.constEnd())
            return *found;
    }
    Log::err(QStringLiteral("The command double has no output for `") + key + QStringLiteral("`."));
    return fileHandleReadFailure;
}

QHash<QString, QString> TestableCommand::outputs() const
{
    std::scoped_lock lock(m_lock);
    return m_state;
}

void TestableCommand::setOutputs(QHash<QString, QString> outputs)
{
    std::scoped_lock lock(m_lock);
    m_state = std::move(outputs);
}

void TestableCommand::mergeOutputs(const QHash<QString, QString>& outputs)
{
    std::scoped_lock lock(m_lock);
    for (auto it = outputs.constBegin(); it != outputs.constEnd(); ++it)
        m_state.insert(it.key(), it.value());
}

void TestableCommand::setOutput(const QString& commandLine, const QString& output)
{
    std::scoped_lock lock(m_lock);
    m_state.insert(commandLine, output);
}
