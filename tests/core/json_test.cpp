// The JSON writer: numbers that read back as the same double, and no inf or
// nan (which JSON does not have) in any line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "core/json.h"

namespace rl {
namespace {

TEST(Json, NumbersAndTheOnesJsonCannotWrite) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
        {0.1, "0.10000000000000001"},
        {-0.0, "-0"},
        {1e22, "1e+22"},
        {500, "500"},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonNumber(c.value), c.text) << c.value;
    EXPECT_EQ(JsonObject().line(), "{}\n");
    EXPECT_EQ(JsonObject().number("f", std::nan("")).integer("n", -3).text("s", "a\"b\\\x01").null("l").line(),
              "{\"f\":null,\"n\":-3,\"s\":\"a\\\"b\\\\\\u0001\",\"l\":null}\n");
}

// A single-precision value as the shortest text that reads back as itself:
// the settings t and twait as typed, not as their double's 17 digits.
TEST(Json, SinglePrecisionNumbersAreTheShortestThatReadBack) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.1f, "0.1"},
        {12.8f, "12.8"},
        {1.0f, "1"},
        {0.3f, "0.3"},
        {-10.7f, "-10.7"},
        {16777216.0f, "16777216"},
        {3.4028235e38f, "3.4028235e+38"},
        {1e-45f, "1e-45"},
        {std::numeric_limits<float>::infinity(), "null"},
        {std::nanf(""), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonSingle(c.value), c.text) << c.value;
    EXPECT_EQ(JsonObject().single("t", 0.1f).number("fs", 0.1).line(), "{\"t\":0.1,\"fs\":0.10000000000000001}\n");

    // Spread over the whole range of finite values: each text reads back as
    // the same float, and is no longer than the fewest digits that do.
    uint32_t bits = 12345;
    for (int i = 0; i < 20000; ++i) {
        bits = bits * 1664525u + 1013904223u;
        float v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        const std::string text = jsonSingle(v);
        ASSERT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
        char fewest[400] = {};
        for (int digits = 1; digits <= 9; ++digits) {
            std::snprintf(fewest, sizeof fewest, "%.*g", digits, static_cast<double>(v));
            if (std::strtof(fewest, nullptr) == v) break;
        }
        EXPECT_LE(text.size(), std::strlen(fewest)) << text << " is longer than " << fewest;
    }
}

}  // namespace
}  // namespace rl
