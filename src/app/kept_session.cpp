#include "app/kept_session.h"

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include <QLineEdit>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "app/context.h"
#include "app/settings_edit.h"
#include "platform/ui.h"
#include "text/encoding.h"

namespace tarv::app {

namespace {

using nlohmann::json;

// The file's own version: a later program that changes the form reads this one still.
constexpr int kVersion = 1;
constexpr std::string_view kFileName = "session.json";
constexpr std::string_view kBadName = "session.bad";

std::string utf8(std::string_view text) {
    return toUtf8(text);
}

Text textOf(const json& value) {
    return value.is_string() ? fromUtf8(value.get<std::string>()) : Text();
}

json outcomeJson(const drive::TransferOutcome& o) {
    json out = {{"what", static_cast<int>(o.what)},
                {"word", o.word},
                {"posted", o.posted},
                {"failure", static_cast<int>(o.failure)},
                {"httpStatus", o.httpStatus},
                {"emptyAnswer", o.emptyAnswer}};
    if (o.driveErrno) out["errno"] = *o.driveErrno;
    if (!o.driveMessage.empty()) out["message"] = utf8(o.driveMessage);
    return out;
}

// An enum's value from the file, held to the values it has.
template <typename Enum>
Enum enumOf(const json& value, Enum last, Enum otherwise) {
    if (!value.is_number_integer()) return otherwise;
    const auto n = value.get<long long>();
    if (n < 0 || n > static_cast<long long>(last)) return otherwise;
    return static_cast<Enum>(n);
}

drive::TransferOutcome outcomeOf(const json& in) {
    drive::TransferOutcome o;
    o.what = enumOf(in.value("what", json()), drive::Happened::Unanswered, drive::Happened::Unanswered);
    const int word = in.value("word", 0);
    o.word = static_cast<std::uint8_t>(word >= 0 && word < 256 ? word : 0);
    o.posted = in.value("posted", false);
    o.failure = enumOf(in.value("failure", json()), net::Failure::Forbidden, net::Failure::None);
    o.httpStatus = in.value("httpStatus", 0L);
    o.emptyAnswer = in.value("emptyAnswer", true);
    if (in.contains("errno") && in["errno"].is_number_integer()) o.driveErrno = in["errno"].get<long long>();
    o.driveMessage = textOf(in.value("message", json()));
    return o;
}

json rowJson(const platform::ShareRow& row) {
    json cells = json::array();
    for (std::size_t c = 0; c < platform::kShareColumns; ++c) cells.push_back(utf8(row.cells[c]));
    json out = {{"cells", std::move(cells)}};
    if (row.checked) out["checked"] = true;
    if (row.value != 0) out["value"] = row.value;
    if (row.image != -1) out["image"] = row.image;
    if (!row.statusDetail.empty()) out["detail"] = utf8(row.statusDetail);
    if (row.state) {
        out["state"] = {{"end", static_cast<int>(row.state->end)},
                        {"tries", row.state->tries},
                        {"last", outcomeJson(row.state->last)}};
        // A check's state reads as a check: its success is a valid link, not a transfer.
        if (row.state->check) {
            out["state"]["check"] = true;
            out["state"]["files"] = row.state->files;
        }
    }
    return out;
}

platform::ShareRow rowOf(const json& in) {
    platform::ShareRow row;
    std::array<Text, platform::kShareColumns> cells;
    const json& written = in.at("cells");
    for (std::size_t c = 0; c < platform::kShareColumns && c < written.size(); ++c)
        cells[c] = textOf(written[c]);
    row.cells = platform::RowCells(cells);
    row.checked = in.value("checked", false);
    row.value = in.value("value", std::int64_t{0});
    row.image = in.value("image", std::int32_t{-1});
    row.statusDetail = textOf(in.value("detail", json()));
    if (in.contains("state") && in["state"].is_object()) {
        const json& state = in["state"];
        platform::RowState kept;
        kept.end = enumOf(state.value("end", json()), platform::RowEnd::Repeated, platform::RowEnd::Failed);
        kept.tries = state.value("tries", 1);
        kept.check = state.value("check", false);
        kept.files = state.value("files", std::size_t{0});
        if (state.contains("last") && state["last"].is_object()) kept.last = outcomeOf(state["last"]);
        row.state = std::make_shared<const platform::RowState>(std::move(kept));
    }
    return row;
}

std::vector<std::uint64_t> indicesOf(const json& in) {
    std::vector<std::uint64_t> out;
    if (!in.is_array()) return out;
    for (const json& i : in)
        if (i.is_number_unsigned()) out.push_back(i.get<std::uint64_t>());
    return out;
}

}  // namespace

const std::vector<std::string_view>& keptBoxes() {
    static const std::vector<std::string_view> kBoxes{"编辑框_百度云ID", "编辑框_转存路径", "编辑框_关键词",
                                                      "编辑框_获取页",   "编辑框_间隔",     "编辑框_线程",
                                                      "编辑框_获取开始", "编辑框_转存开始"};
    return kBoxes;
}

std::string encodeSession(const KeptSession& session) {
    json rows = json::array();
    for (const platform::ShareRow& row : session.rows) rows.push_back(rowJson(row));
    json boxes = json::object();
    for (const auto& [name, value] : session.boxes) boxes[name] = utf8(value);
    json out = {{"version", kVersion}, {"rows", std::move(rows)}, {"boxes", std::move(boxes)}};
    if (session.resume)
        out["resume"] = {{"startRow", session.resume->request.startRow},
                         {"workers", session.resume->request.workers},
                         {"folder", utf8(session.resume->request.folder)},
                         {"check", session.resume->request.check},
                         {"only", session.resume->request.only},
                         {"finished", session.resume->finished},
                         {"again", session.resume->again}};
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool decodeSession(std::string_view text, KeptSession& session, std::string& error) {
    const json in = json::parse(text, nullptr, false);
    if (!in.is_object() || !in.contains("rows") || !in["rows"].is_array()) {
        error = "not a session file";
        return false;
    }
    if (in.value("version", 0) != kVersion) {
        error = "a session file of another version";
        return false;
    }
    KeptSession read;
    try {
        for (const json& row : in["rows"]) read.rows.push_back(rowOf(row));
        if (in.contains("boxes") && in["boxes"].is_object())
            for (const auto& [name, value] : in["boxes"].items()) read.boxes[name] = textOf(value);
        if (in.contains("resume") && in["resume"].is_object()) {
            const json& r = in["resume"];
            transfer::TransferJob::ResumeState resume;
            resume.request = {.startRow = r.value("startRow", 0),
                              .workers = r.value("workers", 1),
                              .folder = textOf(r.value("folder", json())),
                              .check = r.value("check", false),
                              .only = indicesOf(r.value("only", json()))};
            resume.finished = indicesOf(r.value("finished", json()));
            resume.again = indicesOf(r.value("again", json()));
            read.resume = std::move(resume);
        }
    } catch (const json::exception& e) {
        error = e.what();
        return false;
    }
    session = std::move(read);
    return true;
}

std::filesystem::path sessionFile(const platform::Settings& settings, const std::filesystem::path& ownFolder,
                                  const std::function<const char*(const char*)>& environment) {
    if (!settings.keepSession) return {};
    if (!ownFolder.empty()) return ownFolder / kFileName;
    const char* state = environment("XDG_STATE_HOME");
    if (state && *state) return std::filesystem::path(state) / "tarvororav" / kFileName;
    const char* home = environment("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local/state/tarvororav" / kFileName;
    return {};
}

SessionKeeper::SessionKeeper(std::filesystem::path file, Context& context)
    : file_(std::move(file)), context_(context), thread_([this](std::stop_token stop) { run(stop); }) {}

SessionKeeper::~SessionKeeper() {
    // The last changes go out on the writer's thread too, before it ends.
    flush();
    thread_.request_stop();
    thread_.join();
}

void SessionKeeper::setBox(std::string_view name, const Text& value) {
    std::lock_guard lock(mutex_);
    auto& kept = boxes_[std::string(name)];
    if (kept == value) return;
    kept = value;
    ++boxesVersion_;
}

void SessionKeeper::flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t asked = ++flushAsked_;
    wake_.notify_all();
    wake_.wait(lock, [&] { return flushDone_ >= asked; });
}

std::uint64_t SessionKeeper::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

std::string SessionKeeper::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void SessionKeeper::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::uint64_t asked = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, stop, kInterval, [&] { return flushAsked_ > flushDone_; });
            asked = flushAsked_;
        }
        writeIfChanged();
        {
            std::lock_guard lock(mutex_);
            flushDone_ = asked;
        }
        wake_.notify_all();
    }
}

