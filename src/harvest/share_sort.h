#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace tarv::platform {
class ShareList;
using RowId = std::uint64_t;
}  // namespace tarv::platform

namespace tarv::harvest {

enum class SortKey { Title, ShareTime };

// Click on a header of the share list: "反选" inverts the checks, "文件名" and "分享时间"
// sort by that column, the others do nothing. Returns where a sort put the row follow
// (the selected one, for the view to keep it selected), -1 when it did not move it.
int onShareListHeaderClick(platform::ShareList& rows, int column, bool ascending, platform::RowId follow = 0);

// Every unchecked row becomes checked and every checked row unchecked.
void invertChecks(platform::ShareList& rows);

// Reorders the whole list by the trimmed text of column 1 (byte order) or column 2 (as
// a date and time; a text that is not one sorts as the earliest). Whole rows move: cells,
// check, image, item value and identity. Returns the index the row follow has now, -1 for
// none (or an empty list).
int sortShareList(platform::ShareList& rows, SortKey key, bool ascending, platform::RowId follow = 0);

// The order the list sorts into: binary insertion of the rows, first to last, into a
// growing sorted array. ranks[r] is row r's key as a dense rank (equal keys,
// equal ranks). A key equal to the last placed one goes after it; otherwise one equal to
// the first goes before it; otherwise the positional binary search over the placed keys
// decides, stopping at the first equal key it meets and placing right after it. The
// result lists the rows by sorted position, ascending. O(n log n): the search is replayed
// from counts of smaller and equal keys, and the places are resolved afterwards.
std::vector<int> binaryInsertionOrder(const std::vector<int>& ranks);

// Dense ranks of sort keys: titles by byte order, share times by their date value (two
// values closer than 0.0000001 day count as equal).
std::vector<int> titleRanks(const std::vector<Text>& titles);
std::vector<int> titleRanks(const std::vector<std::string_view>& titles);
std::vector<int> dateRanks(const std::vector<double>& days);

// The date value of a share time cell: days since 1899-12-30, the minimum date for a text
// that is not a date.
double shareTimeDays(std::string_view cell);

}  // namespace tarv::harvest
