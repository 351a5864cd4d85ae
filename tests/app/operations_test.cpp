// The operations over an in-memory port, without a keyboard: what each one
// loads, and that one refused leaves the settings, the port and the hopping
// state as they were, with its reason shown.
#include "app/operations.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/key_table.h"
#include "core/chip_model.h"
#include "core/memory_port.h"
#include "platform/event_loop.h"
#include "support/keys.h"

namespace rl {
namespace {

// What the operations hand to the screen: only the refusals matter here.
class RefusalLog : public UpdateDisplay {
public:
    void showRefusal(const std::string& why) override { refusals.push_back(why); }
    std::vector<std::string> refusals;
};

struct Fixture {
    Settings settings;
    DividerSet set;
    LineState lines;
    MemoryPort port;
    RefusalLog display;
    Synth synth{settings, set, lines, port, display};
    float ktd = 1e8f;
    EventLoop loop;
    Operations ops{synth, ktd, loop};

    Fixture() { ops.reload(); }
    std::vector<LatchedWord> words() const {
        ChipModel chip;
        for (uint8_t b : port.bytes) chip.writeByte(b);
        return chip.words();
    }
};

TEST(Operations, ARefusedOperationChangesNothingAndSaysWhy) {
    struct Case {
        const char* name;
        void (*prepare)(Fixture&);
        OpResult (*act)(Operations&);
        const char* why;
        bool shown;  // on row 24 (an entry shows its own reason)
    } cases[] = {
        {"R = 0 set", [](Fixture&) {}, [](Operations& o) { return o.setField(Field::R, 0); }, "Division by zero",
         false},
        {"fs beyond 16-bit N", [](Fixture&) {}, [](Operations& o) { return o.setField(Field::fs, 1e9); }, "Overflow",
         false},
        {"a step past 16-bit N", [](Fixture& f) { f.ops.setField(Field::fs, 52428.75); },
         [](Operations& o) { return o.step(+1); }, "Overflow", true},
        {"a dwell too long to count", [](Fixture& f) { f.settings.twait = 1e35f; },
         [](Operations& o) { return o.startHopping(); }, "Overflow", true},
        {"a shifted frequency past 16-bit N", [](Fixture& f) { f.ops.setField(Field::fs, 52428.75); },
         [](Operations& o) { return o.startHopping(); }, "Overflow", true},
    };
    // An Up carried out by mistake would hop for ever (no keyboard here to
    // stop it): the alarm turns that into a failure.
    alarm(60);
    for (const Case& c : cases) {
        Fixture f;
        c.prepare(f);
        const Settings before = f.settings;
        const size_t bytes = f.port.bytes.size();
        const OpResult r = c.act(f.ops);
        EXPECT_FALSE(r) << c.name;
        EXPECT_EQ(r.refusal, c.why) << c.name;
        EXPECT_EQ(f.port.bytes.size(), bytes) << c.name << ": something was loaded";
        EXPECT_EQ(f.settings.fs, before.fs) << c.name;
        EXPECT_EQ(f.settings.R, before.R) << c.name;
        EXPECT_FALSE(f.ops.hopping()) << c.name;
        EXPECT_EQ(f.display.refusals, c.shown ? std::vector<std::string>{c.why} : std::vector<std::string>{})
            << c.name;
    }
    alarm(0);
}

TEST(Operations, ASetAndAStepLoadBothWordsOfTheirNumbers) {
    Fixture f;
    const size_t start = f.words().size();
    ASSERT_TRUE(f.ops.setField(Field::fs, 435.0));
    ASSERT_TRUE(f.ops.step(+1));
    const auto w = f.words();
    ASSERT_EQ(w.size(), start + 4);
    EXPECT_EQ(w[start].kind, WordKind::Reference);
    EXPECT_EQ(w[start].R, 1024);
    EXPECT_EQ(w[start + 1].N, 271);
    EXPECT_EQ(w[start + 1].A, 112);
    EXPECT_EQ(w[start + 3].N, 271);
    EXPECT_EQ(w[start + 3].A, 122);  // one channel shift (c = 10) up
    EXPECT_EQ(f.ops.settingsToSave().fs, f.settings.fs);
}

TEST(KeyTable, EachKeyAndItsCommand) {
    using test::ch;
    const Key f1 = Key::F1, f7 = Key::F7, up = Key::Up;
    const Key right = Key::Right, left = Key::Left, down = Key::Down;
    const struct {
        Key key;
        bool command;
        Command expected;
        Field field;
    } cases[] = {
        {f1, true, Command::InfoPages, Field::fs},    {ch(';'), true, Command::InfoPages, Field::fs},
        {ch('1'), true, Command::EnterField, Field::fs},  {ch('s'), true, Command::EnterField, Field::fs},
        {ch('2'), true, Command::EnterField, Field::fi},  {ch('i'), true, Command::EnterField, Field::fi},
        {ch('3'), true, Command::EnterField, Field::c},   {ch('4'), true, Command::EnterField, Field::t},
        {ch('5'), true, Command::EnterField, Field::fo},  {ch('6'), true, Command::EnterField, Field::R},
        {ch('r'), true, Command::EnterField, Field::R},   {ch('7'), true, Command::EnterField, Field::lpt},
        {ch('l'), true, Command::EnterField, Field::lpt}, {ch(' '), true, Command::Reload, Field::fs},
        {ch('\r'), true, Command::Reload, Field::fs},     {right, true, Command::StepUp, Field::fs},
        {ch('M'), true, Command::StepUp, Field::fs},      {left, true, Command::StepDown, Field::fs},
        {ch('K'), true, Command::StepDown, Field::fs},    {up, true, Command::StartHopping, Field::fs},
        {ch('H'), true, Command::StartHopping, Field::fs}, {ch('x'), true, Command::SaveAndExit, Field::fs},
        {f7, true, Command::SaveAndExit, Field::fs},  {ch('A'), true, Command::SaveAndExit, Field::fs},
        // Upper-case letters, a stop key outside hopping, nothing at all.
        {ch('S'), false, {}, {}}, {ch('R'), false, {}, {}}, {ch('X'), false, {}, {}}, {ch('a'), false, {}, {}},
        {ch('m'), false, {}, {}}, {ch('h'), false, {}, {}}, {down, false, {}, {}}, {Key(), false, {}, {}},
    };
    for (const auto& c : cases) {
        Command command = Command::Reload;
        Field field = Field::fs;
        const bool found = commandForKey(c.key, command, field);
        EXPECT_EQ(found, c.command) << testing::PrintToString(c.key);
        if (!found) continue;
        EXPECT_EQ(command, c.expected) << testing::PrintToString(c.key);
        if (command == Command::EnterField) {
            EXPECT_EQ(field, c.field) << testing::PrintToString(c.key);
        }
    }
}

}  // namespace
}  // namespace rl
