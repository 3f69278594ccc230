// The archive entry-name check: a name it lets through stays below the folder it unpacks into.
#include <filesystem>

#include "fuzz_check.h"
#include "update/extract.h"

using namespace tarv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name = fuzz::bytesOf(data, size);
    if (!update::isSafeEntryName(name)) return 0;
    FUZZ_CHECK(!name.empty() && name.front() != '/');
    FUZZ_CHECK(name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos);
    const std::filesystem::path folder = "/unpack/here";
    const std::string joined = (folder / std::filesystem::path(name)).lexically_normal().string();
    FUZZ_CHECK(joined == "/unpack/here" || joined.starts_with("/unpack/here/"));
    return 0;
}
