// The JSON writer: numbers that read back as the same double, and no inf or
// nan (which JSON does not have) in any line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

}  // namespace
}  // namespace rl
