#include "update/extract.h"

#include <memory>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

namespace tarv::update {

namespace {

struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadCloser>;
using Writer = std::unique_ptr<archive, WriteCloser>;

Reader openReader(std::string_view bytes) {
    Reader reader(archive_read_new());
    if (!reader) return reader;
    archive_read_support_format_all(reader.get());
    archive_read_support_filter_all(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) reader.reset();
    return reader;
}

std::string entryName(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    return name ? name : "";
}

// Empty when the entry may be unpacked, otherwise why not.
std::string entryProblem(archive_entry* entry) {
    const std::string name = entryName(entry);
    if (!isSafeEntryName(name)) return "unsafe name: " + name;
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry)) return "link entry: " + name;
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR) return "not a file or folder: " + name;
    return {};
}

ExtractResult refuse(std::string why) {
    ExtractResult result;
    result.refused = std::move(why);
    return result;
}

std::string mebibytes(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

// What the archive has unpacked so far, held against the limits. An entry's size is the end
// of its furthest block, so a sparse entry counts as large as the file it makes.
class Budget {
  public:
    Budget(const ExtractLimits& limits, std::size_t archiveBytes)
        : limits_(limits), archiveBytes_(archiveBytes) {}

    ExtractLimit entryStarts(archive_entry* entry) {
        ++entries_;
        entryEnd_ = 0;
        if (entries_ > limits_.entries) return ExtractLimit::EntryCount;
        if (!archive_entry_size_is_set(entry)) return ExtractLimit::None;
        const la_int64_t declared = archive_entry_size(entry);
        return declared > 0 ? grow(static_cast<std::uint64_t>(declared), declared_) : ExtractLimit::None;
    }

    ExtractLimit block(la_int64_t offset, std::size_t size) {
        if (offset < 0) return ExtractLimit::EntrySize;
        return grow(static_cast<std::uint64_t>(offset) + size, written_);
    }

    std::string why(ExtractLimit limit) const {
        switch (limit) {
            case ExtractLimit::None:
                return {};
            case ExtractLimit::TotalSize:
                return "unpacks to more than " + mebibytes(limits_.totalBytes);
            case ExtractLimit::EntrySize:
                return "an entry larger than " + mebibytes(limits_.entryBytes);
            case ExtractLimit::EntryCount:
                return "more than " + std::to_string(limits_.entries) + " entries";
            case ExtractLimit::CompressionRatio:
                return "unpacks to more than " + std::to_string(limits_.compressionRatio) +
                       " times its own size";
        }
        return {};
    }

  private:
    // end: how far the current entry now reaches; total: the declared or the written sum.
    ExtractLimit grow(std::uint64_t end, std::uint64_t& total) {
        if (end > limits_.entryBytes) return ExtractLimit::EntrySize;
        if (end <= entryEnd_) return ExtractLimit::None;
        total += end - entryEnd_;
        entryEnd_ = end;
        if (total > limits_.totalBytes) return ExtractLimit::TotalSize;
        if (total > limits_.ratioFreeBytes && total / limits_.compressionRatio > archiveBytes_)
            return ExtractLimit::CompressionRatio;
        return ExtractLimit::None;
    }

    const ExtractLimits& limits_;
    const std::size_t archiveBytes_;
    std::size_t entries_ = 0;
    std::uint64_t entryEnd_ = 0;
    std::uint64_t declared_ = 0;
    std::uint64_t written_ = 0;
};

ExtractResult refuse(const Budget& budget, ExtractLimit limit) {
    ExtractResult result = refuse(budget.why(limit));
    result.exceeded = limit;
    return result;
}

// The first reading: every header and every byte, against the rules and the limits, with
// nothing written.
ExtractResult check(std::string_view bytes, const ExtractLimits& limits) {
    Reader reader = openReader(bytes);
    if (!reader) return refuse("not an archive");
    Budget budget(limits, bytes.size());
    archive_entry* entry = nullptr;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        if (auto problem = entryProblem(entry); !problem.empty()) return refuse(problem);
        if (const ExtractLimit over = budget.entryStarts(entry); over != ExtractLimit::None)
            return refuse(budget, over);
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int data = ARCHIVE_OK;
        while ((data = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (const ExtractLimit over = budget.block(offset, size); over != ExtractLimit::None)
                return refuse(budget, over);
        }
        if (data != ARCHIVE_EOF) return refuse("damaged archive");
    }
    if (rc != ARCHIVE_EOF) return refuse("damaged archive");
    ExtractResult fine;
    fine.ok = true;
    return fine;
}

}  // namespace

bool isSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    std::size_t at = 0;
    while (at <= name.size()) {
        std::size_t end = name.find('/', at);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(at, end - at) == "..") return false;
        at = end + 1;
    }
    return true;
}

ExtractResult extractArchive(std::string_view bytes, const std::filesystem::path& destination,
                             const ExtractLimits& limits) {
    std::error_code error;
    const auto root = std::filesystem::canonical(destination, error);
    if (error || !std::filesystem::is_directory(root)) return refuse("no destination folder");

    if (ExtractResult checked = check(bytes, limits); !checked.ok) return checked;

    Reader reader = openReader(bytes);
    Writer writer(archive_write_disk_new());
    if (!reader || !writer) return refuse("not an archive");
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_NO_OVERWRITE);
    ExtractResult result;
    Budget budget(limits, bytes.size());
    archive_entry* entry = nullptr;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        // Checked again: a second read of the same bytes must not bring anything new.
        if (auto problem = entryProblem(entry); !problem.empty()) return refuse(problem);
        if (const ExtractLimit over = budget.entryStarts(entry); over != ExtractLimit::None)
            return refuse(budget, over);
        const std::filesystem::path name = entryName(entry);
        archive_entry_set_pathname(entry, (root / name).c_str());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return refuse("cannot write " + name.string());
        const bool regular = archive_entry_filetype(entry) == AE_IFREG;
        crypto_generichash_state hash;
        crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES);
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int data = ARCHIVE_OK;
        while ((data = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (const ExtractLimit over = budget.block(offset, size); over != ExtractLimit::None)
                return refuse(budget, over);
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                return refuse("cannot write " + name.string());
            }
            crypto_generichash_update(&hash, static_cast<const unsigned char*>(block), size);
        }
        if (data != ARCHIVE_EOF) return refuse("damaged archive");
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return refuse("cannot write " + name.string());
        if (regular) {
            std::string digest(crypto_generichash_BYTES, '\0');
            crypto_generichash_final(&hash, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
            result.files.push_back({name.lexically_normal(), std::move(digest)});
        }
    }
    if (rc != ARCHIVE_EOF) return refuse("damaged archive");
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return refuse("cannot finish writing");
    result.ok = true;
    return result;
}

}  // namespace tarv::update
