// The web front panel's one page, built into the program: its HTML, style
// and script in one document, needing nothing from the network.
#pragma once

namespace rl {

const char* webPageHtml();

}  // namespace rl
