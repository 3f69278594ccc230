// The row store from many threads at once, and what the model reads from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/share_list.h"

using namespace tarv;
using platform::ShareList;

namespace {

TEST(ShareList, ManyWorkersAppendWholeRowsNumberedByPosition) {
    ShareList list;
    constexpr int kWorkers = 50, kEach = 400;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&list, w] {
            for (int i = 0; i < kEach; ++i) {
                const std::string tag = std::to_string(w) + "/" + std::to_string(i);
                const int at = list.append({"", tag, tag, tag, ""});
                // The index returned is the row's, whatever the others appended meanwhile.
                list.setCellById(list.idAt(at), 4, tag);
                list.setChecked(at, i % 2 == 0);
            }
        });
    for (auto& t : workers) t.join();
    ASSERT_EQ(list.count(), kWorkers * kEach);
    std::set<platform::RowId> ids;
    for (int r = 0; r < list.count(); ++r) {
        EXPECT_EQ(list.cell(r, 0), std::to_string(r + 1));
        const Text tag = list.cell(r, 1);
        for (int c = 2; c < 5; ++c) ASSERT_EQ(list.cell(r, c), tag) << "row " << r;
        ids.insert(list.idAt(r));
    }
    EXPECT_EQ(ids.size(), std::size_t(kWorkers * kEach));
}

// A page's rows go in together, numbered by position, and the last one's index comes back.
TEST(ShareList, PagesOfRowsStayTogether) {
    ShareList list;
    constexpr int kWorkers = 20, kPages = 50, kRows = 20;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&list, w] {
            for (int p = 0; p < kPages; ++p) {
                std::vector<platform::NewRow> rows;
                const std::string page = std::to_string(w) + "/" + std::to_string(p);
                for (int r = 0; r < kRows; ++r) {
                    const std::string number = std::to_string(r);
                    // Empty cells beside the number, and a status, as a read row and an edited one.
                    rows.emplace_back(std::array<std::string_view, platform::kShareColumns>{
                        {"ignored", page, number, r % 2 ? page : "", r % 3 ? "" : number}});
                }
                const int last = list.appendNumbered(rows);
                EXPECT_EQ(list.cell(last, 1), page);
                EXPECT_EQ(list.cell(last, 2), std::to_string(kRows - 1));
            }
        });
    for (auto& t : workers) t.join();
    std::vector<platform::NewRow> none;
    EXPECT_EQ(list.appendNumbered(none), -1);
    {
        // Rows given twice: the second time they were moved from, and come in as numbers only.
        ShareList other;
        std::vector<platform::NewRow> twice;
        twice.emplace_back(std::array<std::string_view, platform::kShareColumns>{{"", "t", "d", "l", ""}});
        other.appendNumbered(twice);
        other.appendNumbered(twice);
        ASSERT_EQ(other.count(), 2);
        EXPECT_EQ(other.cell(0, 3), "l");
        EXPECT_EQ(other.cell(1, 0), "2");
        EXPECT_EQ(other.cell(1, 1), "");
    }
    ASSERT_EQ(list.count(), kWorkers * kPages * kRows);
    for (int r = 0; r < list.count(); ++r) {
        EXPECT_EQ(list.cell(r, 0), std::to_string(r + 1));
        // Row r is the (r mod kRows)th of its page, beside the rest of its page.
        EXPECT_EQ(list.cell(r, 2), std::to_string(r % kRows)) << "row " << r;
        EXPECT_EQ(list.cell(r, 1), list.cell(r - r % kRows, 1)) << "row " << r;
        EXPECT_EQ(list.cell(r, 3), r % kRows % 2 ? list.cell(r, 1) : "") << "row " << r;
        EXPECT_EQ(list.cell(r, 4), r % kRows % 3 ? "" : list.cell(r, 2)) << "row " << r;
    }
    // A numbered row is a row like any other: its cells change and copy whole.
    list.setCell(0, 0, "x");
    list.setCell(1, 3, "a longer text than the row had");
    EXPECT_EQ(list.cell(0, 0), "x");
    EXPECT_EQ(list.cell(0, 1), list.cell(1, 1));
    const std::vector<platform::ShareRow> copy = list.snapshot();
    EXPECT_EQ(Text(copy[1].cells[0]), "2");
    EXPECT_EQ(Text(copy[1].cells[3]), "a longer text than the row had");
    EXPECT_EQ(Text(copy[1].cells[4]), "");
}

