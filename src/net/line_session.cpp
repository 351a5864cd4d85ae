#include "net/line_session.h"

#include <algorithm>

#include "core/utf8.h"

namespace rl {

namespace {

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

}  // namespace

void LineFraming::feed(std::string_view bytes) {
    if (closing_ || inputEnded_) return;
    if (pos_ > 0 && pos_ == in_.size()) {
        in_.clear();
        pos_ = 0;
    }
    in_.append(bytes);
}

void LineFraming::close() {
    closing_ = true;
    in_.clear();
    pos_ = 0;
    line_.clear();
    inLine_ = false;
}

void LineFraming::broken(std::string& out) {
    protocolError(out);
    close();
}

size_t LineFraming::lineStart() const {
    return afterCr_ && pos_ < in_.size() && in_[pos_] == '\n' ? pos_ + 1 : pos_;
}

bool LineFraming::waiting() const {
    if (closing_) return false;
    if (inLine_) return true;
    const std::string_view rest = std::string_view(in_).substr(lineStart());
    return std::find_if(rest.begin(), rest.end(), isLineEnd) != rest.end();
}

void LineFraming::answer(std::string& out, size_t outLimit, size_t lines) {
    size_t begun = 0;
    while (!closing_ && out.size() < outLimit) {
        if (!inLine_) {
            if (begun == lines) break;
            // CR, LF and CR LF each end a line, as rigctld reads them.
            if (afterCr_ && pos_ < in_.size()) {
                pos_ = lineStart();
                afterCr_ = false;
            }
            const std::string_view rest = std::string_view(in_).substr(pos_);
            const size_t end = static_cast<size_t>(std::find_if(rest.begin(), rest.end(), isLineEnd) - rest.begin());
            if (end == rest.size()) {
                // An unfinished line: refused as soon as it is known to be bad.
                if (rest.size() > kMaxLineBytes || rest.find('\0') != std::string_view::npos) {
                    broken(out);
                } else if (inputEnded_) {
                    // A command cut off by the end of the connection is not
                    // carried out: it may be short of digits.
                    closing_ = true;
                }
                break;
            }
            const std::string_view text = rest.substr(0, end);
            size_t ending = 1;
            if (rest[end] == '\r') {
                if (end + 1 < rest.size()) {
                    if (rest[end + 1] == '\n') ++ending;
                } else {
                    afterCr_ = true;  // its LF may be on the way
                }
            }
            pos_ += end + ending;
            if (text.size() > kMaxLineBytes || text.find('\0') != std::string_view::npos || !validUtf8(text)) {
                broken(out);
                break;
            }
            line_.assign(text);
            cursor_ = 0;
            inLine_ = true;
            ++begun;
        }
        if (!command(line_, cursor_, out)) inLine_ = false;
    }
    // Keep the buffer from growing with answered lines.
    if (pos_ > 0 && pos_ >= in_.size() / 2) {
        in_.erase(0, pos_);
        pos_ = 0;
    }
}

}  // namespace rl
