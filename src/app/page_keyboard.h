// The keyboard of a program with no terminal (serve): the keys sent by the
// web panel's pages, queued in order.
#pragma once

#include <deque>
#include <functional>

#include "platform/keyboard.h"

namespace rl {

class PageKeyboard : public Keyboard {
public:
    Key take() override {
        if (keys_.empty()) return {};
        const Key k = keys_.front();
        keys_.pop_front();
        return k;
    }
    bool hasKey() const override { return !keys_.empty(); }
    void discardPending() override { keys_.clear(); }
    void onKeys(std::function<void()> arrived) override { arrived_ = std::move(arrived); }
    void inject(Key key) override {
        // A page sending keys faster than they are taken is held to a bound.
        if (keys_.size() >= 256) return;
        keys_.push_back(key);
        if (onPage) onPage();
        if (arrived_) arrived_();
    }
    // Told of each key as it comes.
    std::function<void()> onPage;

private:
    std::deque<Key> keys_;
    std::function<void()> arrived_;
};

}  // namespace rl