TEST(ShareList, ReadersAndDeletersAtOnceNeverSeeHalfRows) {
    ShareList list;
    for (int i = 0; i < 2000; ++i) list.append({"", "t", "t", "t", "t"});
    std::thread deleter([&] {
        while (list.count() > 0) list.remove(list.count() / 2);
    });
    std::thread reader([&] {
        for (int i = 0; i < 20000; ++i) {
            const Text c = list.cell(i % 2000, 3);
            ASSERT_TRUE(c.empty() || c == "t");
        }
    });
    deleter.join();
    reader.join();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.cell(0, 1), "");
}

TEST(ShareList, UpdatesForTheModel) {
    ShareList list;
    auto u = list.takeUpdate(0, 0);
    EXPECT_FALSE(u.reshaped);
    EXPECT_TRUE(u.ids.empty());

    for (int i = 0; i < 3; ++i) list.append({"", "a", "", "", ""});
    u = list.takeUpdate(0, 0);
    EXPECT_FALSE(u.reshaped);
    EXPECT_EQ(u.ids, (std::vector<platform::RowId>{list.idAt(0), list.idAt(1), list.idAt(2)}));

    list.append({"", "d", "", "", ""});
    list.setCell(1, 4, "x");
    u = list.takeUpdate(0, 3);  // only what was appended after the three known rows
    EXPECT_EQ(u.ids, std::vector<platform::RowId>{list.idAt(3)});
    EXPECT_EQ(u.changes.firstChanged, 1);
    EXPECT_EQ(u.changes.lastChanged, 1);
    EXPECT_EQ(list.takeUpdate(0, 4).changes.firstChanged, -1);  // read and reset

    const platform::RowId gone = list.idAt(0);
    list.remove(0);
    u = list.takeUpdate(0, 4);
    EXPECT_TRUE(u.reshaped);
    EXPECT_EQ(u.ids.size(), 3u);  // every row after a reshape
    EXPECT_FALSE(list.takeUpdate(u.changes.layoutVersion, 3).reshaped);

    EXPECT_FALSE(list.rowById(gone));
    const platform::RowId last = list.idAt(2);
    ASSERT_TRUE(list.rowById(last, 0));  // a wrong hint still finds it
    EXPECT_EQ(list.rowById(last, 0)->cells[1], "d");
    EXPECT_TRUE(list.setCheckedById(last, true));
    EXPECT_TRUE(list.checked(2));
    EXPECT_FALSE(list.setCheckedById(gone, true));
}

// A status's detail is written with it, moves with its row and never outlives the status.
TEST(ShareList, StatusDetailGoesWithItsStatus) {
    ShareList list;
    for (int i = 0; i < 4; ++i) list.append({"", std::to_string(i), "", "", ""});
    const platform::RowId first = list.idAt(0), third = list.idAt(2);
    list.takeUpdate(0, 4);
    ASSERT_TRUE(list.setStatusById(third, "x", "errno -9"));
    const auto u = list.takeUpdate(0, 4);
    EXPECT_EQ(u.changes.firstChanged, 2);  // the model repaints the status cell
    EXPECT_EQ(u.changes.lastChanged, 2);
    EXPECT_EQ(u.changes.changedColumns, 1u << platform::kStatusColumn);
    list.setCell(0, 1, "t");
    list.setChecked(3, true);
    const auto both = list.takeUpdate(0, 4).changes;
    EXPECT_EQ(both.changedColumns, (1u << 1) | 1u);
    EXPECT_EQ(list.takeUpdate(0, 4).changes.changedColumns, 0u);  // read and reset
    ASSERT_TRUE(list.setStatusById(first, "y", "HTTP 500"));

    list.edit([](std::vector<platform::ShareRow>& rows) { std::reverse(rows.begin(), rows.end()); });
    EXPECT_EQ(list.cell(1, 4), "x");
    EXPECT_EQ(list.statusDetail(1), "errno -9");
    EXPECT_EQ(list.statusDetail(3), "HTTP 500");
    EXPECT_EQ(list.statusDetail(0), "");

    list.setCell(1, 4, "by hand");  // another status: the old reason no longer fits
    EXPECT_EQ(list.statusDetail(1), "");
    list.setCell(3, 1, "title");  // another cell: the reason still fits
    EXPECT_EQ(list.statusDetail(3), "HTTP 500");
    ASSERT_TRUE(list.setCellById(first, 4, ""));
    EXPECT_EQ(list.statusDetail(3), "");

    list.remove(0);
    EXPECT_FALSE(list.setStatusById(999, "z", "no such row"));
    EXPECT_EQ(list.statusDetail(7), "");
}

