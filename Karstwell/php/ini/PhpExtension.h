#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class Container;
class PhpConfigurationFile;

// One line of a configuration file that loads a PHP extension ("extension=..." or
// "zend_extension=..." naming a ".so"), enabled or commented out with ";". Main thread.
class PhpExtension : public QObject
{
public:
    // The lines that load an extension: at most one blank around "=" and after a leading ";",
    // a name ending in ".so" (quotes allowed), nothing after it. The lines are read by hand; this
    // expression (with Unicode properties) says the same.
    static const QString pattern;
    static bool isExtensionLine(const QString& line);
    static bool isExtensionLine(QStringView line);

    // The extension lines among the lines of one file, in line order. `owner`, when given, is the
    // file's model, which a toggle refreshes.
    static QList<std::shared_ptr<PhpExtension>> from(Container* container, const QStringList& lines,
                                                     const QString& file, PhpConfigurationFile* owner = nullptr);

    // `lineIndex` is the line's position in the file (from 0), or -1 when unknown.
    PhpExtension(Container* container, const QString& line, const QString& file, qint64 lineIndex = -1,
                 PhpConfigurationFile* owner = nullptr);

    // The last path component of `file`, or "php.ini" when it has none.
    QString fileNameOnly() const;

    // Comments the line out ("; " in front) or back in, in the file and in this object. Only the
    // line this object stands for changes, and only while the file still holds it there; the file
    // is read afresh for the edit and written atomically. True when the file was changed; a
    // failure is logged and leaves the object as it was. A file that cannot be read or written
    // is the user's to mend: they are told in an alert, unless the caller reports it itself.
    enum class Failure { alerted, leftToCaller };
    QCoro::Task<bool> toggle(Failure failure = Failure::alerted);
    // Why the last toggle changed nothing, in words for the user; empty after a toggle that worked.
    QString toggleProblem;

    Container* container;
    QString file;
    QString line; // as in the file, without the line feed
    QString name;
    bool enabled = false;
    qint64 lineIndex = -1;
    QPointer<PhpConfigurationFile> owner;
};
