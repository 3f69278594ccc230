#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "drive/transfer_outcome.h"
#include "text/text.h"

namespace tarv::platform {

using RowId = std::uint64_t;  // 0 is never a row

inline constexpr int kShareColumns = 5;
inline constexpr int kLinkColumn = 3;
inline constexpr int kStatusColumn = 4;

// The texts of one row's cells in one heap block (their ends, then their bytes), so a
// row costs one allocation instead of one per long cell and no unused string capacity.
// [] reads a cell as a view, valid until the row changes; on a row that may be written,
// [] also takes an assignment, which rebuilds the block.
class RowCells {
  public:
    class View : public std::string_view {
      public:
        explicit View(std::string_view text) : std::string_view(text) {}
        operator Text() const { return Text(*this); }  // NOLINT(google-explicit-constructor)
    };
    class Ref : public View {
      public:
        Ref(RowCells& owner, std::size_t column)
            : View(std::as_const(owner)[column]), owner_(owner), column_(column) {}
        Ref(const Ref&) = default;
        ~Ref() = default;
        Ref& operator=(std::string_view text) {
            owner_.set(column_, text);
            return *this;
        }
        // cells[a] = cells[b] copies the text; a Ref never rebinds to another cell.
        Ref& operator=(const Ref& other) { return *this = std::string_view(other); }

      private:
        RowCells& owner_;
        std::size_t column_;
    };

    RowCells() = default;
    explicit RowCells(const std::array<Text, kShareColumns>& cells);
    RowCells(const RowCells& other);
    RowCells& operator=(const RowCells& other);
    RowCells(RowCells&&) noexcept = default;
    RowCells& operator=(RowCells&&) noexcept = default;
    ~RowCells() = default;

    View operator[](std::size_t column) const;
    Ref operator[](std::size_t column) { return {*this, column}; }
    void set(std::size_t column, std::string_view text);
    static constexpr std::size_t size() { return kShareColumns; }

  private:
    friend class NewRow;
    friend class ShareList;
    // Room for any row number in column 0: ShareList numbers a new row under its lock by
    // writing into the block built before, not by building another.
    static constexpr std::size_t kNumberRoom = 10;
    void assignWithNumberRoom(std::array<std::string_view, kShareColumns> cells);
    void writeNumber(std::size_t number);  // only into a block from assignWithNumberRoom
    void assign(const std::array<std::string_view, kShareColumns>& cells);
    std::size_t blockSize() const;

    std::unique_ptr<char[]> block_;  // none while every cell is empty
};

// How a row's transfer ended. Failed: the drive's definite answer; GaveUp: the tries ran
// out on transient or throttled failures; Unknown: sent, and neither an answer nor the folder
// says whether it landed; Repeated: another row of the run holds the same share, and that
// row's tries are the share's.
// Working: its transfer is under way, no end yet.
enum class RowEnd : std::uint8_t {
    Succeeded,
    Failed,
    GaveUp,
    Unknown,
    Captcha,
    Stopped,
    Blocked,
    Working,
    Repeated
};

// A row's transfer as it ended: its 转存状态 text is made from this where it is shown.
struct RowState {
    RowEnd end = RowEnd::Failed;
    int tries = 0;
    drive::TransferOutcome last;  // the last try's, without its files and detail
    // A check read the share and sent no transfer; Succeeded then says it can be transferred,
    // and files how many files it holds.
    bool check = false;
    std::size_t files = 0;

