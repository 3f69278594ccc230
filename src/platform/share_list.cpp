#include "platform/share_list.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tarv::platform {

namespace {
unsigned columnBit(int column) {
    return 1u << static_cast<unsigned>(column);
}

using End = std::uint32_t;  // where a cell's bytes end, counted from the first cell's start
constexpr std::size_t kHeader = sizeof(End) * kShareColumns;

End endAt(const char* block, std::size_t column) {
    End end = 0;
    std::memcpy(&end, block + column * sizeof(End), sizeof(End));
    return end;
}

bool valid(const std::vector<ShareRow>& rows, int row) {
    return row >= 0 && row < static_cast<int>(rows.size());
}

void writeCell(ShareRow& row, int column, const Text& value) {
    row.cells[column] = value;
    if (column == kStatusColumn) {
        row.statusDetail.clear();
        row.state.reset();
    }
}
}  // namespace

RowCells::RowCells(const std::array<Text, kShareColumns>& cells) {
    std::array<std::string_view, kShareColumns> views;
    for (std::size_t i = 0; i < kShareColumns; ++i) views[i] = cells[i];
    assign(views);
}

RowCells::RowCells(const RowCells& other) {
    if (!other.block_) return;
    const std::size_t size = other.blockSize();
    block_ = std::make_unique_for_overwrite<char[]>(size);
    std::memcpy(block_.get(), other.block_.get(), size);
}

RowCells& RowCells::operator=(const RowCells& other) {
    if (this != &other) *this = RowCells(other);
    return *this;
}

RowCells::View RowCells::operator[](std::size_t column) const {
    if (!block_ || column >= kShareColumns) return View(std::string_view());
    const End begin = column == 0 ? 0 : endAt(block_.get(), column - 1);
    return View(std::string_view(block_.get() + kHeader + begin, endAt(block_.get(), column) - begin));
}

void RowCells::set(std::size_t column, std::string_view text) {
    if (column >= kShareColumns) return;
    std::array<std::string_view, kShareColumns> views;
    for (std::size_t i = 0; i < kShareColumns; ++i) views[i] = i == column ? text : (*this)[i];
    assign(views);  // builds the new block before the old one (text may lie in it) goes
}

void RowCells::assign(const std::array<std::string_view, kShareColumns>& cells) {
    std::size_t total = 0;
    for (std::string_view cell : cells) total += cell.size();
    if (total == 0) {
        block_.reset();
        return;
    }
    auto block = std::make_unique_for_overwrite<char[]>(kHeader + total);
    End end = 0;
    for (std::size_t i = 0; i < kShareColumns; ++i) {
        if (!cells[i].empty()) std::memcpy(block.get() + kHeader + end, cells[i].data(), cells[i].size());
        end += static_cast<End>(cells[i].size());
        std::memcpy(block.get() + i * sizeof(End), &end, sizeof(End));
    }
    block_ = std::move(block);
}

void RowCells::assignWithNumberRoom(std::array<std::string_view, kShareColumns> cells) {
    static constexpr char kRoom[kNumberRoom] = {};
    cells[0] = std::string_view(kRoom, kNumberRoom);
    assign(cells);
}

void RowCells::writeNumber(std::size_t number) {
    char digits[kNumberRoom + 10];
    const std::size_t length = std::min<std::size_t>(
        std::to_chars(digits, digits + sizeof digits, number).ptr - digits, kNumberRoom);
    if (!block_) {  // a row moved from already: it is only its number now
        assign({std::string_view(digits, length), {}, {}, {}, {}});
        return;
    }
    const End unused = static_cast<End>(kNumberRoom - length);
    char* const bytes = block_.get() + kHeader;
    const End total = endAt(block_.get(), kShareColumns - 1);
    std::memmove(bytes + length, bytes + kNumberRoom, total - kNumberRoom);
    std::memcpy(bytes, digits, length);
    for (std::size_t i = 0; i < kShareColumns; ++i) {
        const End end = endAt(block_.get(), i) - unused;
        std::memcpy(block_.get() + i * sizeof(End), &end, sizeof(End));
    }
}

