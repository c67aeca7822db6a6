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

// A row's sort key beside its position and whether it is a favourite. The keys are copied out of
// the rows once per sort into a few compact blocks, so that the comparisons read those (which stay
// in the cache) rather than rows spread over the whole list: a sort then costs about the same per
// row at a million rows as at a thousand.
template <typename Key> struct Keyed
{
    Key key;
    int position;
    bool favorite;
};

bool isFavorite(const DomainSearchIndex& index, int position)
{
    return (index.filters[position] & DomainRow::filterBit(DomainListFilter::favorites)) != 0;
}

// Writes the sorted entries' positions back, the favourites first, each group in its order
// (reversed for a descending order).
template <typename Entry> void putBack(QList<int>& positions, const std::vector<Entry>& entries, bool reversed)
{
    const auto write = [&](auto first, auto last) {
        auto out = positions.begin();
        for (auto it = first; it != last; ++it)
            if (it->favorite)
                *out++ = it->position;
        for (auto it = first; it != last; ++it)
            if (!it->favorite)
                *out++ = it->position;
    };
    if (reversed)
        write(entries.crbegin(), entries.crend());
    else
        write(entries.cbegin(), entries.cend());
}

// Names (from the index), kinds or types in code-point order, stable. The texts are copied end to
// end into one block; each text's first eight code units after the prefix every text shares make
// two numbers, so that nearly every comparison is one of numbers, and equal numbers compare the
// rest of the texts in that block.
void sortByText(QList<int>& positions, const QList<DomainRow>& rows, const DomainSearchIndex& index,
                DomainSortKey key, bool reversed)
{
    struct Key
    {
        quint64 high, low;
        int start, length; // in the block
        int position;
        bool favorite;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(positions.size()));
    QString texts;
    qsizetype shared = -1;
    for (const int i : std::as_const(positions)) {
        const QStringView text = key == DomainSortKey::kind   ? QStringView(rows[i].kind)
                                 : key == DomainSortKey::type ? QStringView(rows[i].type)
                                                              : index.shownName(i);
        keys.push_back({0, 0, int(texts.size()), int(text.size()), i, isFavorite(index, i)});
        if (shared < 0) {
            shared = text.size();
        } else {
            const QChar* first = texts.constData();
            qsizetype same = 0;
            const qsizetype most = std::min(shared, text.size());
            while (same < most && text[same] == first[same])
                ++same;
            shared = same;
        }
        texts.append(text);
    }
    const char16_t* units = reinterpret_cast<const char16_t*>(texts.constData());
    for (Key& k : keys) {
        k.start += int(shared);
        k.length -= int(shared);
        const char16_t* rest = units + k.start;
        for (int unit = 0; unit < 8; ++unit) {
            quint64& half = unit < 4 ? k.high : k.low;
            half = (half << 16) | (unit < k.length ? quint64(rest[unit]) : 0u);
        }
    }
    const QStringView all(texts);
    std::stable_sort(keys.begin(), keys.end(), [all](const Key& a, const Key& b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        return all.sliced(a.start, a.length).compare(all.sliced(b.start, b.length)) < 0;
    });
    putBack(positions, keys, reversed);
}

struct Version
{
    qint64 major, minor, patch;
    auto operator<=>(const Version&) const = default;
};

} // namespace

void sort(QList<int>& positions, const QList<DomainRow>& rows, const DomainSearchIndex& index,
          const std::optional<DomainSortOrder>& order)
{
    if (!order) {
        // Only the favourites move to the top.
        std::vector<Keyed<bool>> keyed;
        keyed.reserve(size_t(positions.size()));
        for (const int i : std::as_const(positions))
            keyed.push_back({false, i, isFavorite(index, i)});
        putBack(positions, keyed, false);
        return;
    }
    switch (order->key) {
    case DomainSortKey::php: {
        // Known versions in the chosen direction, the unknown ones after them in their order.
        std::vector<Keyed<Version>> keyed;
        std::vector<Keyed<Version>> unknown;
        keyed.reserve(size_t(positions.size()));
        for (const int i : std::as_const(positions)) {
            if (const auto& version = rows[i].phpVersion)
                keyed.push_back({{version->major, version->minor, version->patch.value_or(0)}, i, isFavorite(index, i)});
            else
                unknown.push_back({{}, i, isFavorite(index, i)});
        }
        const bool ascending = order->ascending;
        std::stable_sort(keyed.begin(), keyed.end(), [ascending](const Keyed<Version>& a, const Keyed<Version>& b) {
            return ascending ? a.key < b.key : b.key < a.key;
        });
        keyed.insert(keyed.end(), unknown.cbegin(), unknown.cend());
        putBack(positions, keyed, false);
        break;
    }
    case DomainSortKey::secure: {
        const quint16 https = DomainRow::filterBit(DomainListFilter::https);
        std::vector<Keyed<bool>> keyed;
        keyed.reserve(size_t(positions.size()));
        for (const int i : std::as_const(positions))
            keyed.push_back({(index.filters[i] & https) != 0, i, isFavorite(index, i)});
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const Keyed<bool>& a, const Keyed<bool>& b) { return a.key && !b.key; });
        putBack(positions, keyed, !order->ascending);
        break;
    }
    case DomainSortKey::domain:
    case DomainSortKey::kind:
    case DomainSortKey::type:
        sortByText(positions, rows, index, order->key, !order->ascending);
        break;
    }
}

QList<int> sorted(const QList<DomainRow>& rows, const DomainSearchIndex& index, const std::optional<DomainSortOrder>& order)
{
    QList<int> positions(rows.size());
    std::iota(positions.begin(), positions.end(), 0);
    sort(positions, rows, index, order);
    return positions;
}

} // namespace DomainSorting
