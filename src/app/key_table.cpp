#include "app/key_table.h"

#include "tui/key_tests.h"

namespace rl {

namespace {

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

bool matches(const KeyBinding& b, const std::string& key) {
    return b.text != nullptr ? keyIs(key, b.text) : lastCharIs(key, b.code);
}

}  // namespace

std::span<const KeyBinding> keyBindings() { return kBindings; }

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
    for (const KeyBinding& b : keyBindings().subspan(1)) {
        if (matches(b, key)) {
            command = b.command;
            return true;
        }
    }
    return false;
}

}  // namespace rl