std::size_t RowCells::blockSize() const {
    return block_ ? kHeader + endAt(block_.get(), kShareColumns - 1) : 0;
}

int ShareList::count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

int ShareList::append(std::array<Text, kShareColumns> cells, bool numbered) {
    std::lock_guard lock(mutex_);
    keysCurrent_ = false;
    const int index = static_cast<int>(rows_.size());
    if (numbered) cells[0] = std::to_string(index + 1);
    rows_.push_back(ShareRow{nextId_++, RowCells(cells)});
    ++revision_;
    return index;
}

int ShareList::appendNumbered(std::vector<NewRow>& rows) {
    if (rows.empty()) return -1;
    std::lock_guard lock(mutex_);
    keysCurrent_ = false;
    for (NewRow& row : rows) {
        row.cells_.writeNumber(rows_.size() + 1);
        rows_.push_back(ShareRow{nextId_++, std::move(row.cells_)});
    }
    ++revision_;
    return static_cast<int>(rows_.size()) - 1;
}

void ShareList::setShareKey(ShareKey key) {
    std::lock_guard lock(mutex_);
    shareKey_ = std::move(key);
    keysCurrent_ = false;
}

std::string ShareList::shareKeyOf(std::string_view link) const {
    // The key is set once, before any worker reads it.
    return shareKey_ ? shareKey_(link) : std::string();
}

void ShareList::indexShares() {
    if (keysCurrent_) return;
    keys_.clear();
    if (shareKey_)
        for (const ShareRow& row : rows_) {
            std::string key = shareKey_(row.cells[kLinkColumn]);
            if (!key.empty()) keys_.insert(std::move(key));
        }
    keysCurrent_ = true;
}

bool ShareList::appendIfNew(RowCells cells, std::string key) {
    if (shareKey_) {
        if (key.empty()) key = shareKey_(cells[kLinkColumn]);
        if (!key.empty() && !keys_.insert(std::move(key)).second) return false;
    }
    cells.writeNumber(rows_.size() + 1);
    rows_.push_back(ShareRow{nextId_++, std::move(cells)});
    return true;
}

ShareList::Appended ShareList::appendNumberedNew(std::vector<NewRow>& rows) {
    Appended appended;
    if (rows.empty()) return appended;
    std::lock_guard lock(mutex_);
    indexShares();
    for (NewRow& row : rows)
        if (!appendIfNew(std::move(row.cells_), std::move(row.key_))) ++appended.skipped;
    if (appended.skipped < static_cast<int>(rows.size())) {
        appended.last = static_cast<int>(rows_.size()) - 1;
        ++revision_;
    }
    return appended;
}

int ShareList::appendLinkNew(const Text& link) {
    std::vector<NewRow> row;
    row.emplace_back(std::array<std::string_view, kShareColumns>{{{}, {}, {}, link, {}}});
    return appendNumberedNew(row).last;
}

Text ShareList::cell(int row, int column) const {
    std::lock_guard lock(mutex_);
    if (!valid(rows_, row) || column < 0 || column >= kShareColumns) return {};
    if (column == kStatusColumn) return statusText(rows_[row]);
    return rows_[row].cells[column];
}

void ShareList::setStatusWords(StatusWords words) {
    std::lock_guard lock(mutex_);
    words_ = std::move(words);
}

Text ShareList::statusText(const ShareRow& row) const {
    if (row.state && words_) return words_(*row.state);
    return row.cells[kStatusColumn];
}

void ShareList::setCell(int row, int column, const Text& value) {
    std::lock_guard lock(mutex_);
    if (!valid(rows_, row) || column < 0 || column >= kShareColumns) return;
    writeCell(rows_[row], column, value);
    touched(row, columnBit(column));
}

Text ShareList::statusDetail(int row) const {
    std::lock_guard lock(mutex_);
    return valid(rows_, row) ? rows_[row].statusDetail : Text();
}