    // Its share is in the drive now: transferred, or there already.
    bool inDrive() const {
        return !check && (end == RowEnd::Succeeded || last.what == drive::Happened::Exists);
    }
    // Nothing is left to do for it: in the drive, found valid by a check, or another row's share.
    bool settled() const {
        return inDrive() || end == RowEnd::Repeated || (check && end == RowEnd::Succeeded);
    }
};

// Makes a row's 转存状态 text from its state.
using StatusWords = std::function<Text(const RowState&)>;
// What names the share of a link cell, so that two rows of one share can be told; empty for a
// cell that names none (it is then never a duplicate).
using ShareKey = std::function<std::string(std::string_view link)>;

struct ShareRow {
    RowId id = 0;
    RowCells cells;  // 反选 (number), 文件名, 分享时间, 文件URL, 转存状态
    std::int64_t value = 0;
    std::int32_t image = -1;
    bool checked = false;
    // How its transfer ended, when one did; the status cell then stays empty.
    std::shared_ptr<const RowState> state{};
    // Why the status is what it is (the drive's errno and message, a network error), shown
    // beside the status; written with it, so it never explains another status.
    Text statusDetail{};
};

// A row's cells made ready before the store is locked (column 0 is left for its number).
class NewRow {
  public:
    explicit NewRow(const std::array<std::string_view, kShareColumns>& cells) {
        cells_.assignWithNumberRoom(cells);
    }
    // With its share's key worked out already (by whoever knows the share's ids), so a
    // checked append need not read the link under the store's lock.
    NewRow(const std::array<std::string_view, kShareColumns>& cells, std::string shareKey) : NewRow(cells) {
        key_ = std::move(shareKey);
    }

  private:
    friend class ShareList;
    RowCells cells_;
    std::string key_;
};

// The rows of the share list. Every operation may be called from any thread and
// never waits for the GUI thread; the Qt model catches up from changes().
class ShareList {
  public:
    int count() const;
    int columnCount() const { return kShareColumns; }

    // Adds a row filled with cells and returns its index, in one step, so rows of
    // concurrent workers never interleave. With numbered, column 0 becomes index + 1.
    int append(std::array<Text, kShareColumns> cells, bool numbered = true);
    // Adds numbered rows in one step, so a page's rows stay together and the store is locked
    // once for all of them, and only to number and place them. Returns the index of the last,
    // -1 for none. rows are moved from.
    int appendNumbered(std::vector<NewRow>& rows);
    // As appendNumbered, but a row whose share (its link cell, by the list's share key) is in
    // the list already, or earlier in rows, is left out: the test and the append are one step,
    // so workers that append at once never both add one share.
    struct Appended {
        int last = -1;  // index of the last row appended, -1 for none
        int skipped = 0;
    };
    Appended appendNumberedNew(std::vector<NewRow>& rows);
    // One row of a link, numbered, unless its share is in the list already: its index, or -1.
    int appendLinkNew(const Text& link);
    // How the shares of link cells are named; set once, before rows come. Without it no row
    // is a duplicate.
    void setShareKey(ShareKey key);
    // The share a link cell names, by the list's share key; empty without one.
    std::string shareKeyOf(std::string_view link) const;

    // The status column reads the row's state in the list's words (setStatusWords) where
    // it has one. Empty for a row or column that does not exist.
    Text cell(int row, int column) const;
    void setCell(int row, int column, const Text& value);  // the status cell loses its state and detail
    // How states read in the status column; set once, before any row has a state.
    void setStatusWords(StatusWords words);
    // The status column's text of a row (under readById, say).
    Text statusText(const ShareRow& row) const;
    Text statusDetail(int row) const;
    bool checked(int row) const;
    void setChecked(int row, bool checked);
    void setAllChecked(bool checked);
    int image(int row) const;  // -1 for none
    void setImage(int row, int image);
    std::int64_t value(int row) const;
    void setValue(int row, std::int64_t value);
    void remove(int row);
    void clear();

    // Rows move (sort, filter): a status written by id lands on its own share.
    RowId idAt(int row) const;    // 0 when the row does not exist
    int indexOf(RowId id) const;  // -1 when the row is gone
    // Writing the status cell this way clears its detail.
    bool setCellById(RowId id, int column, const Text& value);
    Text cellById(RowId id, int column) const;
    // The status cell and its detail in one step.
    bool setStatusById(RowId id, const Text& status, const Text& detail);
    // A transfer's end state and its detail in one step.
    bool setStateById(RowId id, RowState state, const Text& detail);

