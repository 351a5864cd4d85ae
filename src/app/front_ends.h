// The front-ends beside the keyboard: each a server of its own over the
// requests, with its row on the main screen, started as one list from the
// first drawing of the main screen on. Today the rig server (row 4), the
// web panel (row 5) and the SCPI server (row 7); a new one is a class here and a line in makeFrontEnds.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/operations.h"
#include "app/requests.h"
#include "core/lock_detect.h"

namespace rl {

class Keyboard;
class TextConsole;
struct Outside;

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // Writes its row of the main screen (after each drawing of it), the
    // cursor and colour kept as found.
    virtual void draw() = 0;
    // Listens from now on (a second call does nothing); why it cannot, if
    // it cannot.
    virtual std::optional<std::string> listen() = 0;
    // The line serve logs once it listens.
    virtual std::string listening() const = 0;
    // The lock check's last result.
    // said: what a chip that reads its own status said, empty otherwise.
    virtual void showLock(LockResult, const std::string& said) { (void)said; }
    // The whole address info page 2 shows for it, if any.
    virtual std::string pageAddress() const { return {}; }
};

using FrontEnds = std::vector<std::unique_ptr<FrontEnd>>;

// What every front-end is made with.
struct FrontEndParts {
    Requests& requests;
    const Operations& ops;
    TextConsole& console;
    Keyboard& keyboard;  // where a page's keys go
    std::function<std::string()> portStatus;
    std::function<void(const std::string&)> log;  // one line for each client that comes or goes
    std::string chipName;  // the chip in use, as *IDN? names it ("MB1501")
};

// The front-ends of the servers outside holds, in the order they listen
// and log: the rig's, then the web panel's, then the SCPI server's. Each stops (and closes its
// clients) when it is destroyed.
FrontEnds makeFrontEnds(Outside& outside, const FrontEndParts& parts);

}  // namespace rl
