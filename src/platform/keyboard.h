// The keys typed, as the program sees them (core/key.h).
#pragma once

#include <functional>

#include "core/key.h"

namespace rl {

// The keys typed, in order, as the event loop has read them. Nothing here
// waits: whoever takes keys is told when some have come.
class Keyboard {
public:
    virtual ~Keyboard() = default;
    // The next key typed, or no key when none is queued.
    virtual Key take() = 0;
    virtual bool hasKey() const = 0;
    // Drops every key typed so far.
    virtual void discardPending() = 0;
    // arrived runs from the loop once new keys are queued.
    virtual void onKeys(std::function<void()> arrived) = 0;
    // A key from another keyboard (the web panel's): queued after the keys
    // typed so far, before a key whose bytes have not all come yet.
    virtual void inject(Key key) = 0;
};

}  // namespace rl
