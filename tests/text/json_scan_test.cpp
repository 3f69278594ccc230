#include "text/json_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarv;

namespace {

constexpr auto npos = std::string_view::npos;

// Where a value cut out by its strings and brackets ends, on valid JSON and on anything else:
// the readers of a share page's records and of its embedded data rely on these ends.
TEST(JsonValueEnd, EndsWhereItsStringsAndBracketsSay) {
    struct Case {
        std::string text;
        std::size_t at;
        std::size_t end;
    };
    const std::vector<Case> cases = {
        {R"("a\"b",x)", 0, 6},
        {R"({"a":"}"}y)", 0, 9},
        {R"(x{"a":1}y)", 1, 8},
        {"[1,[2]],3", 0, 7},
        {"123,4", 0, 3},
        {"123 4", 0, 3},
        {"123\r\n", 0, 3},
        {"123]", 0, 3},
        {"123;x", 0, 5},  // only a comma, a blank or a bracket ends a bare value
        {"123", 0, 3},    // a bare value may run to the end
        {"", 0, 0},
        {"}", 0, 0},             // a closer of the level above ends a bare value before it
        {"{]", 0, 2},            // any closer closes whatever is open
        {R"(ab"c d"e,)", 0, 7},  // a string within a bare value ends it
        {"a{b,c}d,", 0, 6},      // and so do brackets
        {"{open", 0, npos},
        {"[[1]", 0, npos},
        {R"("open)", 0, npos},
        {R"("a\)", 0, npos},        // the backslash takes the end along
        {R"({"a":"\"})", 0, npos},  // an escaped quote does not close the string
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonValueEnd(c.text, c.at), c.end) << c.text;
    }
}

TEST(JsonScan, StepsByWholeStringsAndCountsBrackets) {
    const std::string text = R"(]{"x\"]":[1]}"open)";
    JsonScan scan(text, 0);
    using Piece = JsonScan::Piece;
    struct Step {
        Piece piece;
        std::size_t start, end;
        int depth;
    };
    const std::vector<Step> steps = {
        {Piece::Close, 0, 1, -1},  {Piece::Open, 1, 2, 0},     {Piece::String, 2, 8, 0},
        {Piece::Other, 8, 9, 0},   {Piece::Open, 9, 10, 1},    {Piece::Other, 10, 11, 1},
        {Piece::Close, 11, 12, 0}, {Piece::Close, 12, 13, -1}, {Piece::OpenString, 13, 18, -1},
        {Piece::End, 18, 18, -1},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(scan.next(), s.piece) << s.start;
        EXPECT_EQ(scan.start(), s.start);
        EXPECT_EQ(scan.end(), s.end);
        EXPECT_EQ(scan.depth(), s.depth) << s.start;
    }
}

TEST(SkipJsonBlanks, PassesTheFourJsonBlanksOnly) {
    EXPECT_EQ(skipJsonBlanks(" \t\r\nx", 0), 4u);
    EXPECT_EQ(skipJsonBlanks("\f\vx", 0), 0u);
    EXPECT_EQ(skipJsonBlanks("  ", 1), 2u);
    EXPECT_EQ(skipJsonBlanks("", 0), 0u);
}

}  // namespace
