#include "text/json_scan.h"

namespace tarv {

std::size_t jsonValueEnd(std::string_view text, std::size_t at) {
    constexpr auto npos = std::string_view::npos;
    JsonScan scan(text, at);
    for (;;) {
        switch (scan.next()) {
            case JsonScan::Piece::End:
                return scan.depth() == 0 ? text.size() : npos;
            case JsonScan::Piece::OpenString:
                return npos;
            case JsonScan::Piece::String:
                if (scan.depth() == 0) return scan.end();
                break;
            case JsonScan::Piece::Open:
                break;
            case JsonScan::Piece::Close:
                // Below the value's own level it closes what holds a bare value.
                if (scan.depth() < 0) return scan.start();
                if (scan.depth() == 0) return scan.end();
                break;
            case JsonScan::Piece::Other:
                if (scan.depth() == 0 && (scan.first() == ',' || isJsonBlank(scan.first())))
                    return scan.start();
                break;
        }
    }
}

}  // namespace tarv
