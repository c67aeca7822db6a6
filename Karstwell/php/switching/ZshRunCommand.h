#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>

class Container;

// Puts a folder on the terminal PATH of zsh users by appending an export line of the form
// "export PATH=$HOME/bin:<folder>:$PATH" to ~/.zshrc, unless the folder is already there.
class ZshRunCommand
{
public:
    explicit ZshRunCommand(Container* container) : container(container) {}
    virtual ~ZshRunCommand() = default;

    Container* container;

    // True when the folder was already configured or the line was appended without complaint.
    virtual QCoro::Task<bool> addExportLine(QString line);
    // True when ~/.zshrc already mentions the folder that the line adds, outside a comment.
    virtual QCoro::Task<bool> hasExportLine(QString line);
    // The normalised folder names that occur in the text.
    virtual QSet<QString> directories(const QString& inPathValue) const;
    virtual QCoro::Task<bool> addHomebrewToPath();

    // The shell line that appends the line to ~/.zshrc once, with a line break put in first when
    // the file does not end with one.
    static QString appendLine(const QString& line);
    // The text with zsh comments cut away (quoting and escapes respected).
    static QString withoutComments(const QString& text);
};
