// RAR 4.x writer for stored (uncompressed) entries: marker block, archive header,
// one file header plus data per file, end-of-archive block. Every header carries the
// low 16 bits of the CRC32 of its bytes after the CRC field; file headers carry the
// CRC32 of the data. Entries are written as made on Unix so the reader keeps their mode.

#include <cstdint>
#include <ctime>

#include <boost/crc.hpp>

#include "internal.h"

namespace tarv::emulator {

namespace {

uint32_t crc32(std::string_view data) {
    boost::crc_32_type crc;
    crc.process_bytes(data.data(), data.size());
    return crc.checksum();
}

void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Prepends the header CRC to a header whose bytes start at HEAD_TYPE.
std::string withCrc(const std::string& afterCrc) {
    std::string block;
    put16(block, crc32(afterCrc) & 0xFFFF);
    return block + afterCrc;
}

uint32_t dosTime(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    return static_cast<uint32_t>(((tm.tm_year - 80) << 25) | ((tm.tm_mon + 1) << 21) | (tm.tm_mday << 16) |
                                 (tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

constexpr uint8_t kHostUnix = 3;
constexpr uint16_t kLongBlock = 0x8000;
constexpr uint16_t kLargeFile = 0x0100;

}  // namespace

std::string makeRar(const std::vector<std::pair<std::string, std::string>>& files,
                    const std::vector<unsigned>& modes) {
    std::string out("Rar!\x1A\x07\x00", 7);

    std::string mainHead;
    mainHead.push_back(0x73);
    put16(mainHead, 0);   // flags
    put16(mainHead, 13);  // size
    put16(mainHead, 0);   // reserved
    put32(mainHead, 0);
    out += withCrc(mainHead);

    const uint32_t stamp = dosTime(std::time(nullptr));
    for (size_t i = 0; i < files.size(); ++i) {
        std::string name = files[i].first;
        const std::string& data = files[i].second;
        for (char& c : name)
            if (c == '\\') c = '/';
        while (!name.empty() && name.front() == '/') name.erase(0, 1);
        // RAR names use '\\' inside the archive whatever the host.
        std::string stored = name;
        for (char& c : stored)
            if (c == '/') c = '\\';
        const bool large = data.size() > 0xFFFFFFFFull;
        uint16_t flags = kLongBlock | (large ? kLargeFile : 0);
        std::string head;
        head.push_back(0x74);
        put16(head, flags);
        put16(head, static_cast<uint32_t>(32 + (large ? 8 : 0) + stored.size()));
        put32(head, static_cast<uint32_t>(data.size() & 0xFFFFFFFF));  // packed size
        put32(head, static_cast<uint32_t>(data.size() & 0xFFFFFFFF));  // unpacked size
        head.push_back(static_cast<char>(kHostUnix));
        put32(head, crc32(data));
        put32(head, stamp);
        head.push_back(29);    // version needed: 2.9
        head.push_back(0x30);  // method: store
        put16(head, static_cast<uint32_t>(stored.size()));
        put32(head, 0100000u | (i < modes.size() ? modes[i] : 0644u));
        if (large) {
            put32(head, static_cast<uint32_t>(static_cast<uint64_t>(data.size()) >> 32));
            put32(head, static_cast<uint32_t>(static_cast<uint64_t>(data.size()) >> 32));
        }
        head += stored;
        out += withCrc(head);
        out += data;
    }

    std::string end;
    end.push_back(0x7B);
    put16(end, 0x4000);
    put16(end, 7);
    out += withCrc(end);
    return out;
}

}  // namespace tarv::emulator
