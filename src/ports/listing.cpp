/*
 * Builds the text of the report from the table of backends. One pass lets each backend that has a
 * title add its lines and its count, and a second names the backends built and not built. The
 * counts decide whether the closing sentence is added.
 */
#include "ports/listing.h"

#include <stdexcept>
#include <vector>

#include "ports/backends.h"

namespace rl {

std::string connectedPortsReport(const std::string& procDir, const std::string& devDir) {
    const PortPlaces places{procDir, devDir};
    std::string out;
    int found = 0;
    std::vector<std::string> kinds;
    for (const PortBackend& b : portBackends()) {
        if (!b.listTitle) continue;
        kinds.push_back(b.listNoun);
        out += std::string(b.listTitle) + ":\n";
        if (!b.built) {
            out += std::string("  not looked for: this build has no ") + b.name + " port (it needs " + b.package +
                   ")\n";
            continue;
        }
        try {
            // Kept apart from out, so a backend that throws halfway leaves only its error message;
            // the other backends are still listed.
            std::string lines;
            found += b.list(lines, places);
            out += lines;
        } catch (const std::runtime_error& e) {
            out += "  " + std::string(e.what()) + "\n";
        }
    }

    std::string built, missing;
    for (const PortBackend& b : portBackends()) {
        if (b.built) {
            built += std::string(built.empty() ? "" : " ") + b.name;
        } else {
            missing += std::string(missing.empty() ? "" : ", ") + b.name + " (needs " + b.package + ")";
        }
    }
    out += "Port backends in this build: " + built + "\n";
    if (!missing.empty()) out += "Not in this build: " + missing + "\n";
    if (found == 0) {
        std::string any;
        for (size_t i = 0; i < kinds.size(); ++i) {
            // Three kinds a, b and c are joined as "a, b or c".
            if (i > 0) any += i + 1 == kinds.size() ? " or " : ", ";
            any += kinds[i];
        }
        out += "There are no " + any + " on this machine.\n";
    }
    return out;
}

}  // namespace rl
