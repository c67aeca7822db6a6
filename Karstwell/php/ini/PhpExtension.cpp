#include "php/ini/PhpExtension.h"

#include "KwAlert/KwAlert.h"
#include "core/ErrorText.h"
#include "core/settings/Localization.h"

#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/Log.h"
#include "core/process/RunBlocking.h"
#include "php/PhpStatusMenu.h"
#include "php/ini/IniFileEditQueue.h"
#include "php/ini/PhpConfigurationFile.h"
#include "platform/RunPolicy.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace {

// A blank as "\s" with Unicode properties has it: the Unicode separators, \t to \r, U+0085 and
// U+180E. (QChar::isSpace leaves out U+180E.)
constexpr bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 || u == 0x180E ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
           u == 0x3000;
}

// The characters that end a line: \n, \v, \f, \r, U+0085, U+2028 and U+2029.
constexpr bool isLineEnd(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// What may follow "=" as the name: no line end in it, ending in ".so" or ".so\"" with at least one
// character before.
bool isExtensionPath(QStringView text)
{
    if (std::any_of(text.begin(), text.end(), isLineEnd))
        return false;
    return (text.size() >= 4 && text.endsWith(u".so")) || (text.size() >= 5 && text.endsWith(u".so\""));
}

// The name of an extension line as PhpExtension::pattern takes it apart: "extension" or
// "zend_extension", after an optional ";" and one optional blank; "=" with one optional blank on
// each side; then the name, up to one optional line end that closes the line. The blank after
// "=" is left out of the name when the name is one without it. Nothing when the line is none, and
// for a line that is not valid UTF-16 (a lone surrogate), which the expression never matches.
std::optional<QStringView> extensionName(QStringView line)
{
    if (!line.isValidUtf16())
        return std::nullopt;
    qsizetype i = 0;
    if (line.startsWith(u';')) {
        ++i;
        if (i < line.size() && isBlank(line[i]))
            ++i;
    }
    const QStringView head = line.sliced(i);
    if (head.startsWith(u"extension"))
        i += 9;
    else if (head.startsWith(u"zend_extension"))
        i += 14;
    else
        return std::nullopt;
    if (i < line.size() && isBlank(line[i]))
        ++i;
    if (i >= line.size() || line[i] != u'=')
        return std::nullopt;
    ++i;
    QStringView rest = line.sliced(i);
    if (!rest.isEmpty() && isLineEnd(rest.back()))
        rest.chop(1);
    if (!rest.isEmpty() && isBlank(rest.front()) && isExtensionPath(rest.sliced(1)))
        return rest.sliced(1);
    if (isExtensionPath(rest))
        return rest;
    return std::nullopt;
}

// The test isExtensionLine makes first: after an optional ";" and one optional blank (as
// QChar::isSpace has them), the line must begin with one of the two words.
bool mayBeExtensionLine(QStringView line)
{
    qsizetype i = 0;
    if (line.startsWith(QLatin1Char(';'))) {
        i = 1;
        if (i < line.size() && line[i].isSpace())
            ++i;
    }
    if (i >= line.size() || (line[i] != QLatin1Char('e') && line[i] != QLatin1Char('z')))
        return false;
    const QStringView rest = line.sliced(i);
    return rest.startsWith(u"extension") || rest.startsWith(u"zend_extension");
}

QString toggled(const QString& line)
{
    if (line.startsWith(QLatin1Char(';'))) {
        const qsizetype cut = (line.size() > 1 && line[1].isSpace()) ? 2 : 1;
        return line.mid(cut);
    }
    return QStringLiteral("; ") + line;
}

struct ToggleOutcome
{
    bool changed = false;
    bool fileFailed = false; // the file could not be read or written (a full disk, a lost file)
    QString newLine;
    qint64 lineIndex = -1;
    QString problem;
};

// Changes the one line in the file as it is now: at its known position when it is still there,
// otherwise where it stands once and only once; nothing when neither holds.
QCoro::Task<> toggleLineInFile(std::shared_ptr<FileSystemProtocol> fs, QString path, QString line, qint64 index,
                               std::shared_ptr<ToggleOutcome> outcome)
{
    // The work is named before it is awaited: g++ 12 destroys the captures of a lambda written
    // inside a co_await expression one time too many.
    auto read = [fs, path] { return fs->getStringFromFile(path); };
    QString text;
    try {
        text = co_await runBlocking(read);
    } catch (const std::exception& e) {
        outcome->problem = errorText(e);
        outcome->fileFailed = true;
        co_return;
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    if (index < 0 || index >= lines.size() || lines[index] != line) {
        if (lines.count(line) != 1) {
            outcome->problem = QStringLiteral("the line is no longer in the file as it was read");
            co_return;
        }
        index = lines.indexOf(line);
    }
    const QString newLine = toggled(line);
    lines[index] = newLine;
    const QString newText = lines.join(QLatin1Char('\n'));
    auto write = [fs, path, newText] { fs->writeAtomicallyToFile(path, newText); };
    try {
        co_await runBlocking(write);
    } catch (const std::exception& e) {
        outcome->problem = errorText(e);
        outcome->fileFailed = true;
        co_return;
    }
    outcome->changed = true;
    outcome->newLine = newLine;
    outcome->lineIndex = index;
}

} // namespace

// The name is any run of characters up to ".so" that does not cross a line end; one line end may
// close the line (the lines of a CRLF file keep their "\r"). Compiled with Unicode properties,
// this is what extensionName() reads by hand.
const QString PhpExtension::pattern = QStringLiteral(
    R"(^(?:extension|zend_extension|;\s?extension|;\s?zend_extension)\s?=\s?)"
    R"((?<name>"?[^\n\x{0B}\x{0C}\r\x{85}\x{2028}\x{2029}]+\.so"?))"
    R"([\n\x{0B}\x{0C}\r\x{85}\x{2028}\x{2029}]?\z)");

bool PhpExtension::isExtensionLine(const QString& line)
{
    return isExtensionLine(QStringView(line));
}

bool PhpExtension::isExtensionLine(QStringView line)
{
    return mayBeExtensionLine(line) && extensionName(line).has_value();
}

QList<std::shared_ptr<PhpExtension>> PhpExtension::from(Container* container, const QStringList& lines,
                                                        const QString& file, PhpConfigurationFile* owner)
{
    QList<std::shared_ptr<PhpExtension>> found;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (isExtensionLine(lines[i]))
            found.append(std::make_shared<PhpExtension>(container, lines[i], file, i, owner));
    return found;
}

PhpExtension::PhpExtension(Container* container, const QString& line, const QString& file, qint64 lineIndex,
                           PhpConfigurationFile* owner)
    : container(container), file(file), line(line), lineIndex(lineIndex), owner(owner)
{
    const std::optional<QStringView> written = extensionName(line);
    QString path = written ? written->toString() : QString();
    path.remove(QLatin1Char('"'));
    path.remove(QStringLiteral(".so"));
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A name part made only of quotes and slashes leaves no name; such a line is still listed.
    name = pieces.isEmpty() ? QString() : pieces.last();
    enabled = !line.startsWith(QLatin1Char(';'));
}

QString PhpExtension::fileNameOnly() const
{
    const QStringList pieces = file.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QStringLiteral("php.ini") : pieces.last();
}

namespace {

void tellToggleFailed(const QString& line, const QString& path, const QString& problem)
{
    static bool showing = false;
    if (showing)
        return;
    showing = true;
    try {
        KwAlert()
            .withInformation(localized(QStringLiteral("alert.extension_toggle_failed.title")),
                             localized(QStringLiteral("alert.extension_toggle_failed.subtitle")).arg(line, path),
                             problem)
            .withPrimary(localized(QStringLiteral("generic.ok")))
            .show(KwAlertUrgency::bringToFront);
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("The alert about the extension could not be shown: ") + QString::fromUtf8(e.what()));
    }
    showing = false;
}

} // namespace

