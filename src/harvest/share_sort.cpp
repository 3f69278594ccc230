#include "harvest/share_sort.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>

#include "platform/share_list.h"
#include "text/text_ops.h"

namespace tarv::harvest {

namespace {

constexpr double kSameDay = 0.0000001;

// Counts over 0..size-1 with prefix sums.
class Fenwick {
  public:
    explicit Fenwick(int size) : tree_(size + 1, 0) {}
    void add(int index, int delta) {
        for (int i = index + 1; i < static_cast<int>(tree_.size()); i += i & -i) tree_[i] += delta;
    }
    // Sum over 0..end-1.
    int prefix(int end) const {
        int sum = 0;
        for (int i = end; i > 0; i -= i & -i) sum += tree_[i];
        return sum;
    }

  private:
    std::vector<int> tree_;
};

template <typename Same>
std::vector<int> denseRanks(const std::vector<int>& sortedRows, Same same) {
    std::vector<int> ranks(sortedRows.size());
    int rank = 0;
    for (std::size_t i = 0; i < sortedRows.size(); ++i) {
        if (i > 0 && !same(sortedRows[i - 1], sortedRows[i])) ++rank;
        ranks[sortedRows[i]] = rank;
    }
    return ranks;
}

// A byte that may start or end what trimBoth removes: a space, or a byte of the wide space
// (a superset; trimBoth decides).
bool isTrimmed(char c) {
    return c == ' ' || c == '\xA1';
}

// rows[i] becomes the row that was at order[i], moved in place along the permutation's
// cycles, so a sort of a million rows needs no second copy of them.
void applyOrder(std::vector<platform::ShareRow>& rows, const std::vector<int>& order) {
    std::vector<bool> placed(rows.size(), false);
    for (std::size_t start = 0; start < rows.size(); ++start) {
        if (placed[start]) continue;
        platform::ShareRow held = std::move(rows[start]);
        std::size_t at = start;
        for (;;) {
            placed[at] = true;
            const auto from = static_cast<std::size_t>(order[at]);
            if (from == start) break;
            rows[at] = std::move(rows[from]);
            at = from;
        }
        rows[at] = std::move(held);
    }
}

}  // namespace

std::vector<int> binaryInsertionOrder(const std::vector<int>& ranks) {
    const int n = static_cast<int>(ranks.size());
    if (n == 0) return {};
    const int rankCount = *std::max_element(ranks.begin(), ranks.end()) + 1;

    // Pass 1: the array stays sorted, so the keys it holds are the smaller ones, then the
    // equal ones, then the greater ones. From those two counts the positional search is
    // replayed exactly, without looking at a key: at mid, the key there is smaller when
    // mid <= smaller, equal when mid <= smaller + equal, else greater. Only the place
    // among the equal keys has to be remembered.
    Fenwick smallerCounts(rankCount);
    std::vector<int> equalCounts(rankCount, 0);
    std::vector<int> placeInGroup(n);
    for (int row = 0; row < n; ++row) {
        const int placed = row;
        const int rank = ranks[row];
        const int smaller = smallerCounts.prefix(rank);
        const int equal = equalCounts[rank];
        int position;  // 1-based, as the positional search counts
        if (placed == 0) {
            position = 1;
        } else if (smaller + equal == placed) {
            position = placed + 1;  // not below the last key: after all others
        } else if (smaller == 0) {
            position = 1;  // not above the first key: before all others
        } else {
            int lo = 1;
            int hi = placed;
            while (lo < hi - 1) {
                const int mid = (lo + hi) / 2;
                if (mid > smaller && mid <= smaller + equal) {
                    lo = mid;
                    break;
                }
                if (mid > smaller + equal)
                    hi = mid;
                else
                    lo = mid;
            }
            position = lo + 1;
        }
        placeInGroup[row] = position - 1 - smaller;
        smallerCounts.add(rank, 1);
        ++equalCounts[rank];
    }

    // Pass 2: each group of equal keys has its own range of the result. Within it a row
    // went in at placeInGroup among the rows before it; taken from the last row back, each
    // row's final place is the (placeInGroup + 1)-th place of its range still free. Each
    // group counts its free places in a tree of its own, so a search stays inside the
    // group's small part of memory instead of walking one tree over every row.
    std::vector<int> groupStart(rankCount, 0);
    for (int r = 1; r < rankCount; ++r) groupStart[r] = groupStart[r - 1] + equalCounts[r - 1];
    // Group r's tree holds equalCounts[r] + 1 entries (the first unused) at groupStart[r] + r.
    std::vector<int> free(static_cast<std::size_t>(n) + static_cast<std::size_t>(rankCount), 0);
    const auto treeOf = [&](int r) { return free.data() + groupStart[r] + r; };
    for (int r = 0; r < rankCount; ++r) {
        int* tree = treeOf(r);
        const int size = equalCounts[r];
        for (int i = 1; i <= size; ++i) {
            tree[i] += 1;
            const int parent = i + (i & -i);
            if (parent <= size) tree[parent] += tree[i];
        }
    }
    std::vector<int> order(n);
    for (int row = n - 1; row >= 0; --row) {
        const int r = ranks[row];
        int* tree = treeOf(r);
        const int size = equalCounts[r];
        int k = placeInGroup[row] + 1;
        int place = 0;  // 0-based: the k-th free place of the group
        int step = 1;
        while (step * 2 <= size) step *= 2;
        for (; step > 0; step /= 2) {
            const int next = place + step;
            if (next <= size && tree[next] < k) {
                place = next;
                k -= tree[next];
            }
        }
        for (int i = place + 1; i <= size; i += i & -i) tree[i] -= 1;
        order[groupStart[r] + place] = row;
    }
    return order;
}

std::vector<int> titleRanks(const std::vector<Text>& titles) {
    return titleRanks(std::vector<std::string_view>(titles.begin(), titles.end()));
}

std::vector<int> titleRanks(const std::vector<std::string_view>& titles) {
    // Ranks only tell equal keys apart from unequal ones, so the order among equal titles
    // here does not matter. Byte order is compareText's case-sensitive order. The titles lie
    // all over memory, so they are not compared directly: keys hold 16 bytes of a title as
    // big-endian numbers and its length capped just past them, which order exactly as the
    // bytes do. Sorted by those, a run of equal keys whose titles go on past the 16 bytes is
    // sorted again on the next 16, until every run is of equal titles.
    struct Key {
        std::uint64_t high, low;
        std::uint32_t length;  // capped at the chunk's end + 1: longer titles go on
        int row;
        bool operator<(const Key& other) const {
            if (high != other.high) return high < other.high;
            if (low != other.low) return low < other.low;
            return length < other.length;
        }
        bool sameAs(const Key& other) const {
            return high == other.high && low == other.low && length == other.length;
        }
    };
    constexpr std::size_t kChunk = 16;
    const auto bytes = [](std::string_view t, std::size_t from) {
        std::uint64_t v = 0;
        for (std::size_t b = from; b < from + 8; ++b)
            v = v << 8 | (b < t.size() ? static_cast<unsigned char>(t[b]) : 0U);
        return v;
    };
    const auto load = [&](Key& key, std::size_t from) {
        const std::string_view t = titles[static_cast<std::size_t>(key.row)];
        key.high = bytes(t, from);
        key.low = bytes(t, from + 8);
        key.length = static_cast<std::uint32_t>(std::min(t.size(), from + kChunk + 1) - from);
    };
    std::vector<Key> keys(titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) {
        keys[i].row = static_cast<int>(i);
        load(keys[i], 0);
    }
    // differs[i]: the title at keys[i] is greater than the one before it.
    std::vector<bool> differs(keys.size(), false);
    struct Run {
        std::size_t begin, end, from;
    };
    std::vector<Run> runs{{0, keys.size(), 0}};
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        if (run.from > 0)
            for (std::size_t i = run.begin; i < run.end; ++i) load(keys[i], run.from);
        std::sort(keys.begin() + static_cast<std::ptrdiff_t>(run.begin),
                  keys.begin() + static_cast<std::ptrdiff_t>(run.end));
        std::size_t same = run.begin;  // the first key of the current run of equal keys
        for (std::size_t i = run.begin + 1; i <= run.end; ++i) {
            if (i < run.end && keys[i].sameAs(keys[same])) continue;
            if (i < run.end) differs[i] = true;
            if (i - same > 1 && keys[same].length > kChunk) runs.push_back({same, i, run.from + kChunk});
            same = i;
        }
    }
    std::vector<int> ranks(titles.size());
    int rank = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (differs[i]) ++rank;
        ranks[static_cast<std::size_t>(keys[i].row)] = rank;
    }
    return ranks;
}

