#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Reads the whole file at the path when it is a regular file of at most `maximumSize` bytes.
// What is not a regular file is refused without waiting on it: the file is opened without
// blocking, so a FIFO (whose open and read would wait for a writer) or a device (/dev/zero never
// ends) cannot hold the caller. Nothing, with the reason in `problem`, when the file cannot be
// read or is refused; `refused` then says whether the file was refused (not regular, too large)
// rather than unreadable. Blocking; any thread.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maximumSize, QString* problem,
                                          bool* refused = nullptr);