QCoro::Task<bool> PhpExtension::toggle(Failure failure)
{
    QPointer<PhpExtension> guard(this);
    // The file's model is refreshed even when a reload before this edit's turn dropped this object.
    QPointer<PhpConfigurationFile> model = owner;
    auto outcome = std::make_shared<ToggleOutcome>();
    std::shared_ptr<FileSystemProtocol> fs = container->filesystem;
    const QString path = file;
    const QString current = line;
    const qint64 index = lineIndex;

    auto task = IniFileEditQueue::enqueue(path, [fs, path, current, index, outcome]() {
        return toggleLineInFile(fs, path, current, index, outcome);
    });
    co_await *task;

    if (!outcome->changed) {
        Log::err(QStringLiteral("Could not toggle the extension line `") + current + QStringLiteral("` in `") + path
                 + QStringLiteral("`: ") + outcome->problem);
        if (guard)
            toggleProblem = outcome->problem;
        // A file that cannot be written is the user's to mend: they are told, once at a time.
        if (outcome->fileFailed && failure == Failure::alerted)
            tellToggleFailed(current, path, outcome->problem);
        co_return false;
    }
    if (guard)
        toggleProblem.clear();

    if (guard) {
        line = outcome->newLine;
        lineIndex = outcome->lineIndex;
        enabled = !line.startsWith(QLatin1Char(';'));
    }
    // The file's model may drop this object while it reloads; nothing here touches it afterwards.
    if (model)
        co_await model->reload();

    if (platform::runPolicy().rebuildsMenuAfterExtensionToggle)
        QTimer::singleShot(0, qApp, [] { PhpStatusMenu::shared().rebuild(); });
    co_return true;
}
