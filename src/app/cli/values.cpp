/*
 * Turns NAME=VALUE words into settings for one run. Each word is split at its '=', the name looked
 * up in the field table, the value parsed in that field's number type and stored by the field
 * itself. Anything bad on the way throws UsageError, which ends the reading at the first bad word.
 */
#include "app/cli/values.h"

#include "app/cli/options.h"
#include "core/fields.h"
#include "core/runtime_error.h"
#include "settings/settings_file.h"

namespace rl {

namespace {

const char* verdictText(EntryVerdict v) {
    switch (v) {
        case EntryVerdict::Redo: return "not a number";
        case EntryVerdict::Overflow: return "out of range (Overflow)";
        case EntryVerdict::TypeMismatch: return "a type mismatch";
        // Leaves the switch for the return below; readValue asks only for the text of the other
        // verdicts.
        case EntryVerdict::Accepted: break;
    }
    return "accepted";
}

void applyAssignment(Settings& s, const std::string& word) {
    std::string name, text;
    splitAssignment(word, name, text);
    const FieldInfo* field = fieldNamed(name);
    if (field == nullptr) throw UsageError{"unknown name '" + name + "' (names: fs fi fo c t R lpt)"};
    // readValue runs before store, so a bad value throws with s unchanged.
    field->store(s, readValue(name, text, field->type));
}

}  // namespace

double readValue(const std::string& name, const std::string& text, NumberType type) {
    const EntryNumber n = parseEntryNumber(text, type);
    if (n.verdict != EntryVerdict::Accepted) {
        throw UsageError{"bad value for " + name + ": '" + text + "' is " + verdictText(n.verdict)};
    }
    return n.value;
}

void splitAssignment(const std::string& word, std::string& name, std::string& value) {
    // The first '=' divides the word: "a=b=c" gives "a" and "b=c", and "fs=" gives an empty value,
    // which is left to readValue to judge.
    const size_t eq = word.find('=');
    if (eq == std::string::npos) throw UsageError{"'" + word + "' is not NAME=VALUE"};
    name = word.substr(0, eq);
    value = word.substr(eq + 1);
}

Settings settingsFromArguments(const Options& o, const Settings& defaults) {
    Settings s = defaults;
    try {
        loadSettings(s);
    } catch (const RuntimeError&) {
        // Drops anything the failed read had already stored, so that file values and defaults do
        // not mix.
        s = defaults;
    }
    // Starts at 1 because words[0] is the command. The words apply in order, so of two for the
    // same name the later one holds.
    for (size_t i = 1; i < o.words.size(); ++i) applyAssignment(s, o.words[i]);
    return s;
}

}  // namespace rl
