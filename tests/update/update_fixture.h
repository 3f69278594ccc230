#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/network.h"
#include "platform/settings.h"
#include "update/update_flow.h"
#include "update/update_view.h"

namespace tarv::update::test {

namespace fs = std::filesystem;

inline std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every path below root, relative, so a test can see exactly what appeared.
inline std::set<std::string> listTree(const fs::path& root) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.insert(fs::relative(entry.path(), root).string());
    return names;
}

// Thrown by RecordingView::endProcess so a test can see that the process would end.
struct ProcessEnded {};

// A view without a screen: records what the flow showed, told, asked and started, in
// order, and answers its questions from a script. One thread at a time calls it (a test that
// runs a download on a thread of its own gives that thread a view of its own).
class RecordingView final : public UpdateView {
  public:
    struct Dialog {
        Text text;
        bool question;
    };

    void showNotes(const Text& text) override { notes.push_back(text); }
    void showDownload(const DownloadFigures& shown) override {
        figures.push_back(shown);
        if (onDownload) onDownload(shown);
    }
    void tell(const Text& message) override { dialogs.push_back({message, false}); }
    bool ask(const Text& question) override {
        dialogs.push_back({question, true});
        return answer;
    }
    void openWindow() override {
        ++opened;
        if (onOpen) onOpen();
    }
    void closeWindow() override { ++closed; }
    bool mayEndProgram() override {
        ++endQuestions;
        return onEndQuestion ? onEndQuestion() : true;
    }
    bool startProgram(const fs::path& program) override {
        started.push_back(program);
        return starts;
    }
    [[noreturn]] void endProcess() override { throw ProcessEnded{}; }

    Text lastNotes() const { return notes.empty() ? Text() : notes.back(); }
    int bar() const { return figures.empty() ? 0 : figures.back().position; }

    // Scripts, set before the flow runs.
    bool answer = true;  // OK
    std::function<void()> onOpen;
    // After every chunk, on the downloading thread: how another thread learns of progress.
    std::function<void(const DownloadFigures&)> onDownload;
    std::function<bool()> onEndQuestion;  // the answer to mayEndProgram; unset: yes
    bool starts = true;                   // whether a started program starts

    std::vector<Text> notes;
    std::vector<DownloadFigures> figures;
    std::vector<Dialog> dialogs;
    int opened = 0;
    int closed = 0;
    int endQuestions = 0;
    std::vector<fs::path> started;
};

// A folder of its own for each test, holding the "installed" program, a second one beside
// it that nothing may touch, and the user's cache folder (XDG_CACHE_HOME), where the update
// keeps its downloads.
class ProgramFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tarv-update-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = fs::canonical(pattern);
        dir = root / "program";
        outside = root / "outside";
        fs::create_directories(dir);
        fs::create_directories(outside);
        oldExe = dir / "tarvororav";
        writeAll(oldExe, "the old build");
        fs::permissions(oldExe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        flow.setProgramPath(oldExe);
        const char* before = std::getenv("XDG_CACHE_HOME");
        if (before) savedCacheHome = before;
        // NOLINTNEXTLINE(concurrency-mt-unsafe): before the test starts any thread
        setenv("XDG_CACHE_HOME", (root / "cache-home").c_str(), 1);
        cache = root / "cache-home" / "tarvororav";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // After the fixture's members, an emulator among them, have gone with their threads.
    ~ProgramFolder() override {
        // NOLINTBEGIN(concurrency-mt-unsafe): no thread of the test is left
        if (savedCacheHome)
            setenv("XDG_CACHE_HOME", savedCacheHome->c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        // NOLINTEND(concurrency-mt-unsafe)
    }

    // What the update left in the cache folder (nothing when it has none).
    std::set<std::string> cacheTree() const {
        return fs::exists(cache) ? listTree(cache) : std::set<std::string>{};
    }

    // Clicks 检测最新 and lives through the update window as the shell runs it: created →
    // run, then 按钮2 → close, and the destroy event → finish when the window did close.
    // True when the process would have ended after the install.
    bool checkAndClose(RecordingView& window) {
        window.onOpen = [this, &window] {
            flow.run(window);
            flow.close(window);
            if (window.closed > 0) flow.finish(window);
        };
        try {
            flow.checkForUpdate(window);
        } catch (const ProcessEnded&) {
            return true;
        }
        return false;
    }
    bool checkAndClose() { return checkAndClose(view); }

    fs::path root, dir, outside, oldExe, cache;
    std::optional<std::string> savedCacheHome;
    platform::Settings settings;
    UpdateFlow flow{settings, net::Network::defaults()};
    RecordingView view;
};

struct Entry {
    enum Kind { File, Folder, Symlink, Hardlink };
    Entry(std::string n, std::string c = {}, Kind k = File, std::string t = {})
        : name(std::move(n)), content(std::move(c)), kind(k), target(std::move(t)) {}
    std::string name;
    std::string content;
    Kind kind;
    std::string target;  // of a link
};

// An archive in a format libarchive writes (RAR it only reads); the extraction goes
// through the same generic reader whatever the format.
inline std::string makeArchive(const std::vector<Entry>& entries, bool zip = false) {
    std::string out;
    archive* a = archive_write_new();
    if (zip)
        archive_write_set_format_zip(a);
    else
        archive_write_set_format_pax_restricted(a);
    // Unpadded, so that a compressed archive is as small as its contents make it.
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* data, const void* buffer, std::size_t length) -> la_ssize_t {
            static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
            return static_cast<la_ssize_t>(length);
        },
        nullptr);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_perm(entry, 0755);
        switch (e.kind) {
            case Entry::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
                break;
            case Entry::Folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case Entry::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.target.c_str());
                break;
            case Entry::Hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.target.c_str());
                break;
        }
        archive_write_header(a, entry);
        if (e.kind == Entry::File) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// A tar archive of one file whose header declares size bytes and which then ends: what a
// publisher can claim without sending the bytes. Written by hand, since libarchive would pad
// the entry out to its size.
inline std::string declaredTarEntry(const std::string& name, std::uint64_t size) {
    std::string header(512, '\0');
    name.copy(header.data(), 99);
    std::memcpy(&header[100], "0000755", 7);
    std::memcpy(&header[108], "0000000", 7);
    std::memcpy(&header[116], "0000000", 7);
    // Base-256, for sizes beyond the octal field's 8 GiB.
    header[124] = '\x80';
    for (int i = 0; i < 8; ++i) header[135 - i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    std::memcpy(&header[136], "00000000000", 11);
    header[156] = '0';
    std::memcpy(&header[257], "ustar", 6);
    std::memcpy(&header[263], "00", 2);
    std::memset(&header[148], ' ', 8);
    unsigned sum = 0;
    for (const unsigned char c : header) sum += c;
    std::snprintf(&header[148], 8, "%06o", sum);
    return header + std::string(1024, '\0');
}

// A publisher of its own, for archives the emulator does not make.
struct TestPublisher {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    TestPublisher() {
        if (sodium_init() < 0) throw std::runtime_error("sodium");
        crypto_sign_keypair(publicKey, secretKey);
    }
    std::string sign(const std::string& bytes) const {
        std::string sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), secretKey);
        return sig;
    }
    std::string keyText() const {
        char text[sodium_base64_ENCODED_LEN(crypto_sign_PUBLICKEYBYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(text, sizeof text, publicKey, sizeof publicKey, sodium_base64_VARIANT_ORIGINAL);
        return text;
    }
};

}  // namespace tarv::update::test
