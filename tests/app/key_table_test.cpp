// The main screen's key table: each key and the command it names.
#include "app/key_table.h"

#include <gtest/gtest.h>

#include "support/keys.h"

namespace rl {
namespace {

// Walks a table of keys through commandForKey and checks the returned flag first, then the command
// written to the first out-parameter, then the field written to the second. Letter case matters:
// 's' opens the entry of fs while 'S' names nothing, and 'A' saves and exits while 'a' does
// nothing.
TEST(KeyTable, EachKeyAndItsCommand) {
    using test::ch;
    const Key f1 = Key::F1, f7 = Key::F7, up = Key::Up;
    const Key right = Key::Right, left = Key::Left, down = Key::Down;
    const struct {
        Key key;
        // The return value expected of commandForKey; when false, the row's remaining two members
        // are empty placeholders.
        bool command;
        Command expected;
        // Counts only in EnterField rows; the fs given with other commands is filler and is not
        // compared.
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
        // EXPECT rather than ASSERT, so a wrong row is reported with its key and the remaining
        // rows still run.
        EXPECT_EQ(found, c.command) << testing::PrintToString(c.key);
        if (!found) continue;
        EXPECT_EQ(command, c.expected) << testing::PrintToString(c.key);
        // For example, '6' and 'r' must both give EnterField with Field::R, whereas a space passes
        // on Reload alone.
        if (command == Command::EnterField) {
            EXPECT_EQ(field, c.field) << testing::PrintToString(c.key);
        }
    }
}

}  // namespace
}  // namespace rl