bool ShareList::checked(int row) const {
    std::lock_guard lock(mutex_);
    return valid(rows_, row) && rows_[row].checked;
}

void ShareList::setChecked(int row, bool checked) {
    std::lock_guard lock(mutex_);
    if (!valid(rows_, row)) return;
    rows_[row].checked = checked;
    touched(row, columnBit(0));
}

void ShareList::setAllChecked(bool checked) {
    std::lock_guard lock(mutex_);
    if (rows_.empty()) return;
    for (auto& r : rows_) r.checked = checked;
    touched(0, columnBit(0));
    touched(static_cast<int>(rows_.size()) - 1, columnBit(0));
}

int ShareList::image(int row) const {
    std::lock_guard lock(mutex_);
    return valid(rows_, row) ? rows_[row].image : -1;
}

void ShareList::setImage(int row, int image) {
    std::lock_guard lock(mutex_);
    if (!valid(rows_, row)) return;
    rows_[row].image = image;
    touched(row, columnBit(0));
}

std::int64_t ShareList::value(int row) const {
    std::lock_guard lock(mutex_);
    return valid(rows_, row) ? rows_[row].value : 0;
}

void ShareList::setValue(int row, std::int64_t value) {
    std::lock_guard lock(mutex_);
    if (!valid(rows_, row)) return;
    rows_[row].value = value;
    ++revision_;
}

void ShareList::remove(int row) {
    std::lock_guard lock(mutex_);
    if (!valid(rows_, row)) return;
    rows_.erase(rows_.begin() + row);
    reshaped();
}

void ShareList::clear() {
    std::lock_guard lock(mutex_);
    rows_.clear();
    reshaped();
}

void ShareList::clearKeepingUndo() {
    std::lock_guard lock(mutex_);
    // The rows themselves go onto the history: a clear copies nothing.
    keep(std::move(rows_));
    rows_.clear();
    reshaped();
}

int ShareList::removeKeepingUndo(const std::vector<RowId>& ids) {
    if (ids.empty()) return 0;
    std::vector<RowId> gone = ids;
    std::sort(gone.begin(), gone.end());
    std::lock_guard lock(mutex_);
    std::vector<ShareRow> kept;
    kept.reserve(rows_.size());
    for (const ShareRow& row : rows_)
        if (!std::binary_search(gone.begin(), gone.end(), row.id)) kept.push_back(row);
    const int removed = static_cast<int>(rows_.size() - kept.size());
    if (removed == 0) return 0;
    for (std::size_t i = 0; i < kept.size(); ++i) kept[i].cells[0] = std::to_string(i + 1);
    keep(std::exchange(rows_, std::move(kept)));
    reshaped();
    return removed;
}

void ShareList::keepForUndo() {
    std::lock_guard lock(mutex_);
    keep(rows_);
}

bool ShareList::undo() {
    std::lock_guard lock(mutex_);
    if (undo_.empty()) return false;
    rows_ = std::move(undo_.back());
    undo_.pop_back();
    reshaped();
    return true;
}

std::size_t ShareList::undoLevels() const {
    std::lock_guard lock(mutex_);
    return undo_.size();
}

void ShareList::keep(std::vector<ShareRow> rows) {
    undo_.push_back(std::move(rows));
    while (undo_.size() > kUndoLevels) undo_.pop_front();
}

RowId ShareList::idAt(int row) const {
    std::lock_guard lock(mutex_);
    return valid(rows_, row) ? rows_[row].id : 0;
}

int ShareList::indexOf(RowId id) const {
    std::lock_guard lock(mutex_);
    return find(id, -1);
}

bool ShareList::setCellById(RowId id, int column, const Text& value) {
    std::lock_guard lock(mutex_);
    if (column < 0 || column >= kShareColumns) return false;
    const int at = find(id, -1);
    if (at < 0) return false;
    writeCell(rows_[at], column, value);
    touched(at, columnBit(column));
    return true;
}

