#include "update/extract.h"

#include <memory>
#include <utility>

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

// What one reading does with the entries that passed the rules and the limits; each step
// answers with an empty text, or with why the archive is refused.
class Pass {
  public:
    virtual ~Pass() = default;
    virtual std::string entry(archive_entry*) { return {}; }
    virtual std::string block(const void*, std::size_t, la_int64_t) { return {}; }
    virtual std::string entryDone() { return {}; }
};

// Every header and every block of the archive, held against the rules and the limits before
// the pass sees it.
ExtractResult readArchive(std::string_view bytes, const ExtractLimits& limits, Pass& pass) {
    Reader reader = openReader(bytes);
    if (!reader) return refuse("not an archive");
    Budget budget(limits, bytes.size());
    archive_entry* entry = nullptr;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        if (auto problem = entryProblem(entry); !problem.empty()) return refuse(problem);
        if (const ExtractLimit over = budget.entryStarts(entry); over != ExtractLimit::None)
            return refuse(budget, over);
        if (auto why = pass.entry(entry); !why.empty()) return refuse(why);
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int data = ARCHIVE_OK;
        while ((data = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (const ExtractLimit over = budget.block(offset, size); over != ExtractLimit::None)
                return refuse(budget, over);
            if (auto why = pass.block(block, size, offset); !why.empty()) return refuse(why);
        }
        if (data != ARCHIVE_EOF) return refuse("damaged archive");
        if (auto why = pass.entryDone(); !why.empty()) return refuse(why);
    }
    if (rc != ARCHIVE_EOF) return refuse("damaged archive");
    ExtractResult fine;
    fine.ok = true;
    return fine;
}

// Writes each entry below root and keeps the digest of each file as written.
class Unpack final : public Pass {
  public:
    explicit Unpack(std::filesystem::path root) : root_(std::move(root)), writer_(archive_write_disk_new()) {
        if (writer_)
            archive_write_disk_set_options(writer_.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                              ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                              ARCHIVE_EXTRACT_NO_OVERWRITE);
    }

    std::string entry(archive_entry* entry) override {
        name_ = entryName(entry);
        archive_entry_set_pathname(entry, (root_ / name_).c_str());
        if (!writer_ || archive_write_header(writer_.get(), entry) != ARCHIVE_OK) return cannotWrite();
        regular_ = archive_entry_filetype(entry) == AE_IFREG;
        crypto_generichash_init(&hash_, nullptr, 0, crypto_generichash_BYTES);
        return {};
    }
    std::string block(const void* block, std::size_t size, la_int64_t offset) override {
        if (archive_write_data_block(writer_.get(), block, size, offset) != ARCHIVE_OK) return cannotWrite();
        crypto_generichash_update(&hash_, static_cast<const unsigned char*>(block), size);
        return {};
    }
    std::string entryDone() override {
        if (archive_write_finish_entry(writer_.get()) != ARCHIVE_OK) return cannotWrite();
        if (regular_) {
            std::string digest(crypto_generichash_BYTES, '\0');
            crypto_generichash_final(&hash_, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
            files_.push_back({name_.lexically_normal(), std::move(digest)});
        }
        return {};
    }
    bool close() { return archive_write_close(writer_.get()) == ARCHIVE_OK; }
    std::vector<ExtractedFile> files() && { return std::move(files_); }

  private:
    std::string cannotWrite() const { return "cannot write " + name_.string(); }

    const std::filesystem::path root_;
    Writer writer_;
    std::filesystem::path name_;
    bool regular_ = false;
    crypto_generichash_state hash_{};
    std::vector<ExtractedFile> files_;
};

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

    // The first reading writes nothing; the second checks everything again as it writes, so
    // that a reading which brings something new is refused as well.
    Pass checking;
    if (ExtractResult checked = readArchive(bytes, limits, checking); !checked.ok) return checked;
    Unpack unpack(root);
    ExtractResult result = readArchive(bytes, limits, unpack);
    if (!result.ok) return result;
    if (!unpack.close()) return refuse("cannot finish writing");
    result.files = std::move(unpack).files();
    return result;
}

}  // namespace tarv::update
