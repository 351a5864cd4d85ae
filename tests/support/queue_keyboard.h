// A keyboard for tests that drive modes without a terminal: keys typed into
// a queue.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "platform/keyboard.h"
#include "support/keys.h"

namespace rl::test {

// Keys typed into a queue, each character of a string a key. type() tells
// the driver, as the terminal does when its input has been read; queue()
// puts keys in without telling (typed before anyone listened).
class QueueKeyboard : public Keyboard {
public:
    Key take() override {
        if (keys.empty()) return {};
        const Key k = keys.front();
        keys.pop_front();
        return k;
    }
    bool hasKey() const override { return !keys.empty(); }
    void discardPending() override { keys.clear(); }
    void onKeys(std::function<void()> arrived) override { arrived_ = std::move(arrived); }
    void inject(Key key) override {
        keys.push_back(key);
        if (arrived_) arrived_();
    }

    void queue(const std::string& typed) {
        for (char c : typed) keys.push_back(ch(c));
    }
    void type(const std::string& typed) {
        queue(typed);
        if (arrived_) arrived_();
    }
    // The keys still queued, as characters.
    std::string queued() const {
        std::string s;
        for (Key k : keys) s += static_cast<char>(k.code());
        return s;
    }
    std::deque<Key> keys;

private:
    std::function<void()> arrived_;
};

}  // namespace rl::test
