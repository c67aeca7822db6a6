#pragma once

#include <QString>

class Container;

// The checks every name from outside passes before it goes into a Homebrew or root shell line,
// and the formula name of a PHP version. Each name is still quoted as one word afterwards.
namespace HomebrewNames {

// "8.3": digits, a full stop, digits.
bool isMajorMinor(const QString& version);
// A formula as Homebrew prints it, optionally with its tap: ASCII letters, digits and "@+_.-",
// never starting with a symbol ("mirelkin/php/php@8.2", "xdebug@8.3", "nginx-full").
bool isFormula(const QString& name);
// A login name: lower-case ASCII letters, digits and "_.-", starting with a letter or "_".
bool isUserName(const QString& name);
// An absolute path of ASCII letters, digits and "/._-" with no ".." component.
bool isPlainAbsolutePath(const QString& path);

// "php" when the version is the one Homebrew's plain php formula stands for, else "php@<version>".
QString phpFormula(Container* container, const QString& version);

} // namespace HomebrewNames
