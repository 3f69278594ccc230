#include "harvest/share_sort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/share_list.h"
#include "support/no_cookies.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::harvest {
namespace {

// The placement rule written out literally: a sorted array of (key, row) grown by
// inserting each row where the rule says, shifting the rest.
template <typename Key>
std::vector<int> referenceOrder(const std::vector<Key>& keys,
                                std::function<int(const Key&, const Key&)> compare) {
    std::vector<std::pair<Key, int>> placed;
    for (int row = 0; row < static_cast<int>(keys.size()); ++row) {
        const Key& k = keys[row];
        const int m = static_cast<int>(placed.size());
        auto at = [&](int position) -> const Key& { return placed[position - 1].first; };
        int position;
        if (m == 0) {
            position = 1;
        } else if (compare(k, at(m)) >= 0) {
            position = m + 1;
        } else if (compare(k, at(1)) <= 0) {
            position = 1;
        } else {
            int lo = 1, hi = m;
            while (lo < hi - 1) {
                const int mid = (lo + hi) / 2;
                const int c = compare(k, at(mid));
                if (c == 0) {
                    lo = mid;
                    break;
                }
                if (c < 0)
                    hi = mid;
                else
                    lo = mid;
            }
            position = lo + 1;
        }
        placed.insert(placed.begin() + (position - 1), {k, row});
    }
    std::vector<int> order;
    for (const auto& p : placed) order.push_back(p.second);
    return order;
}

int compareTitles(const Text& a, const Text& b) {
    return compareText(a, b, true);
}
int compareDays(const double& a, const double& b) {
    if (std::fabs(a - b) < 0.0000001) return 0;
    return a < b ? -1 : 1;
}

TEST(BinaryInsertionOrder, MatchesTheRuleOnListsWithManyEqualKeys) {
    std::mt19937 random(20161222);
    for (const int distinct : {1, 2, 3, 5, 17, 200}) {
        for (const int n : {0, 1, 2, 3, 7, 64, 1000, 5000}) {
            std::vector<Text> titles;
            for (int i = 0; i < n; ++i) titles.push_back("t" + std::to_string(random() % distinct));
            EXPECT_EQ(binaryInsertionOrder(titleRanks(titles)), referenceOrder<Text>(titles, compareTitles))
                << distinct << " distinct of " << n;
        }
    }
}

// Titles that agree on long prefixes, and differ only past 16, 32 or more bytes: in a
// byte, in their length, or in NUL and high bytes near where a prefix ends.
TEST(BinaryInsertionOrder, MatchesTheRuleOnTitlesWithLongEqualPrefixes) {
    std::mt19937 random(16);
    const char tails[] = {'a', 'b', '\0', '\xff', ' '};
    for (const std::size_t prefix : {0U, 14U, 15U, 16U, 17U, 31U, 32U, 33U, 47U}) {
        std::vector<Text> titles;
        for (int i = 0; i < 2000; ++i) {
            Text title(prefix, 'p');
            for (std::size_t n = random() % 4; n > 0; --n) title += tails[random() % std::size(tails)];
            titles.push_back(title);
        }
        EXPECT_EQ(binaryInsertionOrder(titleRanks(titles)), referenceOrder<Text>(titles, compareTitles))
            << "prefix of " << prefix;
    }
}

TEST(BinaryInsertionOrder, MatchesTheRuleOnPresortedAndReversedRuns) {
    std::vector<Text> titles;
    for (int i = 0; i < 300; ++i) titles.push_back(std::string(1, static_cast<char>('a' + (i / 40) % 26)));
    EXPECT_EQ(binaryInsertionOrder(titleRanks(titles)), referenceOrder<Text>(titles, compareTitles));
    std::reverse(titles.begin(), titles.end());
    EXPECT_EQ(binaryInsertionOrder(titleRanks(titles)), referenceOrder<Text>(titles, compareTitles));
}

TEST(BinaryInsertionOrder, MatchesTheRuleOnShareTimes) {
    std::mt19937 random(7);
    std::vector<Text> cells;
    for (int i = 0; i < 3000; ++i) {
        const int pick = static_cast<int>(random() % 12);
        if (pick == 0)
            cells.push_back("not a date");
        else
            cells.push_back("2016-" + std::to_string(pick) + "-5 09:03:0" + std::to_string(random() % 3));
    }
    std::vector<double> days;
    for (const auto& c : cells) days.push_back(shareTimeDays(c));
    EXPECT_EQ(binaryInsertionOrder(dateRanks(days)), referenceOrder<double>(days, compareDays));
}

TEST(BinaryInsertionOrder, EqualKeysLandWhereTheRulePutsThem) {
    // Rows 0..3 all "b": each goes after the last. Then "a" before all; then "b" equal to
    // the last key again goes to the end. "c" at the end, then "b" meets the middle.
    const std::vector<Text> titles{"b", "b", "a", "b", "c", "b"};
    EXPECT_EQ(binaryInsertionOrder(titleRanks(titles)), referenceOrder<Text>(titles, compareTitles));
    EXPECT_EQ(referenceOrder<Text>(titles, compareTitles), (std::vector<int>{2, 0, 1, 5, 3, 4}));
}

TEST(ShareTimeDays, UnreadableTimesAreTheEarliest) {
    EXPECT_LT(shareTimeDays("garbage"), shareTimeDays("1970-1-1 08:00:00"));
    EXPECT_EQ(shareTimeDays(" 2016-12-22 10:00:00 "), shareTimeDays("2016-12-22 10:00:00"));
}

class SortListTest : public ::testing::Test {
  protected:
    void addRow(const Text& title, const Text& time, bool checked = false) {
        const int row = rows.append({Text{}, title, time, "link " + title, "status " + title});
        rows.setChecked(row, checked);
        rows.setValue(row, 100 + row);
    }
    std::vector<Text> column(int c) {
        std::vector<Text> cells;
        for (int r = 0; r < rows.count(); ++r) cells.push_back(rows.cell(r, c));
        return cells;
    }
    // Returns where the row at follow (-1: none) went.
    int click(int column, bool ascending, int follow = -1) {
        return onShareListHeaderClick(rows, column, ascending, follow >= 0 ? rows.idAt(follow) : 0);
    }

