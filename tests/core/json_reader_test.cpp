// The reader of the web panel's request bodies: strict JSON objects.
#include "core/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rl {
namespace {

TEST(JsonReader, ReadsObjectsOfPlainValues) {
    const JsonRead r = readJsonObject(" {\"hz\": 435e6, \"mhz\": \"4\\u0033\\u00e95\", \"on\": true, \"off\": false,"
                                      " \"none\": null, \"deep\": {\"a\": [1, {\"b\": []}]}, \"neg\": -0.5} ");
    // Stops the test on a refusal, before members is dereferenced below.
    ASSERT_TRUE(r) << r.error;
    const auto& m = *r.members;
    EXPECT_EQ(m.at("hz").kind, JsonValue::Kind::Number);
    EXPECT_EQ(m.at("hz").number, 435e6);
    EXPECT_EQ(m.at("hz").text, "435e6");
    // The literal is split because a hex escape takes every hex digit after it, so the 5 would
    // join \xa9.
    EXPECT_EQ(m.at("mhz").text, "43\xc3\xa9" "5");
    EXPECT_TRUE(m.at("on").boolean);
    EXPECT_EQ(m.at("off").kind, JsonValue::Kind::Bool);
    EXPECT_FALSE(m.at("off").boolean);
    EXPECT_EQ(m.at("none").kind, JsonValue::Kind::Null);
    EXPECT_EQ(m.at("deep").kind, JsonValue::Kind::Other);
    EXPECT_EQ(m.at("neg").number, -0.5);
    EXPECT_TRUE(readJsonObject("{}")) << "an empty object";
    // A surrogate pair is one code point: 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, four bytes in
    // UTF-8.
    const JsonRead pair = readJsonObject("{\"k\": \"\\ud83d\\ude00\"}");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair.members->at("k").text, "\xf0\x9f\x98\x80");
}

// An array of numbers alone keeps them, in order (a list's frequencies);
// an object, a mixed or a nested array keeps none.
TEST(JsonReader, AnArrayOfNumbersKeepsThem) {
    const JsonRead r = readJsonObject("{\"list\": [435e6, -1, 0.25], \"empty\": [], \"mixed\": [1, \"2\"],"
                                      " \"nested\": [[1]], \"object\": {}, \"n\": 3}");
    ASSERT_TRUE(r) << r.error;
    const auto& m = *r.members;
    EXPECT_EQ(m.at("list").kind, JsonValue::Kind::Other);
    EXPECT_EQ(m.at("list").numbers, (std::vector<double>{435e6, -1, 0.25}));
    // An empty array has a list with nothing in it, which differs from the absent list of the
    // cases below.
    EXPECT_EQ(m.at("empty").numbers, std::vector<double>{});
    EXPECT_FALSE(m.at("mixed").numbers);
    EXPECT_FALSE(m.at("nested").numbers);
    EXPECT_FALSE(m.at("object").numbers);
    EXPECT_FALSE(m.at("n").numbers);
}

TEST(JsonReader, RefusesWhatIsNotStrictJson) {
    // Forty arrays opened and none closed before the final brace.
    const std::string deep = std::string(40, '[');
    // Among these are a raw tab inside a string, half a surrogate pair of either kind, a repeated
    // key, and c3 followed by a byte that does not continue it.
    for (const std::string& text : {std::string(""), std::string("[]"), std::string("{"), std::string("{\"a\":1,}"),
                                    std::string("{\"a\" 1}"), std::string("{a:1}"), std::string("{\"a\":01}"),
                                    std::string("{\"a\":1.}"), std::string("{\"a\":1e}"), std::string("{\"a\":-}"),
                                    std::string("{\"a\":+1}"), std::string("{\"a\":\"\\x\"}"),
                                    std::string("{\"a\":\"\\ud800\"}"), std::string("{\"a\":\"\\udc00x\"}"),
                                    std::string("{\"a\":\"tab\there\"}"), std::string("{\"a\":1} x"),
                                    std::string("{\"a\":1,\"a\":2}"), std::string("{\"a\":\"\xc3\x28\"}"),
                                    std::string("{\"a\":tru}"), std::string("{\"a\":" + deep + "}")}) {
        const JsonRead r = readJsonObject(text);
        EXPECT_FALSE(r) << text;
        // rfind from position 0 can match only at the start, so this checks the prefix.
        EXPECT_EQ(r.error.rfind("malformed JSON: ", 0), 0u) << text << ": " << r.error;
    }
}

}  // namespace
}  // namespace rl
