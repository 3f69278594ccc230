#pragma once

#include <string_view>

#include "text/text.h"

namespace tarv::app {

// What an imported URL list file holds: its lines that hold a share link, each as written
// (with the code after it when that stands on a later line of its own), and how many other
// lines that are not blank were left out.
struct UrlListLines {
    TextList links;
    long long skipped = 0;
};

// The bytes of a URL list file: UTF-8 (with or without a byte-order mark) when valid, else
// GB18030; lines ended by CR LF, LF or CR. Links are those of the drive at driveBase; each
// code goes with the link the link reader gives it, as in a paste.
UrlListLines readUrlListText(const Bytes& bytes, std::string_view driveBase);

}  // namespace tarv::app
