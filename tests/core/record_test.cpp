#include "core/record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rl {
namespace {

// A name given twice (a latch a power-up sequence sends twice) is one JSON
// member, where it first came, with the last value; the text keeps a line
// for each, in order. An array of objects is JSON only.
TEST(Record, JsonHasEachNameOnceWithItsLastValueWhileTheTextKeepsEach) {
    Record r;
    r.text("chip", "adf4113").text("word_function", "0x5F8096").text("word_R", "0x0000C8");
    r.text("word_N", "0x044531").text("word_function", "0x5F8092");
    std::vector<Record> sent(2);
    sent[0].text("latch", "function").text("word", "0x5F8096");
    sent[1].text("latch", "function").text("word", "0x5F8092").integer("pause_before_ms", 20);
    r.objects("sent", sent);
    EXPECT_EQ(r.json(),
              "{\"chip\":\"adf4113\",\"word_function\":\"0x5F8092\",\"word_R\":\"0x0000C8\",\"word_N\":\"0x044531\","
              "\"sent\":[{\"latch\":\"function\",\"word\":\"0x5F8096\"},"
              "{\"latch\":\"function\",\"word\":\"0x5F8092\",\"pause_before_ms\":20}]}\n");
    EXPECT_EQ(r.assignments(),
              "chip=adf4113\nword_function=0x5F8096\nword_R=0x0000C8\nword_N=0x044531\nword_function=0x5F8092\n");
    EXPECT_EQ(r.textOf("word_function"), "0x5F8092");
    EXPECT_EQ(r.textOf("sent"), std::nullopt);
    EXPECT_EQ(r.textOf("none"), std::nullopt);

    // A name repeated with another kind takes the last one's kind; an empty
    // array and an empty record are still JSON.
    Record mixed;
    mixed.integer("n", 1).null("n", "unknown").objects("list", {});
    EXPECT_EQ(mixed.json(), "{\"n\":null,\"list\":[]}\n");
    EXPECT_EQ(mixed.assignments(), "n=1\nn=unknown\n");
    EXPECT_EQ(Record().json(), "{}\n");
}

}  // namespace
}  // namespace rl
