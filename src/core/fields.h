// The seven values the operator sets, in one table: what each is called,
// the keys that open its entry, its number type, where the main screen shows
// it, its prompt, and how a value is read from and stored into the settings.
// The screen, the keyboard, the command line and the network all read it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/format.h"
#include "core/key.h"
#include "core/number_syntax.h"
#include "core/settings.h"

namespace rl {

enum class Field { fs, fi, c, t, fo, R, lpt };

struct FieldInfo {
    Field field;
    const char* name;           // on the command line: fs fi c t fo R lpt
    char digitKey, letterKey;   // the two keys that open the entry ('1' and 's' for fs)
    NumberType type;
    const char* prompt;         // the entry's prompt
    int row, col;               // where the main screen shows it
    const char* screenPicture;  // what the main screen shows there when drawn
    // The start of screenPicture an entry asks for; the field is drawn again
    // whole after it. nullptr for fs, which the update shows.
    const char* entryPicture;
    PictureValue (*value)(const Settings&);
    // Stores a number read in the field's type, as an entry does (t is
    // raised to 0.1 at least and sets the wait between hops to t - 0.1).
    void (*store)(Settings&, double);
};

// In the order of the keys 1 .. 7.
std::span<const FieldInfo> fieldTable();
const FieldInfo& fieldInfo(Field f);
// The field with this command-line name, or nullptr.
const FieldInfo* fieldNamed(std::string_view name);
// The field whose entry this key (a character) opens, or nullptr.
const FieldInfo* fieldForKey(Key key);

// The eight values of the settings file, in file order (fs fi fo c t twait
// lpt R): each stored exactly as read, without the entry's rules.
struct FileField {
    const char* name;
    NumberType type;
    void (*store)(Settings&, double);
};
std::span<const FileField> settingsFileFields();

}  // namespace rl
