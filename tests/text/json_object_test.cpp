#include "text/json_object.h"

#include <gtest/gtest.h>

#include "text/encoding.h"
#include "text/js_number.h"

namespace tarv {
namespace {

Text g(const char* utf8) {
    return fromUtf8(utf8);
}

TEST(JsonObject, ANewObjectIsTheEmptyObject) {
    JsonObject json;
    EXPECT_EQ(json.toText(), "{}");
    EXPECT_EQ(json.count(), 0);
    EXPECT_EQ(json.typeOf(), kJsonObject);
    TextList names{"stale"};
    EXPECT_EQ(json.keys(names), 0);
    EXPECT_TRUE(names.empty());
}

TEST(JsonObject, ReadsTheRecordsOfASharePage) {
    JsonObject json;
    ASSERT_TRUE(json.parse(R"([{"title":"a\"b","uk":123}])"));
    EXPECT_EQ(json.count(), 1);
    EXPECT_EQ(json.getValue("[0].title", true), R"("a\"b")");
    EXPECT_EQ(json.getValue("[0].uk", true), "123");
    EXPECT_EQ(json.getValue("[0].title"), "a\"b");
    EXPECT_EQ(json.getValue("[0].uk"), "123");
    EXPECT_EQ(json.typeOf(), kJsonArray);
    EXPECT_EQ(json.count("[0]"), 2);
}

TEST(JsonObject, TextThatIsNotJsonLeavesANullDocument) {
    JsonObject json;
    EXPECT_FALSE(json.parse("}]}]"));
    EXPECT_EQ(json.getValue("[0].title", true), "");
    EXPECT_EQ(json.getValue("a"), "");
    EXPECT_LT(json.count(), 1);
    EXPECT_EQ(json.toText(), "null");
    EXPECT_FALSE(json.parse(""));
    EXPECT_FALSE(json.parse("null"));
    // Script is never run: a bare expression is not JSON.
    EXPECT_FALSE(json.parse("[1,2].concat([3])"));
    EXPECT_FALSE(json.parse("{'a':1}"));
    EXPECT_TRUE(json.parse(" [1] "));
}

// A hostile page once overflowed the stack: a document this deep is refused like any text that
// is not JSON, in every reader of JSON text, and one within the limit still reads.
TEST(JsonObject, DocumentsNestedTooDeepAreNotJson) {
    const auto nested = [](int levels, const std::string& open, const std::string& close) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += open;
        text += "1";
        for (int i = 0; i < levels; ++i) text += close;
        return text;
    };
    for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"a\":", "}"}}) {
        SCOPED_TRACE(open);
        const std::string deep = nested(200000, open, close);
        JsonObject json;
        EXPECT_FALSE(json.parse(deep));
        EXPECT_EQ(json.toText(), "null");
        EXPECT_FALSE(json.setRoot(deep, true));
        JsonObject holder;
        holder.setJson("member", deep);
        holder.setText("text", deep, true);
        holder.append(deep, "list", true);
        EXPECT_EQ(holder.toText(), "{}");

        const std::string deepest = nested(1000, open, close);
        ASSERT_TRUE(json.parse(deepest));
        EXPECT_EQ(json.toText(), deepest);
    }
    // Brackets inside strings are text, not nesting.
    JsonObject json;
    EXPECT_TRUE(json.parse("[\"" + std::string(5000, '[') + "\\\"\"]"));
}

TEST(JsonObject, PathRulesDecideWhichOperationsTakeALeadingIndex) {
    JsonObject json;
    ASSERT_TRUE(json.parse(R"({"a":{"x":1},"list":[{"t":"v"}]})"));
    // getValue, count and getObject accept a leading "[".
    JsonObject array;
    ASSERT_TRUE(array.parse(R"([{"t":"v"}])"));
    EXPECT_EQ(array.getValue("[0].t"), "v");
    EXPECT_EQ(array.count("[0]"), 1);
    EXPECT_EQ(array.getObject("[0]").toText(), R"({"t":"v"})");
    // The operations that want a member name first reject it.
    EXPECT_FALSE(array.has("[0]"));
    EXPECT_EQ(array.getJson("[0]"), "");
    EXPECT_EQ(array.typeOf("[0]"), kJsonOther);
    EXPECT_DOUBLE_EQ(array.getNumber("[0]"), 0);
    array.setText("[0]", "changed");
    EXPECT_EQ(array.toText(), R"([{"t":"v"}])");
    // The empty path is not a path for getValue, getJson or has.
    EXPECT_EQ(json.getValue(""), "");
    EXPECT_EQ(json.getJson(""), "");
    EXPECT_FALSE(json.has(""));
    // Both readings take member chains with indexes after a name.
    EXPECT_EQ(json.getValue("list[0].t"), "v");
    EXPECT_EQ(json.getJson("list[0]"), R"({"t":"v"})");
    EXPECT_EQ(json.getValue("a[\"x\"]"), "1");
    EXPECT_TRUE(json.has("a.x"));
    // Anything that is not a member chain is rejected, never evaluated.
    for (const char* bad : {"a.", "a..x", "a.x)", "a;a={}", "a[x]", "a[0", "1a", "a.1"}) {
        EXPECT_EQ(json.getValue(bad, true), "") << bad;
        EXPECT_EQ(json.typeOf(bad), kJsonOther) << bad;
    }
}

