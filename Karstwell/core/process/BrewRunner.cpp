#include "core/process/BrewRunner.h"

#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"

#include <exception>

QString brewCommandLine(const Paths& paths, const QStringList& arguments, bool sudo)
{
    QString line = sudo ? QStringLiteral("sudo ") : QString();
    line += shellQuote(paths.brew());
    if (!arguments.isEmpty())
        line += QLatin1Char(' ') + shellQuoteAll(arguments);
    return line;
}

QCoro::Task<> brew(Container* container, QStringList arguments, bool sudo)
{
    if (!container || !container->shell || !container->paths)
        co_return;
    const QString line = brewCommandLine(*container->paths, arguments, sudo);
    // The shell logs the run itself; what brew printed is of no use here.
    try {
        co_await container->shell->pipe(line);
    } catch (...) {
        // Nothing to report: callers look at Homebrew's state afterwards.
    }
}

QString replacingLiterally(const QString& text, const QString& original, const QString& replacement)
{
    // An empty pattern would match between every two characters; sed refuses it, so do we.
    if (original.isEmpty() || original.contains(QLatin1Char('\n')))
        return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line.replace(original, replacement);
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<> sed(Container* container, QString file, QString original, QString replacement)
{
    if (!container || !container->filesystem)
        co_return;
    std::shared_ptr<FileSystemProtocol> fs = container->filesystem;
    auto work = [fs, file, original, replacement] {
        const QString before = fs->getStringFromFile(file);
        const QString after = replacingLiterally(before, original, replacement);
        if (after != before)
            fs->writeAtomicallyToFile(file, after);
    };
    // Made outside the try block: g++ 12 destroys the temporaries of a co_await expression twice
    // when it throws inside one.
    QCoro::Task<> task = runBlocking(std::move(work));
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        Log::err(QStringLiteral("Replacing text in `") + file + QStringLiteral("` failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log::err(QStringLiteral("Replacing text in `") + file + QStringLiteral("` failed."));
    }
}