// Statuses are written by id: after a sort or a shuffle every id still finds its own row.
TEST(ShareList, IdsFindTheirRowsInAnyOrder) {
    ShareList list;
    for (int i = 0; i < 9; ++i) list.append({"", std::to_string(i), "", "", ""});
    const platform::RowId gone = list.idAt(4);
    list.remove(4);
    const std::vector<std::vector<int>> orders = {{0, 1, 2, 3, 4, 5, 6, 7},
                                                  {7, 6, 5, 4, 3, 2, 1, 0},
                                                  {3, 7, 0, 5, 1, 6, 2, 4},
                                                  {1, 0, 3, 2, 5, 4, 7, 6}};
    for (const auto& order : orders) {
        list.edit([&](std::vector<platform::ShareRow>& rows) {
            std::vector<platform::ShareRow> moved;
            for (const int from : order) moved.push_back(rows[from]);
            rows = std::move(moved);
        });
        for (int r = 0; r < list.count(); ++r) {
            const platform::RowId id = list.idAt(r);
            EXPECT_EQ(list.indexOf(id), r);
            EXPECT_EQ(list.cellById(id, 1), list.cell(r, 1));
            ASSERT_TRUE(list.setCellById(id, 4, "s" + list.cell(r, 1)));
            EXPECT_EQ(list.cell(r, 4), "s" + list.cell(r, 1));
        }
        EXPECT_EQ(list.indexOf(gone), -1);
        EXPECT_EQ(list.cellById(gone, 1), "");
        EXPECT_FALSE(list.setCellById(gone, 4, "x"));
        EXPECT_FALSE(list.setCellById(list.idAt(0), 5, "x"));
    }
}

// Every row as it was, whole, comes back from each kept level, newest first; the oldest goes
// once the history is full; a removal that finds no row keeps nothing.
TEST(ShareList, UndoBringsBackWholeRowsLevelByLevel) {
    ShareList list;
    const auto fill = [&list](const std::string& tag, int n) {
        for (int i = 0; i < n; ++i)
            list.append({"", tag + std::to_string(i), "t", "link" + std::to_string(i), ""});
    };
    const auto whole = [&list] {
        std::vector<std::tuple<platform::RowId, std::string, bool, Text, std::int64_t>> rows;
        for (const platform::ShareRow& r : list.snapshot()) {
            std::string cells;
            for (std::size_t c = 0; c < platform::RowCells::size(); ++c)
                cells += std::string(r.cells[c]) + "|";
            rows.emplace_back(r.id, cells, r.checked, r.statusDetail, r.value);
        }
        return rows;
    };
    EXPECT_FALSE(list.undo());
    fill("a", 4);
    list.setChecked(1, true);
    list.setValue(2, 77);
    ASSERT_TRUE(list.setStatusById(list.idAt(3), "×转存错误", "errno -9"));
    const auto first = whole();

    // Delete: the rest is numbered by position again.
    EXPECT_EQ(list.removeKeepingUndo({list.idAt(0), list.idAt(2), 999}), 2);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.cell(0, 0), "1");
    EXPECT_EQ(list.cell(1, 0), "2");
    EXPECT_EQ(list.cell(1, 4), "×转存错误");
    const auto afterDelete = whole();
    EXPECT_EQ(list.removeKeepingUndo({999}), 0);
    EXPECT_EQ(list.removeKeepingUndo({}), 0);
    EXPECT_EQ(list.undoLevels(), 1u);

    // A clear and an edit made after keepForUndo, as the fetch and the filter do.
    list.clearKeepingUndo();
    fill("b", 3);
    const auto refilled = whole();
    list.keepForUndo();
    list.edit([](std::vector<platform::ShareRow>& rows) { rows.erase(rows.begin()); });
    EXPECT_EQ(list.undoLevels(), 3u);

    const std::uint64_t layout = list.takeUpdate(0, 0).changes.layoutVersion;
    ASSERT_TRUE(list.undo());
    EXPECT_NE(list.takeUpdate(layout, 2).changes.layoutVersion, layout);  // the model reshapes
    EXPECT_EQ(whole(), refilled);
    ASSERT_TRUE(list.undo());
    EXPECT_EQ(whole(), afterDelete);
    ASSERT_TRUE(list.undo());
    EXPECT_EQ(whole(), first);
    EXPECT_EQ(list.statusDetail(3), "errno -9");
    EXPECT_FALSE(list.undo());
    EXPECT_EQ(whole(), first);

    for (std::size_t i = 0; i < ShareList::kUndoLevels + 2; ++i) {
        list.clearKeepingUndo();
        fill("c" + std::to_string(i) + "_", 1);
    }
    EXPECT_EQ(list.undoLevels(), ShareList::kUndoLevels);
    for (std::size_t i = 0; i < ShareList::kUndoLevels; ++i) ASSERT_TRUE(list.undo());
    EXPECT_EQ(list.cell(0, 1), "c1_0");  // the two oldest levels went
    EXPECT_FALSE(list.undo());
}