void SessionKeeper::writeIfChanged() {
    KeptSession session;
    std::uint64_t boxesVersion = 0;
    {
        std::lock_guard lock(mutex_);
        session.boxes = boxes_;
        boxesVersion = boxesVersion_;
    }
    const transfer::TransferJob::Progress progress = context_.transfer.progress();
    const std::uint64_t revision = context_.rows.revision();
    const auto key = std::make_tuple(revision, boxesVersion, progress.run, progress.resumable);
    if (written_ == key) return;
    session.rows = context_.rows.snapshot();
    if (auto resume = context_.transfer.resumeState()) {
        // Rows by their place in the list: their ids are this run's only.
        std::map<platform::RowId, std::uint64_t> at;
        for (std::size_t i = 0; i < session.rows.size(); ++i) at[session.rows[i].id] = i;
        const auto indices = [&at](const std::vector<std::uint64_t>& ids) {
            std::vector<std::uint64_t> out;
            for (const std::uint64_t id : ids)
                if (const auto found = at.find(id); found != at.end()) out.push_back(found->second);
            return out;
        };
        resume->finished = indices(resume->finished);
        resume->again = indices(resume->again);
        resume->request.only = indices(resume->request.only);
        session.resume = std::move(*resume);
    }
    // The status cells hold the words of their states; the states themselves are kept.
    for (platform::ShareRow& row : session.rows) {
        if (!row.state) continue;
        row.cells[platform::kStatusColumn] = std::string_view();
        // A row under way when the program ends was stopped there.
        if (row.state->end == platform::RowEnd::Working) {
            platform::RowState stopped = *row.state;
            stopped.end = platform::RowEnd::Stopped;
            row.state = std::make_shared<const platform::RowState>(std::move(stopped));
        }
    }
    std::string error;
    const bool written = writeFileAtomically(file_.string(), encodeSession(session), error);
    std::lock_guard lock(mutex_);
    ++writes_;
    lastError_ = written ? std::string() : error;
    if (written) written_ = key;
}

