/*
 * Turns Homebrew's JSON service list into HomebrewService values. listFromJson splits the document
 * and passes each element to fromJson, which reads the fields and hands them to the constructor.
 */
#include "homebrew/HomebrewService.h"

#include "php/formula/JsonFields.h"

HomebrewService::HomebrewService(QString name, QString service_name, bool running, bool loaded,
                                 std::optional<qint64> pid, std::optional<QString> user,
                                 std::optional<QString> status, std::optional<QString> log_path,
                                 std::optional<QString> error_log_path)
    : name(std::move(name)), service_name(std::move(service_name)), running(running), loaded(loaded), pid(pid),
      user(std::move(user)), status(std::move(status)), log_path(std::move(log_path)),
      error_log_path(std::move(error_log_path))
{
}

HomebrewService HomebrewService::fromJson(const QJsonValue& value)
{
    using namespace HomebrewJson;
    const QJsonObject o = object(value, "a service entry");
    // Arguments go by position, and status, log_path and error_log_path share one type, so a
    // swapped pair would still compile.
    return HomebrewService(string(o, QStringLiteral("name")), string(o, QStringLiteral("service_name")),
                           boolean(o, QStringLiteral("running")), boolean(o, QStringLiteral("loaded")),
                           optionalInteger(o, QStringLiteral("pid")), optionalString(o, QStringLiteral("user")),
                           optionalString(o, QStringLiteral("status")), optionalString(o, QStringLiteral("log_path")),
                           optionalString(o, QStringLiteral("error_log_path")));
}

QList<HomebrewService> HomebrewService::listFromJson(const QByteArray& document)
{
    // Document order is kept, which HomebrewFormula::matchingServices relies on for ties.
    // Exceptions are not caught here, so one from a single entry gives up the whole list.
    QList<HomebrewService> result;
    for (const QJsonValue& item : HomebrewJson::topLevelArray(document))
        result.append(fromJson(item));
    return result;
}
