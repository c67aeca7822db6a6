#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The models of what `brew info --json` and `brew outdated --json` print. Only the keys below
// are read; a required key that is missing, null or of another type fails the whole document
// (JsonDecodingError), an optional one may be missing or null.

struct HomebrewInstalled
{
    QString version;

    static HomebrewInstalled fromJson(const QJsonValue& value);
};

struct HomebrewVersion
{
    QString stable;
    std::optional<QString> head;
    std::optional<bool> bottle;

    static HomebrewVersion fromJson(const QJsonValue& value);
};

struct HomebrewPackage
{
    QString full_name;
    QStringList aliases;
    QList<HomebrewInstalled> installed;
    std::optional<HomebrewVersion> versions;
    std::optional<QString> linked_keg;

    static HomebrewPackage fromJson(const QJsonValue& value);
    // The package document: a JSON array of packages.
    static QList<HomebrewPackage> listFromJson(const QByteArray& document);

    // The PHP version this formula stands for, as major.minor; absent when nothing tells.
    std::optional<QString> version() const;
};

struct OutdatedFormula
{
    QString name;
    QStringList installed_versions;
    QString current_version;
    bool pinned = false;
    std::optional<QString> pinned_version;

    static OutdatedFormula fromJson(const QJsonValue& value);
};

struct OutdatedFormulae
{
    QList<OutdatedFormula> formulae;

    static OutdatedFormulae fromJson(const QByteArray& document);
};
