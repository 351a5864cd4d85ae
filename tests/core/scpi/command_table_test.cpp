#include "core/scpi/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/scpi/parser.h"

namespace rl::scpi {
namespace {

TEST(ScpiCommandTable, EveryIdHasOneEntryAndEveryNotationReads) {
    std::set<CommandId> ids;
    for (const CommandSpec& spec : commandTable()) {
        EXPECT_TRUE(ids.insert(spec.id).second) << spec.header << " repeats an id";
        const HeaderPattern& p = headerPattern(spec);
        EXPECT_GT(p.count, 0) << spec.header;
        EXPECT_EQ(p.common, spec.header.front() == '*') << spec.header;
        EXPECT_TRUE(spec.command || spec.query) << spec.header;
        EXPECT_EQ(&commandSpec(spec.id), &spec);
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(CommandId::SystemVersion) + 1);
}

TEST(ScpiCommandTable, NotationReadsIntoNodes) {
    const HeaderPattern f = readHeaderNotation("[SOURce:]FREQuency[:CW|:FIXed]");
    ASSERT_EQ(f.count, 3);
    EXPECT_FALSE(f.common);
    EXPECT_TRUE(f.nodes[0].optional);
    EXPECT_EQ(f.nodes[0].spellings[0], "SOURce");
    EXPECT_FALSE(f.nodes[1].optional);
    EXPECT_EQ(f.nodes[1].spellings[0], "FREQuency");
    EXPECT_TRUE(f.nodes[2].optional);
    ASSERT_EQ(f.nodes[2].spellingCount, 2);
    EXPECT_EQ(f.nodes[2].spellings[0], "CW");
    EXPECT_EQ(f.nodes[2].spellings[1], "FIXed");
    const HeaderPattern idn = readHeaderNotation("*IDN");
    EXPECT_TRUE(idn.common);
    ASSERT_EQ(idn.count, 1);
    EXPECT_EQ(idn.nodes[0].spellings[0], "IDN");
    // What does not read.
    for (const char* bad : {"", "[SOURce:", "A:B:C:D:E:F:G", "A|B|C", "[]", "*"}) {
        EXPECT_EQ(readHeaderNotation(bad).count, 0) << bad;
    }
}

TEST(ScpiCommandTable, MnemonicsMatchTheirShortOrLongFormOnly) {
    struct Row {
        const char* longForm;
        const char* sent;
        bool match;
    };
    for (const Row& r : std::vector<Row>{{"FREQuency", "FREQ", true},
                                         {"FREQuency", "freq", true},
                                         {"FREQuency", "FrEqUeNcY", true},
                                         {"FREQuency", "FREQU", false},
                                         {"FREQuency", "FRE", false},
                                         {"FREQuency", "FREQUENCYS", false},
                                         {"FREQuency", "", false},
                                         {"CW", "cw", true},
                                         {"CW", "C", false},
                                         {"MINimum", "min", true},
                                         {"MINimum", "mini", false}}) {
        EXPECT_EQ(mnemonicMatches(r.longForm, r.sent), r.match) << r.longForm << " " << r.sent;
    }
    EXPECT_EQ(shortForm("SWEep"), "SWE");
    EXPECT_EQ(shortForm("LIST"), "LIST");
}

// A parameter the form takes, as text ("" when it takes none).
std::string sampleParam(const ParamSpec& p) {
    switch (p.kind) {
        case ParamSpec::Kind::None: return "";
        case ParamSpec::Kind::Number: return " 1";
        case ParamSpec::Kind::Boolean: return " ON";
        case ParamSpec::Kind::Choice:
            for (int b = 0; b < kWordCount; ++b) {
                if (p.words & (1u << b)) return " " + std::string(wordName(1u << b));
            }
    }
    return "";
}

// Every header each entry's notation allows (each optional node sent or
// not, each spelling, short and long, upper and lower case) names that entry
// and no other, from the root and with a leading ':'; so no two entries can
// be read from one header.
TEST(ScpiCommandTable, EverySpellingOfEveryHeaderNamesItsOwnEntry) {
    int checked = 0;
    for (const CommandSpec& spec : commandTable()) {
        const HeaderPattern& p = headerPattern(spec);
        std::vector<std::string> headers{p.common ? "*" : ""};
        for (int n = 0; n < p.count; ++n) {
            const HeaderNode& node = p.nodes[n];
            std::vector<std::string> next;
            for (const std::string& h : headers) {
                if (node.optional) next.push_back(h);
                for (int s = 0; s < node.spellingCount; ++s) {
                    const std::string longForm(node.spellings[s]);
                    std::string lower;
                    for (char c : longForm) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                    for (const std::string& form : {shortForm(longForm), lower}) {
                        next.push_back(h + (h.empty() || h == "*" ? "" : ":") + form);
                    }
                }
            }
            headers = std::move(next);
        }
        for (const std::string& h : headers) {
            for (const std::string& prefix : {std::string(), std::string(p.common ? "" : ":")}) {
                if (spec.command) {
                    const std::string message = prefix + h + sampleParam(spec.commandParam);
                    const Message m = parseMessage(message);
                    ASSERT_FALSE(m.error) << message << ": " << m.error->code << " " << m.error->reason;
                    ASSERT_EQ(m.commands.size(), 1u);
                    EXPECT_EQ(m.commands[0].spec, &spec) << message;
                    EXPECT_FALSE(m.commands[0].query);
                    ++checked;
                }
                if (spec.query) {
                    const std::string message = prefix + h + "?" + sampleParam(spec.queryParam);
                    const Message m = parseMessage(message);
                    ASSERT_FALSE(m.error) << message << ": " << m.error->code << " " << m.error->reason;
                    ASSERT_EQ(m.commands.size(), 1u);
                    EXPECT_EQ(m.commands[0].spec, &spec) << message;
                    EXPECT_TRUE(m.commands[0].query);
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 500);
}

}  // namespace
}  // namespace rl::scpi
