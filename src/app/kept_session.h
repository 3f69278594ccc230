#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/settings.h"
#include "platform/share_list.h"
#include "text/text.h"
#include "transfer/transfer_job.h"

class QWidget;

namespace tarv::app {

class Context;

// What the program keeps of itself between two starts: the list (its rows with their
// ticks, statuses, tries and details), what 继续上次转存 needs of the last run, and the main
// window's input boxes. Never a cookie, a token or the sign-in: the next start signs in anew.
struct KeptSession {
    std::vector<platform::ShareRow> rows;  // their ids are not kept
    std::map<std::string, Text> boxes;     // control name, value
    // The last run's, its rows by index into rows.
    std::optional<transfer::TransferJob::ResumeState> resume;
};

// The session as the file holds it: JSON, its texts in UTF-8.
std::string encodeSession(const KeptSession& session);
// False, with why, for a text that is not such a file; session is then left as it was.
bool decodeSession(std::string_view text, KeptSession& session, std::string& error);

// The main window's boxes whose values are kept.
const std::vector<std::string_view>& keptBoxes();

// Where the session is kept: "$XDG_STATE_HOME/tarvororav/session.json" (~/.local/state/…
// when XDG_STATE_HOME is unset), or "session.json" in ownFolder when one is given (the
// demo's, apart from the user's). Empty, and nothing is kept, when the settings say
// [session] keep = false or no folder is named.
std::filesystem::path sessionFile(const platform::Settings& settings, const std::filesystem::path& ownFolder,
                                  const std::function<const char*(const char*)>& environment);

// Writes the Context's session to its file on a thread of its own, never the caller's: at most
// every interval while something changes, at once when asked (flush), and once more when it
// goes. Each write
// replaces the file in one step, so a crash loses at most the last interval's changes.
class SessionKeeper {
  public:
    static constexpr std::chrono::milliseconds kInterval{2000};

    SessionKeeper(std::filesystem::path file, Context& context);
    ~SessionKeeper();
    SessionKeeper(const SessionKeeper&) = delete;
    SessionKeeper& operator=(const SessionKeeper&) = delete;

    // From any thread: a box's value as the window shows it now.
    void setBox(std::string_view name, const Text& value);
    // Writes what changed and waits until it is written.
    void flush();
    // The writes made so far, and why the last one failed (empty when it did not).
    std::uint64_t writes() const;
    std::string lastError() const;

  private:
    void run(std::stop_token stop);
    // Writes the session when it differs from what the last write held.
    void writeIfChanged();

    const std::filesystem::path file_;
    Context& context_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::map<std::string, Text> boxes_;
    std::uint64_t boxesVersion_ = 1;
    std::uint64_t flushAsked_ = 0;
    std::uint64_t flushDone_ = 0;
    std::uint64_t writes_ = 0;
    std::string lastError_;
    // What the last write held: the list's revision, the boxes' version, the run and whether
    // it was resumable.
    std::optional<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, bool>> written_;
    std::jthread thread_;  // last: it ends before the rest goes
};

// The keeper learns each kept box of window's values as it changes, the first one now.
void keepBoxesOf(QWidget& window, SessionKeeper& keeper);

// Reads the kept session into the context (rows, boxes through its Ui, the last run) at a
// start. A file that cannot be read is set aside as "session.bad" beside it; the message
// that says so is returned, empty when there was nothing to say.
Text restoreSession(const std::filesystem::path& file, Context& context);

}  // namespace tarv::app
