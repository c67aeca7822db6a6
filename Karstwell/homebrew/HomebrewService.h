#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// One entry of what `brew services info ... --json` prints; a plain value, never changed once built.
class HomebrewService
{
public:
    HomebrewService(QString name, QString service_name, bool running, bool loaded,
                    std::optional<qint64> pid = std::nullopt, std::optional<QString> user = std::nullopt,
                    std::optional<QString> status = std::nullopt, std::optional<QString> log_path = std::nullopt,
                    std::optional<QString> error_log_path = std::nullopt);

    // Throws JsonDecodingError when a required key is missing or a value has the wrong type.
    static HomebrewService fromJson(const QJsonValue& value);
    // The whole document: a JSON array of entries, all or nothing.
    static QList<HomebrewService> listFromJson(const QByteArray& document);

    QString name;
    QString service_name;
    bool running;
    bool loaded;
    std::optional<qint64> pid;
    std::optional<QString> user;
    std::optional<QString> status;
    std::optional<QString> log_path;
    std::optional<QString> error_log_path;
};
