// Memory of the program with 100,000 shares in the list, against the empty main window.
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "text/converters.h"
#include "text/encoding.h"
#include "window_harness.h"

namespace {

using namespace tarv;

constexpr int kRows = 100000;
constexpr double kBoundMiB = 64;

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Lets the window catch up with the list and paint, for a moment.
void settle() {
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    bench::preferOffscreen();
    QApplication app(argc, argv);
    platform::Settings settings;
    settings.driveBase = "https://pan.baidu.com";
    bench::WindowHarness harness(settings);
    settle();
    const double empty = residentMiB();

    // Rows as the share page reader makes them: a title of a few words, the share time,
    // the share link on the drive's address.
    std::mt19937 random(7);
    const Text words[] = {TXT("电影"), TXT("高清合集"), "Movie",     "backup",
                          TXT("资料"), "2016",          TXT("教程"), "part"};
    platform::ShareList& list = harness.context.rows;
    for (int i = 0; i < kRows; ++i) {
        Text title;
        for (int w = 0, n = 2 + static_cast<int>(random() % 4); w < n; ++w)
            title += words[random() % 8] + " ";
        title += std::to_string(i) + ".mkv";
        const long long ms = 1420070400000LL + static_cast<long long>(random() % 63072000) * 1000;
        list.append({Text{}, title, timestampToDateText(std::to_string(ms)),
                     "https://pan.baidu.com/share/link?shareid=" + std::to_string(3000000000LL + i) +
                         "&uk=" + std::to_string(1000000000LL + random() % 100000),
                     Text{}});
    }
    harness.ui.makeRowVisible(kRows - 1);
    settle();
    const double full = residentMiB();
    const double above = full - empty;
    std::printf("resident memory, empty main window: %.1f MiB\n", empty);
    std::printf("resident memory, %d rows in the list: %.1f MiB\n", kRows, full);
    std::printf("memory for the rows: %.1f MiB (bound %.0f MiB above the empty window)\n", above, kBoundMiB);
    std::printf("memory per row: %.0f bytes\n", above * 1024.0 * 1024.0 / kRows);
    return 0;
}