std::vector<int> dateRanks(const std::vector<double>& days) {
    std::vector<int> rows(days.size());
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return days[a] < days[b]; });
    return denseRanks(rows, [&](int a, int b) { return std::fabs(days[a] - days[b]) < kSameDay; });
}

double shareTimeDays(std::string_view cell) {
    return textToDateTime(trimBoth(cell)).toDays();
}

void invertChecks(platform::ShareList& list) {
    const int count = list.count();
    for (int row = 0; row < count; ++row) list.setChecked(row, !list.checked(row));
}

int sortShareList(platform::ShareList& list, SortKey key, bool ascending, platform::RowId follow) {
    if (list.count() == 0) return -1;
    list.edit([&](std::vector<platform::ShareRow>& rows) {
        if (rows.empty()) return;
        std::vector<int> ranks;
        if (key == SortKey::Title) {
            // Views of the titles; only one with spaces around it needs a trimmed copy.
            std::vector<Text> trimmed;
            std::vector<std::size_t> trimmedAt;
            std::vector<std::string_view> titles;
            titles.reserve(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const std::string_view title = std::as_const(rows[i]).cells[1];
                titles.emplace_back(title);
                if (!title.empty() && (isTrimmed(title.front()) || isTrimmed(title.back()))) {
                    trimmed.push_back(trimBoth(title));
                    trimmedAt.push_back(i);
                }
            }
            for (std::size_t t = 0; t < trimmed.size(); ++t) titles[trimmedAt[t]] = trimmed[t];
            ranks = titleRanks(titles);
        } else {
            std::vector<double> days;
            days.reserve(rows.size());
            for (const auto& row : rows) days.push_back(shareTimeDays(row.cells[2]));
            ranks = dateRanks(days);
        }
        std::vector<int> order = binaryInsertionOrder(ranks);
        if (!ascending) std::reverse(order.begin(), order.end());
        applyOrder(rows, order);
    });

    return follow == 0 ? -1 : list.indexOf(follow);
}

int onShareListHeaderClick(platform::ShareList& rows, int column, bool ascending, platform::RowId follow) {
    switch (column) {
        case 0:
            invertChecks(rows);
            return -1;
        case 1:
        case 2:
            return sortShareList(rows, column == 1 ? SortKey::Title : SortKey::ShareTime, ascending, follow);
        default:
            return -1;
    }
}

}  // namespace tarv::harvest