// A row's cells share one block: every write keeps the other cells as they were, a cell
// written from another cell of the same row reads right, and a copy is its own.
// The checked appends leave out a share the list holds, whatever changed the rows since the
// last check: a link written over, a clear, an undo, a plain append.
TEST(ShareList, CheckedAppendsLeaveOutSharesTheListHolds) {
    ShareList list;
    // The share of a cell is its text before any "#": "a#1" and "a#2" are one share.
    list.setShareKey([](std::string_view link) { return std::string(link.substr(0, link.find('#'))); });
    const auto page = [](std::initializer_list<const char*> links) {
        std::vector<platform::NewRow> rows;
        for (const char* link : links)
            rows.emplace_back(std::array<std::string_view, platform::kShareColumns>{{{}, "t", {}, link, {}}});
        return rows;
    };
    const auto links = [&list] {
        std::vector<Text> all;
        for (const auto& row : list.snapshot()) all.push_back(row.cells[3]);
        return all;
    };
    auto first = page({"a#1", "b", "a#2", ""});
    const ShareList::Appended one = list.appendNumberedNew(first);
    EXPECT_EQ(one.skipped, 1);  // a#2 repeats a#1 of the same page; a cell of no share never repeats
    EXPECT_EQ(one.last, 2);
    EXPECT_EQ(links(), (std::vector<Text>{"a#1", "b", ""}));
    EXPECT_EQ(list.cell(2, 0), "3");

    EXPECT_EQ(list.appendLinkNew("b#x"), -1);
    list.setCell(1, 3, "c");  // b is gone from the list now
    EXPECT_EQ(list.appendLinkNew("b#x"), 3);
    list.append({"", "", "", "d", ""});
    EXPECT_EQ(list.appendLinkNew("d"), -1);
    EXPECT_EQ(list.appendLinkNew("c"), -1);

    list.clearKeepingUndo();
    EXPECT_EQ(list.appendLinkNew("a"), 0);
    ASSERT_TRUE(list.undo());
    auto all = page({"a", "b", "c", "d", "e"});
    const ShareList::Appended after = list.appendNumberedNew(all);
    EXPECT_EQ(after.skipped, 4);
    EXPECT_EQ(links().back(), "e");

    auto repeated = page({"a"});
    EXPECT_EQ(list.appendNumberedNew(repeated).last, -1);

    ShareList keyless;  // without a key, nothing repeats
    EXPECT_EQ(keyless.appendLinkNew("a"), 0);
    EXPECT_EQ(keyless.appendLinkNew("a"), 1);
}

TEST(RowCells, EachCellKeepsItsTextThroughWritesAndCopies) {
    const Text longText(300, 'x');
    struct Case {
        std::size_t column;
        Text text;
    };
    const Case cases[] = {{0, "12"},       {1, "文件 1.dat"}, {2, ""}, {3, longText},
                          {4, "转存成功"}, {1, ""},           {4, ""}};
    std::array<Text, platform::kShareColumns> expected{"1", "title", "2016-01-01 00:00:00", "https://a/s/1",
                                                       ""};
    platform::RowCells cells(expected);
    for (const Case& c : cases) {
        cells[c.column] = c.text;
        expected[c.column] = c.text;
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(cells[i], expected[i]) << c.column << " " << i;
    }
    cells[2] = cells[3];  // from the block being replaced
    EXPECT_EQ(cells[2], longText);
    platform::RowCells copy = cells;
    copy[3] = "other";
    EXPECT_EQ(cells[3], longText);
    EXPECT_EQ(copy[3], "other");
    EXPECT_EQ(copy[2], longText);
    platform::RowCells empty;
    for (std::size_t i = 0; i < platform::RowCells::size(); ++i) EXPECT_TRUE(std::as_const(empty)[i].empty());
    copy = empty;
    EXPECT_TRUE(std::as_const(copy)[3].empty());
}

}  // namespace
