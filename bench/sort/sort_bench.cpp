// Sorting a 100,000-row share list by share time and by title, both directions, each from
// the same unsorted list, each order checked against the literal rule: binary insertion of
// the rows, first to last, into a growing array.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "harvest/share_sort.h"
#include "platform/share_list.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace {

using namespace tarv;

constexpr int kRows = 100000;
constexpr double kBoundSeconds = 0.1;

void fill(platform::ShareList& list) {
    std::mt19937 random(42);
    const Text words[] = {TXT("电影"), TXT("资料"), "Movie", "backup", TXT("合集"), "2016", " ", TXT("教程")};
    for (int i = 0; i < kRows; ++i) {
        Text title;
        // Short titles from few words: many rows share a title, as real lists do; a third
        // are made distinct by a number.
        for (int w = 0, n = 1 + static_cast<int>(random() % 3); w < n; ++w) title += words[random() % 8];
        if (i % 3 == 0) title += std::to_string(random() % 100000);
        char time[32];
        std::snprintf(time, sizeof time, "%d-%d-%d %02d:%02d:%02d", 2013 + static_cast<int>(random() % 4),
                      1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 28),
                      static_cast<int>(random() % 24), static_cast<int>(random() % 60),
                      static_cast<int>(random() % 60));
        list.append(
            {Text{}, title, time, "https://pan.example/share/link?shareid=" + std::to_string(i), Text{}});
    }
}

// The rule itself, step by step: each row goes into the placed ones where a positional
// binary search puts it, stopping at the first equal key it meets.
template <typename Compare>
std::vector<int> literalOrder(int n, Compare compare) {
    std::vector<int> placed;
    placed.reserve(static_cast<std::size_t>(n));
    for (int row = 0; row < n; ++row) {
        int position;
        const int count = static_cast<int>(placed.size());
        if (count == 0 || compare(row, placed.back()) >= 0) {
            position = count;
        } else if (compare(row, placed.front()) <= 0) {
            position = 0;
        } else {
            int lo = 1, hi = count;
            for (;;) {
                if (lo >= hi - 1) {
                    position = lo;
                    break;
                }
                const int mid = (lo + hi) / 2;
                const int c = compare(row, placed[static_cast<std::size_t>(mid - 1)]);
                if (c == 0) {
                    position = mid;
                    break;
                }
                if (c < 0)
                    hi = mid;
                else
                    lo = mid;
            }
        }
        placed.insert(placed.begin() + position, row);
    }
    return placed;
}

}  // namespace

int main() {
    platform::ShareList unsorted;
    fill(unsorted);
    const std::vector<platform::ShareRow> rows = unsorted.snapshot();
    std::vector<Text> titles;
    std::vector<double> days;
    for (const auto& row : rows) {
        titles.push_back(trimBoth(row.cells[1]));
        days.push_back(harvest::shareTimeDays(row.cells[2]));
    }
    const auto byTitle =
        literalOrder(kRows, [&](int a, int b) { return compareText(titles[a], titles[b], true); });
    const auto byTime = literalOrder(kRows, [&](int a, int b) {
        return std::fabs(days[a] - days[b]) < 0.0000001 ? 0 : days[a] < days[b] ? -1 : 1;
    });

    const struct {
        const char* name;
        harvest::SortKey key;
        bool ascending;
    } runs[] = {{"share time, ascending", harvest::SortKey::ShareTime, true},
                {"share time, descending", harvest::SortKey::ShareTime, false},
                {"title, ascending", harvest::SortKey::Title, true},
                {"title, descending", harvest::SortKey::Title, false}};
    std::printf("rows: %d, each sort from the same unsorted list\n", kRows);
    int result = 0;
    for (const auto& run : runs) {
        platform::ShareList list;
        list.edit([&](std::vector<platform::ShareRow>& r) { r = rows; });
        const auto start = std::chrono::steady_clock::now();
        harvest::sortShareList(list, run.key, run.ascending);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::vector<int> expected = run.key == harvest::SortKey::Title ? byTitle : byTime;
        if (!run.ascending) std::reverse(expected.begin(), expected.end());
        const auto sorted = list.snapshot();
        bool right = sorted.size() == expected.size();
        for (std::size_t i = 0; right && i < sorted.size(); ++i) right = sorted[i].id == rows[expected[i]].id;
        if (!right) result = 1;
        std::printf("  sort by %-24s %8.3f s (bound <= %.1f s)%s, order %s\n", run.name, seconds,
                    kBoundSeconds, seconds <= kBoundSeconds ? "" : "  MISSED", right ? "right" : "WRONG");
    }
    return result;
}