TEST(JsonObject, TypeOfTellsMissingFromRejected) {
    JsonObject json;
    ASSERT_TRUE(json.parse(R"({"a":{"n":null},"s":"x","i":2,"f":1.5,"b":true,"o":{},"l":[]})"));
    struct Case {
        const char* path;
        int kind;
    };
    const Case cases[] = {
        {"", kJsonObject},     {"s", kJsonString},        {"i", kJsonNumber},        {"f", kJsonNumber},
        {"b", kJsonOther},     {"o", kJsonObject},        {"l", kJsonArray},         {"a.n", kJsonMissing},
        {"a.b", kJsonMissing}, {"zz", kJsonMissing},      {"zz.b", kJsonOther},      {"a.n.x", kJsonOther},
        {"i.x", kJsonMissing}, {"s.length", kJsonNumber}, {"l.length", kJsonNumber},
    };
    for (const auto& c : cases) EXPECT_EQ(json.typeOf(c.path), c.kind) << c.path;
    EXPECT_FALSE(json.has("a.n"));
    EXPECT_FALSE(json.has("zz.b"));
    EXPECT_TRUE(json.has("b"));
}

TEST(JsonObject, CountGivesMembersOrElementsAndBelowOneForNothing) {
    JsonObject json;
    ASSERT_TRUE(json.parse(R"({"a":[1,2,3],"o":{"x":1,"y":2},"n":null,"s":"abc"})"));
    EXPECT_EQ(json.count(), 4);
    EXPECT_EQ(json.count("a"), 3);
    EXPECT_EQ(json.count("o"), 2);
    EXPECT_LT(json.count("n"), 1);
    EXPECT_LT(json.count("missing"), 1);
    EXPECT_LT(json.count("missing.x"), 1);
    EXPECT_LT(json.count("s"), 1);
}

TEST(JsonObject, ToTextFollowsTheJson2Rules) {
    struct Case {
        const char* input;  // UTF-8 JSON
        const char* output;
    };
    const Case cases[] = {
        {R"({"b":1,"a":2})", R"({"b":1,"a":2})"},
        {R"([ 1 , 2 ])", "[1,2]"},
        {R"(["\"\\\/"])", R"(["\"\\/"])"},
        {R"(["\b\t\n\f\r"])", R"(["\b\t\n\f\r"])"},
        {R"(["\u0001\u001f\u007f\u009f"])", R"(["\u0001\u001f\u007f\u009f"])"},
        {R"(["\u00ad\u0600\u070f\u17b4\u200c\u2028\u202f\u2060\ufeff\ufff0\uffff"])",
         R"(["\u00ad\u0600\u070f\u17b4\u200c\u2028\u202f\u2060\ufeff\ufff0\uffff"])"},
        {R"(["\u4e2d\u6587 é"])", "[\"中文 é\"]"},
        {"[\"中文\"]", "[\"中文\"]"},
        {"[1.0, 1.5, -0.0, 100, 1e21, 1e20, 1.5e-7, 0.000001, 2.5e25]",
         "[1,1.5,0,100,1e+21,100000000000000000000,1.5e-7,0.000001,2.5e+25]"},
        {"[9007199254740993, 12345678901234567890, -9223372036854775808]",
         "[9007199254740993,12345678901234567890,-9223372036854775808]"},
        {"[true,false,null,{},[]]", "[true,false,null,{},[]]"},
        {R"("just a string")", R"("just a string")"},
    };
    for (const auto& c : cases) {
        JsonObject json;
        json.parse(c.input);
        EXPECT_EQ(json.toText(), fromUtf8(c.output)) << c.input;
    }
}

