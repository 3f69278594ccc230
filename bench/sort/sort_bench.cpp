// Sorting a 100,000-row share list by share time and by title, both directions.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "harvest/share_sort.h"
#include "platform/share_list.h"
#include "text/encoding.h"

namespace {

using namespace tarv;

constexpr int kRows = 100000;
constexpr double kBoundSeconds = 0.5;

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

}  // namespace

int main() {
    platform::ShareList list;
    fill(list);
    const platform::RowId selected = list.idAt(kRows / 2);
    const struct {
        const char* name;
        harvest::SortKey key;
        bool ascending;
    } runs[] = {{"share time, ascending", harvest::SortKey::ShareTime, true},
                {"share time, descending", harvest::SortKey::ShareTime, false},
                {"title, ascending", harvest::SortKey::Title, true},
                {"title, descending", harvest::SortKey::Title, false}};
    std::printf("rows: %d\n", kRows);
    for (const auto& run : runs) {
        const auto start = std::chrono::steady_clock::now();
        harvest::sortShareList(list, run.key, run.ascending, selected);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("sort by %s: %.3f s (bound %.1f s)\n", run.name, seconds, kBoundSeconds);
    }
    return 0;
}
