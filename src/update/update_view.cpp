#include "update/update_view.h"

#include <cmath>

#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::update {

namespace {

double roundTwoPlaces(double value) {
    return std::floor(value * 100.0 + 0.5) / 100.0;
}

}  // namespace

DownloadFigures downloadFigures(std::uint32_t total, std::uint32_t done, std::uint32_t elapsed,
                                std::uint32_t received) {
    const double speed = roundTwoPlaces(static_cast<double>(received) * 1000.0 / 1024.0 / elapsed);
    const double size = roundTwoPlaces(static_cast<double>(total) / 1048576.0);
    long long percent = 0;
    DownloadFigures figures;
    if (total > 0) {
        percent = static_cast<long long>(std::floor(static_cast<double>(done) / total * 100.0));
        figures.position = static_cast<int>(static_cast<double>(done) * 10000.0 / total);
    }
    figures.size = valueToText(size) + "MB";
    figures.speed = TXT("下载速度:") + valueToText(speed) + "KB/S";
    figures.done = TXT("已完成：") + valueToText(percent) + "%";
    return figures;
}

}  // namespace tarv::update
