#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

class Container;
class Paths;

// The one way the program runs Homebrew: Homebrew's own brew binary (Paths::brew) with the given
// arguments, each passed as one quoted shell word so that no name or version can change what the
// line does, optionally under "sudo". Runs through the container's shell; the output is
// discarded and nothing is reported: callers look at the state afterwards. Without a shell or
// paths in the container it does nothing.
QCoro::Task<> brew(Container* container, QStringList arguments, bool sudo = false);

// The line brew() runs, e.g. "sudo '/opt/homebrew/bin/brew' 'services' 'restart' 'php@8.3'".
QString brewCommandLine(const Paths& paths, const QStringList& arguments, bool sudo = false);

// Replaces, in the text file at the path, every occurrence of `original` by `replacement`, both
// taken literally and line by line (a text with a line break in it matches nothing), the way an
// in-place sed substitution would, but without a shell or sed: no text of the file, the path or
// the two texts ever passes through a command line. Goes through the container's file system,
// so the write is atomic, follows a link to its file and keeps the file's mode; no backup file is
// left. An unchanged file is not rewritten. Nothing is reported; a failure is logged.
QCoro::Task<> sed(Container* container, QString file, QString original, QString replacement);

// The replacement on a text, as sed() applies it to the file's content.
QString replacingLiterally(const QString& text, const QString& original, const QString& replacement);
