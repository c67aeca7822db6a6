/*
 * Tells the in-memory file system apart by its dynamic type and formats durations for the log.
 */
#include "php/watch/WatchSupport.h"

#include "core/files/FileSystemProtocol.h"
#include "core/testing/TestableFileSystem.h"

namespace watching {

bool isInMemory(FileSystemProtocol& filesystem)
{
    return dynamic_cast<TestableFileSystem*>(&filesystem) != nullptr;
}

QString describeSeconds(Seconds span)
{
    QString text = QString::number(span.count(), 'g', 15);
    // Only plain whole numbers get ".0"; "5e+20", "inf" and "nan" stay as they are.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
        !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace watching
