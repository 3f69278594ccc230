#pragma once

#include <string>
#include <vector>

namespace tarv {

// A Text holds bytes in the Chinese ANSI code page (GB18030, a superset of GBK),
// the form every page, cookie and control text takes inside the program.
using Text = std::string;
// Request and response bodies and file contents: bytes, never converted.
using Bytes = std::string;
using TextList = std::vector<Text>;

}  // namespace tarv
