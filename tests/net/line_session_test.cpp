// The framing every line protocol shares, on a protocol of the tests' own:
// where lines end, what breaks the protocol, what is answered when, and
// that a line's commands are taken one at a time.
#include "net/line_session.h"

#include <gtest/gtest.h>

#include <string>

#include "net/shout_protocol.h"

namespace rl {
namespace {

using test::ShoutSession;

std::string answered(const std::string& input, bool ended = false) {
    ShoutSession s;
    s.feed(input);
    if (ended) s.endOfInput();
    std::string out;
    s.answer(out);
    return out + (s.closing() ? "<closed>" : "");
}

TEST(LineFraming, LinesEndsAndBreaks) {
    struct Case {
        const char* name;
        std::string input;
        bool ended;
        std::string out;
    } cases[] = {
        {"LF", "a b\nc\n", false, "A\nB\nC\n"},
        {"CR", "a\rb\r", false, "A\nB\n"},
        {"CR LF is one end", "a\r\nb\r\n", false, "A\nB\n"},
        {"an empty line", "\n\na\n", false, "A\n"},
        {"an unfinished line waits", "a\nb", false, "A\n"},
        {"an unfinished line at the end is dropped", "a\nb", true, "A\n<closed>"},
        {"a line at the most", std::string(kMaxLineBytes, 'x') + "\n", false, std::string(kMaxLineBytes, 'X') + "\n"},
        {"a line over the most", "a\n" + std::string(kMaxLineBytes + 1, 'x') + "\nb\n", false, "A\nERR\n<closed>"},
        {"an unfinished line over the most", std::string(kMaxLineBytes + 1, 'x'), false, "ERR\n<closed>"},
        {"a NUL byte", std::string("a\nb\0c\nd\n", 8), false, "A\nERR\n<closed>"},
        {"not UTF-8", "a\n\xc3\x28\nb\n", false, "A\nERR\n<closed>"},
        {"UTF-8", "\xc3\xa9t\xc3\xa9\n", false, "\xc3\xa9T\xc3\xa9\n"},
        {"a command that closes", "a bye b\nc\n", false, "A\nBYE\n<closed>"},
    };
    for (const Case& c : cases) EXPECT_EQ(answered(c.input, c.ended), c.out) << c.name;
}

// At most `lines` new lines a call, a line begun finished first, and no
// more once out reaches its limit; waiting() says whether there is more.
TEST(LineFraming, AnswersAsMuchAsAskedAndKeepsTheRest) {
    ShoutSession s;
    s.feed("a b c\nd\ne\n");
    EXPECT_TRUE(s.waiting());
    std::string out;
    s.answer(out, 3, 1);  // stops after B, the first reply to reach 3 bytes
    EXPECT_EQ(out, "A\nB\n");
    EXPECT_TRUE(s.waiting());
    s.answer(out, SIZE_MAX, 1);  // the rest of the line begun, then one more line
    EXPECT_EQ(out, "A\nB\nC\nD\n");
    EXPECT_EQ(s.pendingInput(), 2u);
    s.answer(out);
    EXPECT_EQ(out, "A\nB\nC\nD\nE\n");
    EXPECT_FALSE(s.waiting());
    // A CR whose LF comes in the next piece ends one line, not two.
    s.feed("f\r");
    s.answer(out);
    s.feed("\ng\n");
    EXPECT_TRUE(s.waiting());
    s.answer(out);
    EXPECT_EQ(out, "A\nB\nC\nD\nE\nF\nG\n");
    // Nothing is taken once closing.
    s.feed("bye\nh\n");
    s.answer(out);
    s.feed("i\n");
    EXPECT_FALSE(s.waiting());
    EXPECT_TRUE(s.closing());
    EXPECT_EQ(out, "A\nB\nC\nD\nE\nF\nG\nBYE\n");
}

}  // namespace
}  // namespace rl
