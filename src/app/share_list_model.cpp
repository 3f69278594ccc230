#include "app/share_list_model.h"

#include <algorithm>
#include <bit>
#include <unordered_map>
#include <utility>

#include <QTimer>

#include "app/forms.h"
#include "text/encoding.h"

namespace tarv::app {

ShareListModel::ShareListModel(platform::ShareList& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows), timer_(new QTimer(this)) {
    // Appends from many workers arrive as one inserted range per tick instead of one
    // repaint per row.
    connect(timer_, &QTimer::timeout, this, &ShareListModel::catchUp);
    timer_->start(kCatchUpMs);
    catchUp();
}

int ShareListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int ShareListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : platform::kShareColumns;
}

QVariant ShareListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole &&
        !(role == Qt::CheckStateRole && index.column() == 0))
        return {};
    // Only the one text shown is copied, out of the store's lock.
    Text text;
    bool checked = false;
    const bool found = rows_.readById(
        shown_[static_cast<std::size_t>(index.row())], index.row(), [&](const platform::ShareRow& row) {
            checked = row.checked;
            // The status cell keeps its short text; the pointer over it tells why.
            if (role == Qt::ToolTipRole && index.column() == platform::kStatusColumn &&
                !row.statusDetail.empty())
                text = row.statusDetail;
            else if (role != Qt::CheckStateRole && index.column() == platform::kStatusColumn)
                text = rows_.statusText(row);
            else if (role != Qt::CheckStateRole)
                text = row.cells[static_cast<std::size_t>(index.column())];
        });
    if (!found) return {};  // gone from the store; the next catch-up removes it
    if (role == Qt::CheckStateRole) return checked ? Qt::Checked : Qt::Unchecked;
    if (text.empty()) return {};
    return QString::fromUtf8(toUtf8(text));
}

bool ShareListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::CheckStateRole ||
        index.column() != 0)
        return false;
    const bool on = value.value<Qt::CheckState>() == Qt::Checked;
    if (!rows_.setCheckedById(shown_[static_cast<std::size_t>(index.row())], on)) return false;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags ShareListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ShareListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    const auto columns = shareListColumns();
    if (section < 0 || section >= static_cast<int>(columns.size())) return {};
    const std::string_view h = columns[static_cast<std::size_t>(section)].header;
    return QString::fromUtf8(h.data(), static_cast<qsizetype>(h.size()));
}

platform::RowId ShareListModel::idAt(int row) const {
    return row >= 0 && row < rowCount() ? shown_[static_cast<std::size_t>(row)] : 0;
}

void ShareListModel::catchUp() {
    platform::ShareList::Update u = rows_.takeUpdate(layout_, static_cast<int>(shown_.size()));
    if (u.reshaped) {
        layout_ = u.changes.layoutVersion;
        reshape(std::move(u.ids));
        // In-place changes made before the reshape were not tracked by position.
        if (!shown_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return;
    }
    if (!u.ids.empty()) {
        const int first = rowCount();
        beginInsertRows({}, first, first + static_cast<int>(u.ids.size()) - 1);
        shown_.insert(shown_.end(), u.ids.begin(), u.ids.end());
        endInsertRows();
    }
    const int last = std::min(u.changes.lastChanged, rowCount() - 1);
    if (u.changes.firstChanged < 0 || u.changes.firstChanged > last) return;
    // A run changes one column (the statuses): only that column is repainted.
    int left = 0, right = columnCount() - 1;
    const unsigned columns = u.changes.changedColumns;
    if (columns != 0 && (columns & (columns - 1)) == 0) left = right = std::countr_zero(columns);
    emit dataChanged(index(u.changes.firstChanged, left), index(last, right));
}

namespace {

// Row ids to positions. The store hands out ids in order, so they usually fill a range not
// much wider than the list: then a plain array, else a hash map.
class IdPositions {
  public:
    explicit IdPositions(const std::vector<platform::RowId>& ids) {
        if (ids.empty()) return;
        const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
        low_ = *low;
        if (*high - *low < 4 * ids.size() + 1024) {
            dense_.assign(static_cast<std::size_t>(*high - *low + 1), -1);
            for (std::size_t i = 0; i < ids.size(); ++i) dense_[ids[i] - low_] = static_cast<int>(i);
        } else {
            sparse_.reserve(ids.size());
            for (std::size_t i = 0; i < ids.size(); ++i) sparse_.emplace(ids[i], static_cast<int>(i));
        }
    }
    // -1 when id is not among them.
    int operator[](platform::RowId id) const {
        if (!dense_.empty()) return id >= low_ && id - low_ < dense_.size() ? dense_[id - low_] : -1;
        const auto found = sparse_.find(id);
        return found == sparse_.end() ? -1 : found->second;
    }

  private:
    platform::RowId low_ = 0;
    std::vector<int> dense_;
    std::unordered_map<platform::RowId, int> sparse_;
};

}  // namespace

void ShareListModel::reshape(std::vector<platform::RowId> ids) {
    const IdPositions position(ids);
    const auto kept = [&](platform::RowId id) { return position[id] >= 0; };

    // Rows gone from the store, as ranges from the end so earlier rows keep their index.
    for (int i = rowCount() - 1; i >= 0;) {
        if (kept(shown_[static_cast<std::size_t>(i)])) {
            --i;
            continue;
        }
        const int last = i;
        while (i >= 0 && !kept(shown_[static_cast<std::size_t>(i)])) --i;
        beginRemoveRows({}, i + 1, last);
        shown_.erase(shown_.begin() + (i + 1), shown_.begin() + (last + 1));
        endRemoveRows();
    }

    // The rows left, moved into the store's order: the store's ids, less those not shown yet.
    const auto before = [&](platform::RowId a, platform::RowId b) { return position[a] < position[b]; };
    if (!std::is_sorted(shown_.begin(), shown_.end(), before)) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const IdPositions wasShown(shown_);
        std::vector<platform::RowId> sorted;
        sorted.reserve(shown_.size());
        for (const platform::RowId id : ids)
            if (wasShown[id] >= 0) sorted.push_back(id);
        const IdPositions newRow(sorted);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& p : from)
            to << index(newRow[shown_[static_cast<std::size_t>(p.row())]], p.column());
        shown_ = std::move(sorted);
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
    // Rows new to the model, wherever the store has them; shown_[0, i) equals ids[0, i).
    for (std::size_t i = 0; i < ids.size();) {
        if (i < shown_.size() && shown_[i] == ids[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < ids.size() && !(i < shown_.size() && shown_[i] == ids[end])) ++end;
        beginInsertRows({}, static_cast<int>(i), static_cast<int>(end) - 1);
        shown_.insert(shown_.begin() + static_cast<std::ptrdiff_t>(i),
                      ids.begin() + static_cast<std::ptrdiff_t>(i),
                      ids.begin() + static_cast<std::ptrdiff_t>(end));
        endInsertRows();
        i = end;
    }
}

}  // namespace tarv::app