    platform::ShareList rows;
};

TEST_F(SortListTest, EmptyListStaysEmpty) {
    for (int c = 0; c < 5; ++c) click(c, c % 2 == 0);
    EXPECT_EQ(rows.count(), 0);
}

TEST_F(SortListTest, TitlesByteOrderBothDirections) {
    addRow("b", "2016-1-2 00:00:00");
    addRow(" a ", "2016-1-3 00:00:00");
    addRow("B", "2016-1-1 00:00:00");
    addRow(TXT("中文"), "2016-1-4 00:00:00");
    click(1, true);
    EXPECT_EQ(column(1), (std::vector<Text>{"B", " a ", "b", TXT("中文")}));
    click(1, false);
    EXPECT_EQ(column(1), (std::vector<Text>{TXT("中文"), "b", " a ", "B"}));
}

TEST_F(SortListTest, ShareTimesNewestFirstWhenUnchecked) {
    addRow("x", "2016-1-5 09:03:07");
    addRow("y", "bad");
    addRow("z", "2015-12-22 10:00:00");
    click(2, false);
    EXPECT_EQ(column(1), (std::vector<Text>{"x", "z", "y"}));
    click(2, true);
    EXPECT_EQ(column(1), (std::vector<Text>{"y", "z", "x"}));
}

TEST_F(SortListTest, WholeRowsTravelAndTheSelectionFollows) {
    addRow("c", "t", true);
    addRow("a", "t", false);
    addRow("b", "t", true);
    EXPECT_EQ(click(1, true, 0), 2);                           // "c", the selected row, goes last
    EXPECT_EQ(column(0), (std::vector<Text>{"2", "3", "1"}));  // numbers move, not renumbered
    EXPECT_EQ(column(3), (std::vector<Text>{"link a", "link b", "link c"}));
    EXPECT_EQ(column(4), (std::vector<Text>{"status a", "status b", "status c"}));
    EXPECT_FALSE(rows.checked(0));
    EXPECT_TRUE(rows.checked(1));
    EXPECT_TRUE(rows.checked(2));
    EXPECT_EQ(rows.value(2), 100);
}

TEST_F(SortListTest, TiesFollowThePlacementRuleBothDirections) {
    const std::vector<Text> titles{"b", "b", "a", "b ", "c", " b", "a", "c", "b", "b"};
    for (const auto& t : titles) addRow(t, "same");
    std::vector<Text> trimmed;
    for (const auto& t : titles) trimmed.push_back(trimBoth(t));
    std::vector<Text> expected;
    for (int row : referenceOrder<Text>(trimmed, compareTitles)) expected.push_back(std::to_string(row + 1));

    click(1, true);
    EXPECT_EQ(column(0), expected);
    // Sorting again starts from the new order; go back to the original one first.
    rows.clear();
    for (const auto& t : titles) addRow(t, "same");
    click(1, false);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(column(0), expected);
}

TEST_F(SortListTest, InvertChecksTwiceRestores) {
    addRow("a", "t", true);
    addRow("b", "t", false);
    addRow("c", "t", false);
    click(0, false);
    EXPECT_FALSE(rows.checked(0));
    EXPECT_TRUE(rows.checked(1));
    EXPECT_TRUE(rows.checked(2));
    click(0, true);
    EXPECT_TRUE(rows.checked(0));
    EXPECT_FALSE(rows.checked(1));
    EXPECT_FALSE(rows.checked(2));
    click(3, true);
    click(4, true);
    EXPECT_EQ(column(1), (std::vector<Text>{"a", "b", "c"}));
}

}  // namespace
}  // namespace tarv::harvest
