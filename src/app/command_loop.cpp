/*
 * Runs the main screen from the keyboard: commandLoop polls for a key, commandForKey turns it into
 * a command, and dispatch calls the operation behind it. The Session carries the shared
 * operations, console and keyboard through these steps. Work that takes the keyboard over, the
 * info pages and the typed entries, holds a KeyboardOwnership for just that time and gives it up
 * before the update that follows.
 */
#include "app/command_loop.h"

#include "tui/info_pages.h"
#include "tui/key_tests.h"
#include "tui/line_entry.h"
#include "tui/main_screen.h"

namespace rl {

namespace {

// The first entry has a fixed place: commandForKey tests index 0 before the field keys and the
// rest after them. A binding put in front of it would take over that early test.
constexpr KeyBinding kBindings[] = {
    {nullptr, scan::kF1, Command::InfoPages},  // also ';'
    {" ", 0, Command::Reload},
    {nullptr, ch::kEnter, Command::Reload},       // also Ctrl+M
    {nullptr, scan::kRight, Command::StepUp},     // also 'M'
    {nullptr, scan::kLeft, Command::StepDown},    // also 'K'
    {nullptr, scan::kUp, Command::StartHopping},  // also 'H'
    {"x", 0, Command::SaveAndExit},
    {nullptr, scan::kF7, Command::SaveAndExit},  // also 'A'
};

// A text binding wants the whole key string, so "x" matches only that; a code binding looks at the
// last character alone, which is why F1 and ';' both pass.
bool matches(const KeyBinding& b, const std::string& key) {
    return b.text != nullptr ? keyIs(key, b.text) : lastCharIs(key, b.code);
}

}  // namespace

std::span<const KeyBinding> keyBindings() { return kBindings; }

// When no binding fits, command and field are left as they were; field is written only along with
// EnterField. A field key wins over any later binding that would match the same key.
bool commandForKey(const std::string& key, Command& command, Field& field) {
    // F1 is tested first, then the field keys, then the rest.
    if (matches(kBindings[0], key)) {
        command = kBindings[0].command;
        return true;
    }
    if (const FieldInfo* f = fieldForKey(key)) {
        command = Command::EnterField;
        field = f->field;
        return true;
    }
    // Skips the F1 binding, already tested above.
    for (const KeyBinding& b : keyBindings().subspan(1)) {
        if (matches(b, key)) {
            command = b.command;
            return true;
        }
    }
    return false;
}

namespace {

void dispatch(Session& s, const std::string& key) {
    Command command;
    Field field = Field::fs;
    if (!commandForKey(key, command, field)) return;
    switch (command) {
        // The inner block ends the ownership before redrawScreen, whose reload must run without
        // it.
        case Command::InfoPages: {
            {
                Operations::KeyboardOwnership owned(s.ops);
                showInfoPages(s.console, s.keyboard);
            }
            redrawScreen(s);
            break;
        }
        case Command::EnterField: enterValue(s, field); break;
        case Command::Reload: s.ops.reload(); break;
        case Command::StepUp: s.ops.step(+1); break;
        case Command::StepDown: s.ops.step(-1); break;
        case Command::StartHopping: s.ops.startHopping(); break;
        case Command::SaveAndExit: s.saveAndExit(); break;
    }
}

}  // namespace

void redrawScreen(Session& s) {
    drawMainScreen(s.console, s.ops.settings());
    // An empty std::function throws when called, hence the test. The hook follows the drawing,
    // which clears the screen and would wipe its output.
    if (s.afterDraw) s.afterDraw();
    s.ops.reload();
}

// The wait only passes the time until a key comes or the limit is reached; the key itself is taken
// by the next poll, so every key reaches dispatch by the same path.
void commandLoop(Session& s) {
    for (;;) {
        const std::string key = s.keyboard.poll();
        if (key.empty()) {
            // Nothing pending and nothing hopping: wait for a key (serving
            // every other source meanwhile) instead of spinning on the poll.
            s.keyboard.waitForKey(1000);
            continue;
        }
        dispatch(s, key);
    }
}

// Works in three steps: an entry that tries each number on a copy of the settings, a redisplay
// from another copy, and last the change of the real settings through setField. Nothing before
// that last step alters them.
void enterValue(Session& s, Field f) {
    const FieldInfo& info = fieldInfo(f);
    double value = 0;
    {
        // Lasts through the entry and the redisplay and ends with this block, before setField
        // starts its update.
        Operations::KeyboardOwnership owned(s.ops);
        s.console.setColor(14);
        s.console.locate(8, 30);
        value = lineEntry(s.console, s.keyboard, info.prompt, true, true, info.type,
                          [&s, &info](double candidate) -> std::optional<std::string> {
                              // The candidate goes through the same store as a real change, so the
                              // check sees the adjusted settings. A returned text refuses the
                              // number; nullopt accepts it.
                              Settings trial = s.ops.settings();
                              info.store(trial, candidate);
                              return Operations::updateError(trial);
                          });
        s.console.setColor(7);
        Settings shown = s.ops.settings();
        // For a typed t of 0.05 the screen thus shows 0.1, with twait 0; the copy is then dropped,
        // and setField gets the number as typed.
        info.store(shown, value);  // t: raised to 0.1 at least, with twait = t - 0.1
        redisplayField(s.console, shown, f);
    }
    s.ops.setField(f, value);
}

}  // namespace rl
