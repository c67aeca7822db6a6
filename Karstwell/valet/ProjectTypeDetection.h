#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

class FileSystemProtocol;

// The tables that map Composer packages and marker files to a project type ("Laravel",
// "WordPress", ...). Built once, on first use, and read-only afterwards.
namespace ProjectTypeDetection {

using Row = std::pair<QString, QString>; // package name, project type

const QList<Row>& driverDependencies();
const QList<Row>& frameworkDependencies();
// Project type to the marker paths (relative to the project folder) that mark it.
const QList<std::pair<QString, QStringList>>& markerFiles();
// The packages of both tables, and "php".
const QStringList& notableDependencyNames();

// The project type of the first marker row one of whose paths exists in the folder.
std::optional<QString> detect(const QString& folder, FileSystemProtocol& filesystem);

} // namespace ProjectTypeDetection
