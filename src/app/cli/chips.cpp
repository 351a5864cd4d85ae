// ravelock chips: the chips the program drives, family by family as the
// registry lists them, with their ranges, the keys --chip takes for each and
// their default settings.
#include "app/cli/commands.h"

#include <string>

#include "app/cli/options.h"
#include "app/chip_family.h"
#include "platform/output.h"
#include "settings/settings_file.h"

namespace rl {

int runChips(const Options& o) {
    if (o.words.size() > 1) throw UsageError{"chips takes no arguments"};
    std::string out;
    for (const ChipListing& c : chipListings()) {
        out += std::string(c.name) + "  " + c.title + (&c == &defaultChip() ? " (the default)" : "") +
               "\n";
        out += std::string("    ") + c.kind + "\n";
        for (const std::string& r : c.ranges) out += "    " + r + "\n";
        if (c.keys.empty()) out += "    keys: none\n";
        for (const ChipKey& k : c.keys) {
            out += std::string("    ") + k.name + "=" + k.values + " (default " + k.byDefault +
                   (k.unconfirmed ? ", not confirmed: check it on the bench" : "") + "): " + k.meaning + "\n";
        }
        std::string defaults = settingsText(c.defaults);
        while (!defaults.empty() && (defaults.back() == '\n' || defaults.back() == '\r')) defaults.pop_back();
        out += "    defaults without pllset.dat: " + defaults + "\n";
    }
    writeOut(out);
    return 0;
}

}  // namespace rl
