#include "drive/drive_answers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarv::drive {
namespace {

TEST(AnswerErrno, IsTheTopLevelMemberOfAWholeJsonObject) {
    struct Case {
        std::string body;
        std::optional<long long> code;
    };
    const Case cases[] = {
        {R"({"errno":0,"info":[]})", 0},
        {R"(  {"show_msg":"x","errno":-9})", -9},
        {R"({"errno":"-62"})", -62},
        {R"({"errno":1,"list":[{"errno":4}],"errno":12})", 12},  // the last of repeated keys
        {R"({"list":[{"errno":4}],"x":{"errno":5}})", std::nullopt},
        {R"({"errno":{"errno":3}})", std::nullopt},
        {R"({"errno":[1]})", std::nullopt},
        {R"({"errno":1.5})", std::nullopt},
        {R"({"errno":null})", std::nullopt},
        {R"({"errno":true})", std::nullopt},
        {R"({"errno":"12a"})", std::nullopt},
        {R"({"errno":""})", std::nullopt},
        {R"({"errno":"-"})", std::nullopt},
        {R"({"errno":"99999999999999999999"})", std::nullopt},
        {R"({"errno":7} trailing)", std::nullopt},
        {R"({"errno":7)", std::nullopt},
        {R"([{"errno":7}])", std::nullopt},
        {"<html>errno</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(answerErrno(c.body), c.code) << c.body;
}

}  // namespace
}  // namespace tarv::drive