TEST(JsonObject, ReadsUtf8AndFallsBackToGb18030) {
    JsonObject json;
    ASSERT_TRUE(json.parse("{\"t\":\"中文\"}"));  // UTF-8, as the drive serves it
    EXPECT_EQ(json.getValue("t"), g("中文"));
    ASSERT_TRUE(json.parse(g("{\"t\":\"中文\"}")));  // not UTF-8: GB18030
    EXPECT_EQ(json.getValue("t"), g("中文"));
    EXPECT_EQ(json.getValue("t", true), g("\"中文\""));
    ASSERT_TRUE(json.parse(R"({"t":"\u4e2d"})"));
    EXPECT_EQ(json.getValue("t"), g("中"));
    // Member names in paths are texts too.
    ASSERT_TRUE(json.parse("{\"名\":1}"));
    EXPECT_EQ(json.getValue(g("名")), "1");
}

TEST(JsonObject, BigIntegersKeepTheirDigits) {
    JsonObject json;
    ASSERT_TRUE(json.parse(R"({"shareid":12345678901234567890,"uk":2889076181,"fs":9007199254740993})"));
    EXPECT_EQ(json.getValue("shareid"), "12345678901234567890");
    EXPECT_EQ(json.getValue("uk", true), "2889076181");
    EXPECT_EQ(json.getJson("fs"), "9007199254740993");
    EXPECT_EQ(json.toText(), R"({"shareid":12345678901234567890,"uk":2889076181,"fs":9007199254740993})");
}

TEST(JsonObject, GetValueRendersEachKind) {
    JsonObject json;
    ASSERT_TRUE(json.parse(R"({"s":"a\nb","f":0.1,"b":false,"n":null,"o":{"x":[1]},"e":""})"));
    EXPECT_EQ(json.getValue("s"), "a\nb");
    EXPECT_EQ(json.getValue("s", true), "\"a\\nb\"");
    EXPECT_EQ(json.getValue("f"), "0.1");
    EXPECT_EQ(json.getValue("b"), "false");
    EXPECT_EQ(json.getValue("b", true), "false");
    EXPECT_EQ(json.getValue("n"), "");
    EXPECT_EQ(json.getValue("n", true), "null");
    EXPECT_EQ(json.getValue("o", true), R"({"x":[1]})");
    EXPECT_EQ(json.getValue("e", true), "\"\"");
    EXPECT_EQ(json.getValue("missing", true), "");
    EXPECT_EQ(json.getValue("s.length"), "3");
    EXPECT_EQ(json.getValue("s[0]"), "a");
}

TEST(JsonObject, SettersWriteMembersWhoseParentExists) {
    JsonObject json;
    json.setText("a", "x\"y");
    json.setText("o", "", true);
    json.setText("o.n", R"([1,"2"])", true);
    json.setJson("j", R"({"k":true})");
    json.setNumber("num", 2.5);
    json.setNumber("big", 1.0 / 3);
    json.setText("missing.x", "lost");
    json.setText("a.x", "ignored");  // a member of a string
    json.setText("bad", "{", true);
    json.setJson("bad", "{");
    EXPECT_EQ(json.toText(),
              R"({"a":"x\"y","o":{"n":[1,"2"]},"j":{"k":true},"num":2.5,"big":0.3333333333333})");
    json.setText("a", "replaced");
    json.setJson("j", "");
    EXPECT_EQ(json.toText(), R"({"a":"replaced","o":{"n":[1,"2"]},"num":2.5,"big":0.3333333333333})");
    EXPECT_DOUBLE_EQ(json.getNumber("num"), 2.5);
    json.setText("s", " 42 ");
    EXPECT_DOUBLE_EQ(json.getNumber("s"), 42);
    EXPECT_DOUBLE_EQ(json.getNumber("a"), 0);
    EXPECT_DOUBLE_EQ(json.getNumber("o"), 0);
    for (const char* word : {"inf", "-infinity", "nan"}) {
        json.setText("w", word);
        EXPECT_DOUBLE_EQ(json.getNumber("w"), 0) << word;
    }
    json.setText("t", g("中文"));
    EXPECT_EQ(json.getValue("t"), g("中文"));
    EXPECT_EQ(json.getJson("t"), g("\"中文\""));
}

