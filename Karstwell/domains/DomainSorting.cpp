#include "domains/DomainSorting.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace DomainSorting {

std::optional<DomainSortKey> keyNamed(const QString& name)
{
    for (DomainSortKey key : {DomainSortKey::secure, DomainSortKey::domain, DomainSortKey::php,
                              DomainSortKey::kind, DomainSortKey::type}) {
        if (DomainSorting::name(key) == name)
            return key;
    }
    return std::nullopt;
}

QString name(DomainSortKey key)
{
    switch (key) {
    case DomainSortKey::secure: return QStringLiteral("Secure");
    case DomainSortKey::domain: return QStringLiteral("Domain");
    case DomainSortKey::php: return QStringLiteral("PHP");
    case DomainSortKey::kind: return QStringLiteral("Kind");
    case DomainSortKey::type: return QStringLiteral("Type");
    }
    return QString();
}

namespace {

// A row's sort key beside its position. The keys are copied out of the rows once per sort into
// a few compact blocks, so that the comparisons read those (which stay in the cache) rather than
// rows spread over the whole list: a sort then costs about the same per row at a million rows as
// at a thousand.
template <typename Key> struct Keyed
{
    Key key;
    int position;
};

template <typename Key, typename Less>
void sortByKeys(QList<int>::iterator first, std::vector<Keyed<Key>>& keyed, Less less)
{
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&less](const Keyed<Key>& a, const Keyed<Key>& b) { return less(a.key, b.key); });
    for (const Keyed<Key>& entry : keyed)
        *first++ = entry.position;
}

const QString& textOf(DomainSortKey key, const DomainRow& row)
{
    return key == DomainSortKey::kind ? row.kind : key == DomainSortKey::type ? row.type : row.name;
}

// Names, kinds or types in code-point order. Each text's first four code units after the prefix
// every text shares make one number, so that most comparisons are one of numbers; equal numbers
// compare the rest of the texts, equal texts their places before (the sort is stable).
void sortByText(QList<int>& positions, const QList<DomainRow>& rows, DomainSortKey key)
{
    if (positions.size() < 2)
        return;
    qsizetype shared = textOf(key, rows[positions.first()]).size();
    const QStringView first = textOf(key, rows[positions.first()]);
    for (const int i : std::as_const(positions)) {
        const QString& text = textOf(key, rows[i]);
        qsizetype same = 0;
        const qsizetype most = std::min(shared, text.size());
        while (same < most && text[same] == first[same])
            ++same;
        shared = same;
    }
    struct Key
    {
        quint64 head;
        QStringView rest;
        int place;
        int position;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(positions.size()));
    for (qsizetype place = 0; place < positions.size(); ++place) {
        const int i = positions[place];
        const QStringView rest = QStringView(textOf(key, rows[i])).sliced(shared);
        quint64 head = 0;
        for (qsizetype unit = 0; unit < 4; ++unit)
            head = (head << 16) | (unit < rest.size() ? rest[unit].unicode() : 0u);
        keys.push_back({head, rest, int(place), i});
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.head != b.head)
            return a.head < b.head;
        const int c = a.rest.compare(b.rest);
        return c != 0 ? c < 0 : a.place < b.place;
    });
    for (qsizetype place = 0; place < positions.size(); ++place)
        positions[place] = keys[size_t(place)].position;
}

struct Version
{
    qint64 major, minor, patch;
    auto operator<=>(const Version&) const = default;
};

} // namespace

void sort(QList<int>& positions, const QList<DomainRow>& rows, const std::optional<DomainSortOrder>& order)
{
    if (order) {
        switch (order->key) {
        case DomainSortKey::php: {
            // Known versions in the chosen direction, the unknown ones after them in their order.
            std::vector<Keyed<Version>> known;
            QList<int> unknown;
            for (const int i : std::as_const(positions)) {
                if (const auto& version = rows[i].phpVersion)
                    known.push_back({{version->major, version->minor, version->patch.value_or(0)}, i});
                else
                    unknown.append(i);
            }
            const bool ascending = order->ascending;
            sortByKeys(positions.begin(), known,
                       [ascending](const Version& a, const Version& b) { return ascending ? a < b : b < a; });
            std::copy(unknown.cbegin(), unknown.cend(), positions.begin() + qsizetype(known.size()));
            break;
        }
        case DomainSortKey::secure: {
            std::vector<Keyed<bool>> keyed;
            keyed.reserve(size_t(positions.size()));
            for (const int i : std::as_const(positions))
                keyed.push_back({rows[i].secured, i});
            sortByKeys(positions.begin(), keyed, [](bool a, bool b) { return a && !b; });
            break;
        }
        case DomainSortKey::domain:
        case DomainSortKey::kind:
        case DomainSortKey::type:
            sortByText(positions, rows, order->key);
            break;
        }
        if (!order->ascending && order->key != DomainSortKey::php)
            std::reverse(positions.begin(), positions.end());
    }
    // The favourites to the top, each group in its order.
    QList<int> others;
    qsizetype favorites = 0;
    for (qsizetype at = 0; at < positions.size(); ++at) {
        // Written no further than read.
        const int i = positions[at];
        if (rows[i].favorite)
            positions[favorites++] = i;
        else
            others.append(i);
    }
    std::copy(others.cbegin(), others.cend(), positions.begin() + favorites);
}

QList<int> sorted(const QList<DomainRow>& rows, const std::optional<DomainSortOrder>& order)
{
    QList<int> positions(rows.size());
    std::iota(positions.begin(), positions.end(), 0);
    sort(positions, rows, order);
    return positions;
}

} // namespace DomainSorting