void keepBoxesOf(QWidget& window, SessionKeeper& keeper) {
    for (const std::string_view name : keptBoxes()) {
        auto* box =
            window.findChild<QLineEdit*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        if (!box) continue;
        keeper.setBox(name, fromUtf8(box->text().toStdString()));
        QObject::connect(box, &QLineEdit::textChanged, box, [&keeper, name](const QString& text) {
            keeper.setBox(name, fromUtf8(text.toStdString()));
        });
    }
}

Text restoreSession(const std::filesystem::path& file, Context& context) {
    std::error_code failed;
    if (!std::filesystem::exists(file, failed)) return {};
    std::string content;
    std::string error;
    KeptSession session;
    {
        std::ifstream in(file, std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) error = "cannot be read";
    }
    if (error.empty() && decodeSession(content, session, error)) {
        std::vector<platform::RowId> ids;
        context.rows.edit([&](std::vector<platform::ShareRow>& rows) {
            rows.clear();
            for (platform::ShareRow& row : session.rows) {
                row.id = context.rows.newId();
                ids.push_back(row.id);
                rows.push_back(std::move(row));
            }
        });
        for (const auto& [name, value] : session.boxes)
            for (const std::string_view kept : keptBoxes())
                if (name == kept) context.ui.setText(platform::Window::Main, kept, value);
        if (session.resume) {
            const auto byId = [&ids](const std::vector<std::uint64_t>& indices) {
                std::vector<std::uint64_t> out;
                for (const std::uint64_t i : indices)
                    if (i < ids.size()) out.push_back(ids[i]);
                return out;
            };
            session.resume->finished = byId(session.resume->finished);
            session.resume->again = byId(session.resume->again);
            session.resume->request.only = byId(session.resume->request.only);
            context.transfer.restoreResumeState(*session.resume);
        }
        return {};
    }
    const std::filesystem::path bad = file.parent_path() / kBadName;
    std::filesystem::rename(file, bad, failed);
    return TXT("上次的列表读不出（") + fromUtf8(error) + TXT("），已另存为 ") + fromUtf8(bad.string()) +
           TXT("，这次从空列表开始。");
}

}  // namespace tarv::app