TEST(JsonObject, AppendMakesAnArrayWhereThereIsNone) {
    JsonObject json;
    json.append("a");
    json.append(R"({"k":1})", "", true);
    EXPECT_EQ(json.toText(), R"(["a",{"k":1}])");
    json.append("x", "[0]");  // rejected path
    json.append("not json", "", true);
    EXPECT_EQ(json.toText(), R"(["a",{"k":1}])");

    JsonObject object;
    object.setText("list", "scalar");
    object.append("1", "list", true);
    object.append("it's", "list");
    object.append("", "fresh", true);  // nothing to push, but an array now
    object.append("x", "missing.list");
    EXPECT_EQ(object.toText(), R"({"list":[1,"it's"],"fresh":[]})");
}

TEST(JsonObject, ElementsOfTheRootArray) {
    JsonObject json;
    ASSERT_TRUE(json.parse(R"(["a","b","c"])"));
    json.removeElement(0);
    EXPECT_EQ(json.toText(), R"(["b","c"])");
    json.removeElement(5);
    EXPECT_EQ(json.toText(), R"(["b","c"])");
    json.removeElement(-1);
    EXPECT_EQ(json.toText(), R"(["b"])");
    json.setElement(2, "7", true);
    EXPECT_EQ(json.toText(), R"(["b",null,7])");
    json.setElement(0, "z");
    EXPECT_EQ(json.getElement(0), "z");
    EXPECT_EQ(json.getElement(2, "", true), "7");
    EXPECT_EQ(json.getElement(9), "");

    ASSERT_TRUE(json.parse(R"({"list":[{"t":1},{"t":2}]})"));
    EXPECT_EQ(json.getElement(1, "list", true), R"({"t":2})");
    JsonObject element = json.getElementObject(1, "list");
    EXPECT_EQ(element.getValue("t"), "2");
    EXPECT_EQ(json.getElementObject(9, "list").toText(), "null");
    EXPECT_EQ(json.getElementObject(0, "[0]").toText(), "null");
}

TEST(JsonObject, CopiesAreIndependentAndClonesShare) {
    JsonObject json;
    ASSERT_TRUE(json.parse(R"({"o":{"x":1}})"));
    JsonObject copy = json.getObject("o");
    copy.setText("x", "changed");
    EXPECT_EQ(json.getValue("o.x"), "1");
    EXPECT_EQ(json.getObject("missing").toText(), "null");

    JsonObject clone = json.clone();
    clone.setText("y", "2");
    EXPECT_EQ(json.getValue("y"), "2");
}

TEST(JsonObject, KeysKeepTheDocumentOrder) {
    JsonObject json;
    ASSERT_TRUE(json.parse(R"({"b":1,"a":{"z":[5,6]},"toJSONString":0})"));
    TextList names;
    EXPECT_EQ(json.keys(names), 3);
    EXPECT_EQ(names, (TextList{"b", "a", "toJSONString"}));
    EXPECT_EQ(json.keys(names, "a.z"), 2);
    EXPECT_EQ(names, (TextList{"0", "1"}));
    EXPECT_EQ(json.keys(names, "b"), 0);
    EXPECT_EQ(json.keys(names, "[0]"), 0);
    ASSERT_TRUE(json.parse("{}"));
    EXPECT_EQ(json.keys(names), 0);
}

TEST(JsonObject, ResetSetRootAndClear) {
    JsonObject json;
    json.reset(kJsonArray);
    EXPECT_EQ(json.toText(), "[]");
    json.reset(kJsonString);
    EXPECT_EQ(json.toText(), "[]");
    json.reset(kJsonMissing);
    EXPECT_EQ(json.toText(), "{}");
    EXPECT_TRUE(json.setRoot("plain"));
    EXPECT_EQ(json.toText(), "\"plain\"");
    EXPECT_EQ(json.typeOf(), kJsonString);
    EXPECT_TRUE(json.setRoot("[1]", true));
    EXPECT_EQ(json.toText(), "[1]");
    EXPECT_FALSE(json.setRoot("[1", true));
    EXPECT_EQ(json.toText(), "[1]");
    json.clear();
    EXPECT_EQ(json.toText(), "{}");
}

TEST(JsNumberText, WritesNumbersAsTheScriptEngineDoes) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1, "1"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1e+21"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e-6, "0.000001"},
        {1e-7, "1e-7"},
        {1.2345e-9, "1.2345e-9"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-0.0, "0"},
        {0.5, "0.5"},
        {1482372000000, "1482372000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(jsNumberText(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace tarv