bool ShareList::setStatusById(RowId id, const Text& status, const Text& detail) {
    std::lock_guard lock(mutex_);
    const int at = find(id, -1);
    if (at < 0) return false;
    rows_[at].cells[kStatusColumn] = status;
    rows_[at].state.reset();
    rows_[at].statusDetail = detail;
    touched(at, columnBit(kStatusColumn));
    return true;
}

bool ShareList::setStateById(RowId id, RowState state, const Text& detail) {
    state.last.files.clear();
    state.last.detail.clear();
    auto kept = std::make_shared<const RowState>(std::move(state));
    std::lock_guard lock(mutex_);
    const int at = find(id, -1);
    if (at < 0) return false;
    rows_[at].cells[kStatusColumn] = std::string_view();
    rows_[at].state = std::move(kept);
    rows_[at].statusDetail = detail;
    touched(at, columnBit(kStatusColumn));
    return true;
}

Text ShareList::cellById(RowId id, int column) const {
    std::lock_guard lock(mutex_);
    if (column < 0 || column >= kShareColumns) return {};
    const int at = find(id, -1);
    if (at < 0) return {};
    if (column == kStatusColumn) return statusText(rows_[at]);
    return rows_[at].cells[column];
}

std::vector<ShareRow> ShareList::snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<ShareRow> copy = rows_;
    if (words_)
        for (ShareRow& row : copy)
            if (row.state) row.cells[kStatusColumn] = words_(*row.state);
    return copy;
}

ShareList::Update ShareList::takeUpdate(std::uint64_t knownLayout, int knownCount) {
    std::lock_guard lock(mutex_);
    Update u;
    u.changes =
        Changes{layoutVersion_, static_cast<int>(rows_.size()), firstChanged_, lastChanged_, changedColumns_};
    u.reshaped = layoutVersion_ != knownLayout;
    const std::size_t from = u.reshaped ? 0 : static_cast<std::size_t>(std::max(knownCount, 0));
    if (from < rows_.size()) {
        u.ids.reserve(rows_.size() - from);
        for (std::size_t i = from; i < rows_.size(); ++i) u.ids.push_back(rows_[i].id);
    }
    firstChanged_ = lastChanged_ = -1;
    changedColumns_ = 0;
    return u;
}

int ShareList::find(RowId id, int hint) const {
    if (valid(rows_, hint) && rows_[hint].id == id) return hint;
    // Rows keep their append order (ascending ids) unless sorted, so a binary search by id
    // usually hits. Written out: std::lower_bound may not be given rows out of id order.
    std::size_t low = 0;
    std::size_t high = rows_.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (rows_[middle].id < id)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < rows_.size() && rows_[low].id == id) return static_cast<int>(low);
    const auto it = std::find_if(rows_.begin(), rows_.end(), [id](const ShareRow& r) { return r.id == id; });
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

std::optional<ShareRow> ShareList::rowById(RowId id, int hint) const {
    std::lock_guard lock(mutex_);
    const int at = find(id, hint);
    if (at < 0) return std::nullopt;
    return rows_[at];
}

bool ShareList::setCheckedById(RowId id, bool checked) {
    std::lock_guard lock(mutex_);
    const int at = find(id, -1);
    if (at < 0) return false;
    rows_[at].checked = checked;
    touched(at, columnBit(0));
    return true;
}

std::uint64_t ShareList::revision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

void ShareList::touched(int row, unsigned columns) {
    if (columns & columnBit(kLinkColumn)) keysCurrent_ = false;
    ++revision_;
    if (firstChanged_ < 0 || row < firstChanged_) firstChanged_ = row;
    if (row > lastChanged_) lastChanged_ = row;
    changedColumns_ |= columns;
}

void ShareList::reshaped() {
    keysCurrent_ = false;
    ++revision_;
    ++layoutVersion_;
    firstChanged_ = lastChanged_ = -1;
    changedColumns_ = 0;
}

}  // namespace tarv::platform
