/*
 * Resolves a --chip argument in two stages: the name must be among the listed chips, then its keys
 * go to the parser of the family that knows the name. The integer-N chips are tried first, then
 * the ADF435x ones, and a listed name found in neither has its keys checked against its listing.
 * On failure the choice comes back partly filled, with the reason in error.
 */
#include "app/cli/chip_choice.h"

namespace rl {

namespace {

std::string keyError(const std::string& name, const std::string& why) {
    const std::string prefix = "--chip=" + name + ": ";
    // A reason that already starts with "--chip=" is passed unchanged, so the prefix is not
    // doubled.
    return why.rfind("--chip=", 0) == 0 ? why : prefix + why;
}

}  // namespace

ChipChoice chooseChip(const std::optional<ChipArgument>& argument, std::string& error) {
    ChipChoice c;
    error.clear();
    const std::string name = argument ? argument->name : std::string(kDefaultChip);
    c.listing = findChip(name);
    if (c.listing == nullptr) {
        // The listing stays null on this path, so it must not be dereferenced.
        error = "unknown chip '" + name + "' (ravelock chips lists them)";
        return c;
    }
    const std::vector<ChipKeyValue> keys = argument ? argument->keys : std::vector<ChipKeyValue>{};
    c.keys = keys;
    // The pointer stays set even when the keys fail, so isDefault() still tells the family.
    if ((c.intN = findIntNChip(name)) != nullptr) {
        const IntNParsed parsed = parseIntNKeys(*c.intN, keys);
        if (!parsed) {
            error = keyError(name, parsed.error);
            return c;
        }
        c.intNOptions = *parsed.options;
    } else if ((c.adf435x = adf435xChipNamed(name)) != nullptr) {
        const Adf435xOptionsResult parsed = parseAdf435xKeys(*c.adf435x, keys);
        if (!parsed) {
            error = keyError(name, parsed.error);
            return c;
        }
        c.adf435xOptions = *parsed.options;
    } else {
        error = checkChipKeys(*c.listing, keys);
    }
    return c;
}

}  // namespace rl
