// The status line of a hardware backend (Port::status()).
#pragma once

#include <string>
#include <utility>

namespace rl {

// The last failure among the bytes written since the previous take(); the
// previous answer again when nothing was written in between.
class PortStatus {
public:
    void wrote() { written_ = true; }
    void failed(std::string why) {
        written_ = true;
        error_ = std::move(why);
    }
    std::string take() const {
        if (written_) {
            reported_ = error_;
            error_.clear();
            written_ = false;
        }
        return reported_;
    }

private:
    mutable bool written_ = false;
    mutable std::string error_;
    mutable std::string reported_;
};

}  // namespace rl
