/*
 * Two constant tables connect the settings with their input: one serves entry by key and the
 * screen, the other the settings file. Each entry carries small functions that write, and in the
 * first table also read, one member of Settings, so a caller can handle a field without knowing
 * which it is. The lookups hand out pointers and references into the tables, which last as long as
 * the program. The setters cast without checking, so a value must fit the entry's number type
 * before it is passed in.
 */
#include "core/fields.h"

namespace rl {

namespace {

// Entries must stand in the order of the Field values. The assertions below test fs, t and lpt, so
// the order of the others has to be kept by hand. The second picture may be null, as for fs.
constexpr FieldInfo kFields[] = {
    {Field::fs, "fs", '1', 's', NumberType::Double, "fs / MHz : ", 10, 10, "1.  fs =####.###### MHz", nullptr,
     [](const Settings& s) { return asDouble(s.fs); }, [](Settings& s, double v) { s.fs = v; }},
    {Field::fi, "fi", '2', 'i', NumberType::Double, "fi / MHz : ", 11, 10, "2.  fi =####.###### MHz",
     "2.  fi =####.###### MHz", [](const Settings& s) { return asDouble(s.fi); },
     [](Settings& s, double v) { s.fi = v; }},
    {Field::c, "c", '3', 'c', NumberType::Int16, "c : ", 12, 10, "3.  c  =####  ; shift / channels",
     "3.  c  =####  ; shift / channels", [](const Settings& s) { return asInt16(s.c); },
     [](Settings& s, double v) { s.c = static_cast<int16_t>(v); }},
    {Field::t, "t", '4', 't', NumberType::Single, "t / s : ", 13, 10, "4.  t  =####.# s ; time on freq. ",
     "4.  t  =####.# s", [](const Settings& s) { return asSingle(s.t); },
     [](Settings& s, double v) { setTimeOnFrequency(s, static_cast<float>(v)); }},
    {Field::fo, "fo", '5', 'o', NumberType::Double, "fo / MHz : ", 11, 50, "5.  fo =####.### MHz",
     "5.  fo =####.### MHz", [](const Settings& s) { return asDouble(s.fo); },
     [](Settings& s, double v) { s.fo = v; }},
    {Field::R, "R", '6', 'r', NumberType::Int16, "R : ", 12, 50, "6.  Ref.d.r. R =#### ", "6.  Ref.d.r. R =#### ",
     [](const Settings& s) { return asInt16(s.R); }, [](Settings& s, double v) { s.R = static_cast<int16_t>(v); }},
    {Field::lpt, "lpt", '7', 'l', NumberType::Int16, "LPT-addr. : ", 13, 50, "7.  LPT addr.  =#### ",
     "7.  LPT addr.  =#### ", [](const Settings& s) { return asInt16(s.lpt); },
     [](Settings& s, double v) { s.lpt = static_cast<int16_t>(v); }},
};

// Here t is written directly, not through setTimeOnFrequency, and twait has its own entry. This
// table is not indexed by Field, so its order is free of that rule.
constexpr FileField kFileFields[] = {
    {"fs", NumberType::Double, [](Settings& s, double v) { s.fs = v; }},
    {"fi", NumberType::Double, [](Settings& s, double v) { s.fi = v; }},
    {"fo", NumberType::Double, [](Settings& s, double v) { s.fo = v; }},
    {"c", NumberType::Int16, [](Settings& s, double v) { s.c = static_cast<int16_t>(v); }},
    {"t", NumberType::Single, [](Settings& s, double v) { s.t = static_cast<float>(v); }},
    {"twait", NumberType::Single, [](Settings& s, double v) { s.twait = static_cast<float>(v); }},
    {"lpt", NumberType::Int16, [](Settings& s, double v) { s.lpt = static_cast<int16_t>(v); }},
    {"R", NumberType::Int16, [](Settings& s, double v) { s.R = static_cast<int16_t>(v); }},
};

// fieldInfo indexes the table by the field.
static_assert(kFields[static_cast<int>(Field::fs)].field == Field::fs &&
              kFields[static_cast<int>(Field::t)].field == Field::t &&
              kFields[static_cast<int>(Field::lpt)].field == Field::lpt);

}  // namespace

std::span<const FieldInfo> fieldTable() { return kFields; }

// No range check is made: f must be one of the table's fields.
const FieldInfo& fieldInfo(Field f) { return kFields[static_cast<int>(f)]; }

// The comparison is exact, case included, so "r" does not find "R".
const FieldInfo* fieldNamed(std::string_view name) {
    for (const FieldInfo& f : kFields)
        if (name == f.name) return &f;
    return nullptr;
}

// Either key selects the field: '5' and 'o' both give fo. The first match wins, so a new entry
// needs keys that no other entry uses.
const FieldInfo* fieldForKey(Key key) {
    for (const FieldInfo& f : kFields)
        if (key.is(Key::character(f.digitKey)) || key.is(Key::character(f.letterKey))) return &f;
    return nullptr;
}

std::span<const FileField> settingsFileFields() { return kFileFields; }

}  // namespace rl
