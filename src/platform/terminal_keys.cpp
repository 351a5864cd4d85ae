/*
 * Fills a KeyDecoder with key sequences from three tables. Two of them name terminfo capabilities,
 * which are looked up in the terminal's description and skipped when it lacks them; the third
 * holds literal sequences. Curses key codes serve as a common middle form: keyFor turns those of
 * the capability table and the literal table into the program's keys, while the control-modified
 * keys are stored as such directly. The tables are read in a fixed order because an earlier
 * definition of a sequence wins.
 */
#include "platform/terminal_keys.h"

#include <string>

#include "core/key.h"
#include "platform/key_decoder.h"
#include "platform/terminfo.h"
#include "platform/curses_api.h"

namespace rl {

namespace {

// The key of a curses key code; no key for one the program has no code for.
Key keyFor(int key) {
    // KEY_F(n) codes are consecutive, so the difference is the key's number: KEY_F(5) gives 5.
    if (key >= KEY_F(1) && key <= KEY_F(12)) return Key::function(key - KEY_F(0));
    // F13 to F24 stand for the shifted F1 to F12: KEY_F(13) - KEY_F(12) is 1, so F13 becomes
    // Shift+F1.
    if (key >= KEY_F(13) && key <= KEY_F(24)) return Key::shiftFunction(key - KEY_F(12));
    switch (key) {
        case KEY_ENTER: return Key::Enter;
        case KEY_BACKSPACE: return Key::Backspace;
        // From here to Del, the shifted cursor and editing keys share a case with the plain ones,
        // so Shift is lost.
        case KEY_UP: case KEY_SR: return Key::Up;
        case KEY_DOWN: case KEY_SF: return Key::Down;
        case KEY_LEFT: case KEY_SLEFT: return Key::Left;
        case KEY_RIGHT: case KEY_SRIGHT: return Key::Right;
        case KEY_HOME: case KEY_SHOME: case KEY_A1: case KEY_FIND: return Key::Home;
        case KEY_END: case KEY_SEND: case KEY_C1: case KEY_SELECT: return Key::End;
        case KEY_PPAGE: case KEY_SPREVIOUS: case KEY_A3: return Key::PgUp;
        case KEY_NPAGE: case KEY_SNEXT: case KEY_C3: return Key::PgDn;
        case KEY_IC: case KEY_SIC: return Key::Ins;
        case KEY_DC: case KEY_SDC: return Key::Del;
        case KEY_B2: case KEY_BEG: return Key::Keypad5;
        case KEY_BTAB: return Key::ShiftTab;
        // An empty key, which addTerminalKeys tests for with isNone.
        default: return Key();
    }
}

// Sequences terminals commonly send besides those their description names
// (cursor keys in either cursor-key mode, the vt220 editing keys, the vt100
// function keys and keypad).
struct ExtraKey {
    const char* sequence;
    // A curses key code, not a Key. It needs a case in keyFor, as addTerminalKeys adds these rows
    // without testing for an empty key.
    int key;
};
const ExtraKey kExtraKeys[] = {
    {"\033[A", KEY_UP},     {"\033[B", KEY_DOWN},   {"\033[C", KEY_RIGHT},  {"\033[D", KEY_LEFT},
    {"\033OA", KEY_UP},     {"\033OB", KEY_DOWN},   {"\033OC", KEY_RIGHT},  {"\033OD", KEY_LEFT},
    {"\033[H", KEY_HOME},   {"\033[F", KEY_END},    {"\033OH", KEY_HOME},   {"\033OF", KEY_END},
    {"\033[1~", KEY_HOME},  {"\033[4~", KEY_END},   {"\033[7~", KEY_HOME},  {"\033[8~", KEY_END},
    {"\033[2~", KEY_IC},    {"\033[3~", KEY_DC},    {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE},
    {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},   {"\033OR", KEY_F(3)},   {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)}, {"\033[14~", KEY_F(4)},
    {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)}, {"\033[18~", KEY_F(7)}, {"\033[19~", KEY_F(8)},
    {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)}, {"\033[24~", KEY_F(12)},
    {"\033OM", KEY_ENTER},  {"\033[E", KEY_B2},     {"\033OE", KEY_B2},     {"\033[Z", KEY_BTAB},
};

