// One client's side of a line protocol, as the line server drives it: bytes
// in, reply bytes out, in order. LineFraming cuts the input into lines for
// a protocol's commands, so that each protocol writes only its commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rl {

// The longest line a client may send, without its line end.
inline constexpr size_t kMaxLineBytes = 4096;

class LineSession {
public:
    virtual ~LineSession() = default;
    // Appends bytes received from the client. Ignored once closing().
    virtual void feed(std::string_view bytes) = 0;
    // The client sent its last byte: the complete lines are still answered,
    // an unfinished last line is dropped.
    virtual void endOfInput() = 0;
    // Carries out the commands received so far, in order, appending their
    // replies to out: first the rest of a line begun earlier, then at most
    // `lines` more lines. It stops after any command once out holds
    // outLimit bytes or more (call again once some of it has been sent), so
    // out never grows past the limit by more than one reply.
    virtual void answer(std::string& out, size_t outLimit = SIZE_MAX, size_t lines = SIZE_MAX) = 0;
    // True while commands received wait to be carried out: the rest of a
    // line begun, or a complete line.
    virtual bool waiting() const = 0;
    // True once the client is to be closed as soon as out has been sent.
    virtual bool closing() const = 0;
    // Bytes received and not yet answered.
    virtual size_t pendingInput() const = 0;
    // True while the session waits on the program (its last command's
    // words are still going out): the server neither reads from nor answers
    // it until LineServer::resume() finds it free again.
    virtual bool held() const { return false; }
};

// Lines as rigctld reads them: LF, CR and CR LF each end one; a line over
// kMaxLineBytes, a NUL byte or text that is not UTF-8 breaks the protocol
// (its error reply, then the close). A line may hold several commands, each
// carried out by command() in its own turn.
class LineFraming : public LineSession {
public:
    void feed(std::string_view bytes) override;
    void endOfInput() override { inputEnded_ = true; }
    void answer(std::string& out, size_t outLimit = SIZE_MAX, size_t lines = SIZE_MAX) override;
    bool waiting() const override;
    bool closing() const override { return closing_; }
    size_t pendingInput() const override { return in_.size() - pos_; }

protected:
    // Carries out the command of line at cursor (moving it past it) and
    // appends its reply; false when the line has no more commands, or what
    // follows cannot be read as commands.
    virtual bool command(std::string_view line, size_t& cursor, std::string& out) = 0;
    // The reply to a broken protocol; the session closes after it.
    virtual void protocolError(std::string& out) = 0;
    // Nothing more is read or answered: the client is closed once out has
    // been sent.
    void close();

private:
    void broken(std::string& out);
    // Where the next line starts: past the LF of a CR LF whose CR ended the
    // line before.
    size_t lineStart() const;

    std::string in_;
    size_t pos_ = 0;     // start of the first line not begun yet
    std::string line_;   // the line whose commands are being carried out
    size_t cursor_ = 0;  // where its next command starts
    bool inLine_ = false;
    bool afterCr_ = false;  // the last line ended in CR: an LF right after it belongs to it
    bool inputEnded_ = false;
    bool closing_ = false;
};

}  // namespace rl