    // A copy of the rows, their status cells in the list's words.
    std::vector<ShareRow> snapshot() const;
    // Runs edit on the rows under the store's lock, for whole-list operations (sort,
    // filter, renumber). edit must not call into Ui or back into this store.
    template <typename Edit>
    void edit(Edit&& editRows) {
        std::lock_guard lock(mutex_);
        editRows(rows_);
        reshaped();
    }
    // Adds a row with a fresh id under the lock; only for use inside edit().
    RowId newId() { return nextId_++; }
    // Counts the changes of the rows, of any kind: a keeper of the list writes it again when
    // this moved.
    std::uint64_t revision() const;

    // The changes that replace or delete rows (a fetch's start, an import, 清空所有, the filter,
    // Delete) can be taken back: the rows as they were, whole (cells, checks, statuses and
    // their details, ids), go onto a short history, in the same step as the change where the
    // change is made here. The oldest level goes once kUndoLevels are kept.
    static constexpr std::size_t kUndoLevels = 5;
    void clearKeepingUndo();
    // Removes the rows with these ids and numbers the rest by position again; the number
    // removed. Keeps a level only when some row went.
    int removeKeepingUndo(const std::vector<RowId>& ids);
    // Keeps the rows as they are now, for a change that the caller then makes with edit().
    void keepForUndo();
    // Puts back the rows as they were before the newest kept change (the rows of now are
    // dropped; there is no redo). False when nothing is kept.
    bool undo();
    std::size_t undoLevels() const;

    // What changed since the model last looked.
    struct Changes {
        std::uint64_t layoutVersion = 0;  // bumps on removal, clear, reorder
        int count = 0;
        int firstChanged = -1;  // span of rows changed in place, -1 when none
        int lastChanged = -1;
        unsigned changedColumns = 0;  // bit c: column c changed in some row of the span
    };

    // For the Qt model, which shows knownCount rows of layout knownLayout: what it
    // needs to catch up, read and reset in one step. After a reshape ids holds every
    // row's id in order; otherwise only those of rows appended after knownCount.
    struct Update {
        Changes changes;
        bool reshaped = false;
        std::vector<RowId> ids;
    };
    Update takeUpdate(std::uint64_t knownLayout, int knownCount);
    // The row with id, looked for at index hint first; none when it is gone.
    std::optional<ShareRow> rowById(RowId id, int hint = -1) const;
    // Runs read on the row with id under the store's lock, without copying it; false when
    // the row is gone. read must not call into Ui or back into this store.
    template <typename Read>
    bool readById(RowId id, int hint, Read&& read) const {
        std::lock_guard lock(mutex_);
        const int at = find(id, hint);
        if (at < 0) return false;
        read(rows_[at]);
        return true;
    }
    bool setCheckedById(RowId id, bool checked);

  private:
    void touched(int row, unsigned columns);  // with mutex_ held
    void reshaped();                          // with mutex_ held
    void keep(std::vector<ShareRow> rows);    // with mutex_ held
    int find(RowId id, int hint) const;       // with mutex_ held; -1 when gone
    void indexShares();                       // with mutex_ held: keys_ as the rows are now
    bool appendIfNew(RowCells cells,
                     std::string key);  // with mutex_ held and keys_ current; key may be empty

    mutable std::mutex mutex_;
    StatusWords words_;
    ShareKey shareKey_;
    // The shares of the rows' links, built when a check needs them after any change of rows or
    // links, then kept current by the checked appends alone.
    std::unordered_set<std::string> keys_;
    bool keysCurrent_ = false;
    std::vector<ShareRow> rows_;
    std::deque<std::vector<ShareRow>> undo_;  // newest at the back
    RowId nextId_ = 1;
    std::uint64_t revision_ = 0;
    std::uint64_t layoutVersion_ = 0;
    int firstChanged_ = -1;
    int lastChanged_ = -1;
    unsigned changedColumns_ = 0;
};

}  // namespace tarv::platform