// Control-modified cursor keys, known to terminfo by extended names.
struct NamedKey {
    const char* capability;
    Key key;
};
// These rows hold a Key directly and bypass keyFor, because curses has no fixed KEY_ constants for
// them.
const NamedKey kControlKeys[] = {
    {"kLFT5", Key::CtrlLeft}, {"kRIT5", Key::CtrlRight}, {"kHOM5", Key::CtrlHome}, {"kEND5", Key::CtrlEnd},
    {"kPRV5", Key::CtrlPgUp}, {"kNXT5", Key::CtrlPgDn},  {"kUP5", Key::CtrlUp},    {"kDN5", Key::CtrlDown},
    {"kIC5", Key::CtrlIns},   {"kDC5", Key::CtrlDel},
};

// The keys terminfo describes, by capability name, as curses key codes.
struct CapabilityKey {
    const char* capability;
    int key;
};
// Several capabilities may lead to one key: khome, kHOM, ka1 and kfnd all end as Key::Home through
// keyFor.
const CapabilityKey kCapabilityKeys[] = {
    {"kcuu1", KEY_UP},     {"kcud1", KEY_DOWN},  {"kcub1", KEY_LEFT},       {"kcuf1", KEY_RIGHT},
    {"khome", KEY_HOME},   {"kend", KEY_END},    {"kpp", KEY_PPAGE},        {"knp", KEY_NPAGE},
    {"kich1", KEY_IC},     {"kdch1", KEY_DC},    {"kb2", KEY_B2},           {"kbeg", KEY_BEG},
    {"kcbt", KEY_BTAB},    {"kent", KEY_ENTER},  {"ka1", KEY_A1},           {"ka3", KEY_A3},
    {"kc1", KEY_C1},       {"kc3", KEY_C3},      {"kfnd", KEY_FIND},        {"kslt", KEY_SELECT},
    {"kri", KEY_SR},       {"kind", KEY_SF},     {"kLFT", KEY_SLEFT},       {"kRIT", KEY_SRIGHT},
    {"kHOM", KEY_SHOME},   {"kEND", KEY_SEND},   {"kPRV", KEY_SPREVIOUS},   {"kNXT", KEY_SNEXT},
    {"kIC", KEY_SIC},      {"kDC", KEY_SDC},
    {"kf1", KEY_F(1)},     {"kf2", KEY_F(2)},    {"kf3", KEY_F(3)},         {"kf4", KEY_F(4)},
    {"kf5", KEY_F(5)},     {"kf6", KEY_F(6)},    {"kf7", KEY_F(7)},         {"kf8", KEY_F(8)},
    {"kf9", KEY_F(9)},     {"kf10", KEY_F(10)},  {"kf11", KEY_F(11)},       {"kf12", KEY_F(12)},
    {"kf13", KEY_F(13)},   {"kf14", KEY_F(14)},  {"kf15", KEY_F(15)},       {"kf16", KEY_F(16)},
    {"kf17", KEY_F(17)},   {"kf18", KEY_F(18)},  {"kf19", KEY_F(19)},       {"kf20", KEY_F(20)},
    {"kf21", KEY_F(21)},   {"kf22", KEY_F(22)},  {"kf23", KEY_F(23)},       {"kf24", KEY_F(24)},
};

}  // namespace

void addTerminalKeys(KeyDecoder& decoder) {
    for (const CapabilityKey& k : kCapabilityKeys) {
        const char* s = terminfoString(k.capability);
        const Key key = keyFor(k.key);
        // A capability the terminal lacks gives nullptr and is passed over; the isNone test covers
        // a row whose code keyFor does not know.
        if (s != nullptr && !key.isNone()) decoder.addSequence(s, key);
    }
    for (const NamedKey& k : kControlKeys) {
        if (const char* s = terminfoString(k.capability)) decoder.addSequence(s, k.key);
    }
    // Last, so that a sequence the description has already assigned keeps that meaning: if
    // terminfo gives \033[4~ to some key, the End row here does not change it.
    for (const ExtraKey& k : kExtraKeys) decoder.addSequence(k.sequence, keyFor(k.key));
}

}  // namespace rl
