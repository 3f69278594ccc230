// The share list in the real main window with many rows: the memory of 100,000 rows
// (steady and at its peak after a sort by title), and 1,000,000 rows read from share pages
// into the list, shown and sorted by a click on the title header.
#include <QAbstractButton>
#include <QHeaderView>
#include <QTableView>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "drive/classic_endpoints.h"
#include "harvest/fetch_job.h"
#include "harvest/share_page_reader.h"
#include "harvest/share_sort.h"
#include "text/converters.h"
#include "text/encoding.h"
#include "text/text_ops.h"
#include "window_harness.h"

namespace {

using namespace tarv;

constexpr int kRows = 100000;
constexpr int kManyRows = 1000000;
constexpr double kBytesPerRow = 300;
constexpr double kManySeconds = 1.0;
constexpr int kTitleColumn = 1;

double statusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return 0;
}

// Lets the window catch up with the list and paint, for a moment.
void settle() {
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Share-home pages as the drive writes them, twenty records each, titles drawn from a few
// words so that many repeat, as in real lists.
std::vector<Bytes> makePages(int count) {
    std::mt19937 random(7);
    const char* words[] = {"电影", "高清合集", "Movie", "backup", "资料", "2016", "教程", "part"};
    std::vector<Bytes> pages;
    for (int p = 0; p < count; ++p) {
        nlohmann::ordered_json records = nlohmann::ordered_json::array();
        for (int r = 0; r < drive::classic::kSharesPerPage; ++r) {
            std::string title;
            for (int w = 0, n = 1 + static_cast<int>(random() % 3); w < n; ++w) title += words[random() % 8];
            if (random() % 3 == 0) title += " " + std::to_string(random() % 100000) + ".mkv";
            const long long id = 3000000000LL + p * 20 + r;
            nlohmann::ordered_json file = {{"server_filename", title},
                                           {"category", 1},
                                           {"isdir", 0},
                                           {"size", 1024},
                                           {"path", "/" + title}};
            records.push_back(
                {{"feed_type", "share"},
                 {"category", 1},
                 {"public", "1"},
                 {"shareid", std::to_string(id)},
                 {"data_id", "a1b2c3d4e5f60718"},
                 {"title", title},
                 {"third", 0},
                 {"uk", 1000000001},
                 {"username", "大量分享"},
                 {"feed_time", 1420070400000LL + static_cast<long long>(random() % 63072000) * 1000},
                 {"desc", ""},
                 {"shorturl", ""},
                 {"filelist", nlohmann::ordered_json::array({file})}});
        }
        const std::string data = "{\"uk\":1000000001,\"pubshare_count\":" + std::to_string(kManyRows) +
                                 ",\"feedata\":{\"errno\":0,\"records\":" + records.dump() + "}}";
        pages.push_back("<html><script>window.yunData = " + data + ";</script></html>");
    }
    return pages;
}

void clickHeader(bench::WindowHarness& h, int column) {
    emit h.window->list()->horizontalHeader()->sectionClicked(column);
}

int run(int argc, char** argv) {
    bench::preferOffscreen();
    QApplication app(argc, argv);
    platform::Settings settings;
    settings.driveBase = "https://pan.baidu.com";
    bench::WindowHarness h(settings);
    bench::Figures figures;
    platform::ShareList& list = h.context.rows;
    const std::vector<Bytes> pages = makePages(kRows / drive::classic::kSharesPerPage);
    settle();
    const double empty = statusMiB("VmRSS:");

    // 100,000 rows, as the page reader makes them.
    for (const Bytes& page : pages)
        harvest::appendShares(list, settings.driveBase, harvest::sharePageOfBody(page));
    h.ui.makeRowVisible(kRows - 1);
    settle();
    const double full = statusMiB("VmRSS:");
    clickHeader(h, kTitleColumn);
    settle();
    const double peak = statusMiB("VmHWM:");
    std::printf("%d rows in the real window (empty window: %.1f MiB resident)\n", kRows, empty);
    figures.check("rows in the list", list.count() == kRows && h.window->model()->rowCount() == kRows);
    figures.info("resident memory for the rows", full - empty, "MiB");
    figures.info("bytes a row, steady", (full - empty) * 1024 * 1024 / kRows, "bytes");
    figures.atMost("bytes a row, peak (VmHWM) after a title sort", (peak - empty) * 1024 * 1024 / kRows,
                   kBytesPerRow, "bytes");

    // 1,000,000 rows: read from the pages by eight workers, as a fetch's workers append them.
    list.clear();
    h.window->model()->catchUp();
    settle();
    std::printf("%d rows in the real window\n", kManyRows);
    auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> workers;
        const int perWorker = kManyRows / drive::classic::kSharesPerPage / 8;
        for (int w = 0; w < 8; ++w)
            workers.emplace_back([&, w] {
                for (int p = 0; p < perWorker; ++p)
                    harvest::appendShares(
                        list, settings.driveBase,
                        harvest::sharePageOfBody(pages[(w * perWorker + p) % pages.size()]));
            });
    }
    const double fetchSeconds = since(start);
    start = std::chrono::steady_clock::now();
    h.ui.makeRowVisible(kManyRows - 1);
    h.window->list()->viewport()->repaint();
    const double showSeconds = since(start);

    const std::vector<platform::ShareRow> before = list.snapshot();
    // Where a click's time goes: the store's sort (inside the click), the model's reshape
    // (its catch-up), the paint.
    start = std::chrono::steady_clock::now();
    clickHeader(h, kTitleColumn);
    const double clickSeconds = since(start);
    h.window->model()->catchUp();
    const double reshapeSeconds = since(start) - clickSeconds;
    h.window->list()->viewport()->repaint();
    const double sortSeconds = since(start);

    // The order the sort must give, equal titles included, from the rows as they were.
    std::vector<Text> titles;
    titles.reserve(before.size());
    for (const auto& row : before) titles.push_back(trimBoth(row.cells[kTitleColumn]));
    std::vector<int> order = harvest::binaryInsertionOrder(harvest::titleRanks(titles));
    // 选择框1 (排序) ticked sorts ascending, as the click did.
    if (!h.control<QAbstractButton>("选择框1")->isChecked()) std::reverse(order.begin(), order.end());
    const std::vector<platform::ShareRow> after = list.snapshot();
    bool sameOrder = after.size() == order.size();
    for (std::size_t i = 0; sameOrder && i < after.size(); ++i)
        sameOrder = after[i].id == before[order[i]].id;
    figures.check("rows in the list and in the view",
                  list.count() == kManyRows && h.window->model()->rowCount() == kManyRows);
    figures.check("sorted by title, equal titles in the list's own order rule", sameOrder);
    figures.atMost("read from the pages into the list (8 workers)", fetchSeconds, kManySeconds, "s");
    figures.atMost("shown: the view catches up, scrolls to the last row, paints", showSeconds, kManySeconds,
                   "s");
    figures.atMost("sorted by a click on the title header, painted", sortSeconds, kManySeconds, "s");
    figures.info("of it the click (the store's sort, the view's catch-up)", clickSeconds, "s");
    figures.info("of it the model's reshape after the click", reshapeSeconds, "s");
    std::fflush(stdout);
    return figures.exitCode();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_rows: %s\n", e.what());
        return 1;
    }
}
