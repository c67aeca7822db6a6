#pragma once

#include <QHashFunctions>
#include <QSet>
#include <QString>

// One optional service formula whose Homebrew service can be listed beside PHP, nginx and dnsmasq.
struct DetectableService
{
    QString service;

    bool operator==(const DetectableService& other) const { return service == other.service; }

    // mailhog, postgresql, mysql, mariadb and redis.
    static const QSet<DetectableService>& all();
};

inline size_t qHash(const DetectableService& s, size_t seed = 0)
{
    return qHash(s.service, seed);
}

inline const QSet<DetectableService>& DetectableService::all()
{
    static const QSet<DetectableService> services{{QStringLiteral("mailhog")}, {QStringLiteral("postgresql")},
                                                   {QStringLiteral("mysql")}, {QStringLiteral("mariadb")},
                                                   {QStringLiteral("redis")}};
    return services;
}
