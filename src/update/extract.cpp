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

ExtractResult extractArchive(std::string_view bytes, const std::filesystem::path& destination) {
    std::error_code error;
    const auto root = std::filesystem::canonical(destination, error);
    if (error || !std::filesystem::is_directory(root)) return refuse("no destination folder");

    {
        Reader reader = openReader(bytes);
        if (!reader) return refuse("not an archive");
        archive_entry* entry = nullptr;
        int rc = ARCHIVE_OK;
        while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
            if (auto problem = entryProblem(entry); !problem.empty()) return refuse(problem);
            if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) return refuse("damaged archive");
        }
        if (rc != ARCHIVE_EOF) return refuse("damaged archive");
    }

    Reader reader = openReader(bytes);
    Writer writer(archive_write_disk_new());
    if (!reader || !writer) return refuse("not an archive");
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_NO_OVERWRITE);
    ExtractResult result;
    archive_entry* entry = nullptr;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        // Checked again: a second read of the same bytes must not bring anything new.
        if (auto problem = entryProblem(entry); !problem.empty()) return refuse(problem);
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
