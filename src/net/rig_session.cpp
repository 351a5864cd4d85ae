#include "net/rig_session.h"

#include <cctype>
#include <utility>

#include "net/rig_commands.h"

namespace rl {

namespace {

using rig::Args;
using rig::Call;
using rig::Form;
using rig::Reply;
using rig::Values;
using rig::Vfo;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The characters that ask for an extended reply: punctuation except those
// rigctld keeps for other uses.
bool isExtendedPrefix(char c) {
    return std::ispunct(static_cast<unsigned char>(c)) != 0 && c != '\\' && c != '?' && c != '_' && c != '#';
}

}  // namespace

RigSession::RigSession(RigTarget& target, RigIdentity identity) : target_(target), identity_(std::move(identity)) {}

void RigSession::protocolError(std::string& out) { out += "RPRT -8\n"; }

bool RigSession::command(std::string_view line, size_t& cursor, std::string& out) {
    const std::string_view text = line;
    size_t& i = cursor;
    auto skipSpace = [&] {
        while (i < text.size() && isSpace(text[i])) ++i;
    };
    auto token = [&]() -> std::string_view {
        const size_t start = i;
        while (i < text.size() && !isSpace(text[i])) ++i;
        return text.substr(start, i - start);
    };

    // A line may hold several commands, as rigctld reads them ("f v"); this
    // is the one at the cursor. Each gets one reply; false when the line has
    // no more commands, or what follows cannot be read as commands.
    skipSpace();
    if (i >= text.size() || text[i] == '#') return false;
    Form form;
    if (isExtendedPrefix(text[i])) {
        form.extended = true;
        form.sep = text[i] == '+' ? '\n' : text[i];
        ++i;
        skipSpace();
        if (i >= text.size()) return false;
    }
    Reply reply(out, form);
    const rig::Command* cmd = nullptr;
    std::string_view name;
    if (text[i] == '\\') {
        ++i;
        name = token();
        cmd = rig::findLong(name);
    } else {
        const char c = text[i];
        ++i;
        cmd = (static_cast<unsigned char>(c) < 0x80) ? rig::findShort(c) : nullptr;
    }
    if (!cmd) {
        // Not a command of this rig. Its arguments are unknown, so the
        // rest of the line goes with it.
        if (form.extended && !name.empty()) reply.header(name, {});
        reply.rprt(rprt::kNotAvailable);
        return false;
    }

    // In VFO mode the VFO comes first; arguments never run past the line.
    const bool vfoFirst = vfoMode_ && cmd->takesVfo;
    const int wanted = cmd->args + (vfoFirst ? 1 : 0);
    Args echo;
    for (int a = 0; a < wanted; ++a) {
        skipSpace();
        if (i >= text.size()) break;
        echo.push_back(token());
    }
    if (static_cast<int>(echo.size()) < wanted) {
        reply.header(cmd->longName, echo);
        reply.rprt(rprt::kInvalid);
        return false;
    }
    if (vfoFirst) {
        // The one VFO goes by several names; any other is refused and
        // changes nothing, a word that names no VFO ends the line.
        const Vfo vfo = rig::vfoOf(echo[0]);
        if (vfo != Vfo::Own) {
            reply.header(cmd->longName, echo);
            reply.rprt(rprt::kInvalid);
            return vfo == Vfo::Other;
        }
    }
    const Args args(echo.begin() + (vfoFirst ? 1 : 0), echo.end());

    Call call{target_, identity_, args, echo, reply, vfoMode_};
    Values values;
    switch (cmd->kind) {
        case rig::kGet: {
            const int code = cmd->run(call, values);
            reply.header(cmd->longName, echo);
            if (code == rprt::kOk) {
                for (const auto& [key, text] : values) reply.value(key, text);
            }
            if (form.extended || code != rprt::kOk) reply.rprt(code);
            break;
        }
        case rig::kSet: {
            const int code = cmd->run(call, values);
            reply.header(cmd->longName, echo);
            reply.rprt(code);
            break;
        }
        default:
            cmd->run(call, values);
            break;
    }
    if (call.close) {
        close();
        return false;
    }
    return !call.endLine;
}

}  // namespace rl
