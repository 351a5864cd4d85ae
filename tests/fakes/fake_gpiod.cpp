// A libgpiod (1.6 interface) of a few calls over the chips of fake_hw.h,
// with the real library's signatures, return values and errno, and the
// kernel's levels behind them: an output is driven while it is requested
// and goes back to its pull when released; an input nothing drives reads its
// requested bias, else its pull.
#include <gpiod.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "fakes/fake_hw.h"

// Each call on a handle works through to the fake chip behind it: openHandle builds a gpiod_chip
// with its lines, a request writes the chip's maps, and level() derives the wire from those maps.
// Handles own their lines but only point at the chip, so lines die with gpiod_chip_close while the
// chip's records stay for the test. Calls that can be made to fail pass through called() first,
// which logs them and uses up an armed failure. One process-wide state holds the chips, the log,
// the armed failures and the count of open handles.
struct gpiod_line {
    gpiod_chip* chip;
    unsigned offset;
    bool requested = false;
};
struct gpiod_chip {
    // Not owned: it points into the deque of the state, so the handle must be closed before
    // resetGpio clears that deque.
    fakehw::GpioChip* fake;
    // Filled once in openHandle and not resized after, so the gpiod_line pointers given out stay
    // valid until the chip is closed.
    std::deque<gpiod_line> lines;
};
struct gpiod_chip_iter {
    std::vector<fakehw::GpioChip*> chips;
    size_t next = 0;
    // Owned by the iterator, which closes it on the next step or when freed; a caller that closed
    // it as well would free it twice.
    gpiod_chip* current = nullptr;
};

namespace fakehw {
namespace {

struct GpioState {
    std::deque<GpioChip> chips;
    std::map<std::string, int> failures;
    std::vector<std::string> calls;
    int live = 0;
    std::function<void(const char*)> hook;
};

// A local static is built on first use, so a test may add chips even from a static initialiser.
GpioState& state() {
    static GpioState s;
    return s;
}

// The name is logged before the hook runs, so the hook finds its own call last in the list.
void record(const char* name) {
    state().calls.push_back(name);
    if (state().hook) state().hook(name);
}

// The hook runs before the lookup, so it can arm a failure for the very call in progress, and
// errno is set after it. Erasing the entry makes the failure a single shot: the following call of
// that name goes through.
bool called(const char* name) {
    record(name);
    auto it = state().failures.find(name);
    if (it == state().failures.end()) return false;
    errno = it->second;
    state().failures.erase(it);
    return true;
}

gpiod_chip* openHandle(GpioChip& c) {
    if (!c.permitted) {
        errno = EACCES;
        return nullptr;
    }
    auto* chip = new gpiod_chip{&c, {}};
    // The line count is fixed at opening; a test that changes it later affects handles opened
    // afterwards, not this one.
    for (unsigned i = 0; i < c.lines; ++i) chip->lines.push_back(gpiod_line{chip, i});
    c.opens++;
    state().live++;
    return chip;
}

// A line that isn't requested is left alone, so closing a chip after an explicit release doesn't
// count that release twice. Erasing driven and flags is what lets level() fall back to the pull.
void releaseLine(gpiod_line* l) {
    if (!l->requested) return;
    l->requested = false;
    l->chip->fake->requested.erase(l->offset);
    l->chip->fake->outputs.erase(l->offset);
    l->chip->fake->driven.erase(l->offset);
    l->chip->fake->flags.erase(l->offset);
    l->chip->fake->releases++;
}

bool gone(gpiod_line* l) {
    if (l->chip->fake->present) return false;
    errno = ENODEV;
    return true;
}

}  // namespace

// The order is the rule: driven level, then bias, then pull, then 0. With a pull of 1, a line
// requested with pull-down reads 0, and 1 again once released. A request with no bias, or with
// bias disabled, falls through to the pull.
int GpioChip::level(unsigned offset) const {
    if (auto d = driven.find(offset); d != driven.end()) return d->second;
    if (auto f = flags.find(offset); f != flags.end()) {
        if (f->second & GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP) return 1;
        if (f->second & GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN) return 0;
    }
    auto p = pulls.find(offset);
    return p != pulls.end() ? p->second : 0;
}

std::deque<GpioChip>& gpioChips() { return state().chips; }
GpioChip& addGpioChip() {
    GpioChip& c = state().chips.emplace_back();
    // The size already counts the new chip, hence the minus one: the first is gpiochip0. Growing a
    // deque at its end keeps earlier references valid.
    c.name = "gpiochip" + std::to_string(state().chips.size() - 1);
    return c;
}
// One failure is pending per name, and arming again replaces its errno. Only functions that go
// through called() consume it; releases and closes just record.
void failNextGpio(const std::string& function, int e) { state().failures[function] = e; }
std::vector<std::string>& gpioCalls() { return state().calls; }
int liveGpioChips() { return state().live; }
void setGpioCallHook(std::function<void(const char*)> hook) { state().hook = std::move(hook); }
// The hook is kept across a reset.
void resetGpio() {
    state().chips.clear();
    state().failures.clear();
    state().calls.clear();
    state().live = 0;
}

}  // namespace fakehw

extern "C" {

// As libgpiod 1.6: a number is /dev/gpiochipN; anything else is first
// looked for as a label, which opens every chip (one that cannot be opened
// fails the search with its errno), then opened as a name under /dev or as
// a path, whose errno is the one left.
gpiod_chip* gpiod_chip_open_lookup(const char* descr) {
    if (fakehw::called("gpiod_chip_open_lookup")) return nullptr;
    const std::string d = descr ? descr : "";
    auto openPath = [](const std::string& path) -> gpiod_chip* {
        for (fakehw::GpioChip& c : fakehw::state().chips) {
            if (c.present && path == "/dev/" + c.name) return fakehw::openHandle(c);
        }
        errno = ENOENT;
        return nullptr;
    };
    // The number is parsed in base 10, so "02" opens /dev/gpiochip2. Labels are not tried for
    // digits.
    if (d.find_first_not_of("0123456789") == std::string::npos) {
        return openPath("/dev/gpiochip" + std::to_string(std::strtoul(d.c_str(), nullptr, 10)));
    }
    // One present chip without permission rules out labels for all the others too. The lookup then
    // goes on to the path, so a label such as "pinctrl-bcm2711" ends as /dev/pinctrl-bcm2711 and
    // ENOENT replaces EACCES.
    bool listed = true;
    for (fakehw::GpioChip& c : fakehw::state().chips) {
        if (c.present && !c.permitted) {
            errno = EACCES;
            listed = false;
            break;
        }
    }
    if (listed) {
        for (fakehw::GpioChip& c : fakehw::state().chips) {
            if (c.present && d == c.label) return fakehw::openHandle(c);
        }
    }
    return openPath(d.rfind("/dev/", 0) == 0 ? d : "/dev/" + d);
}

void gpiod_chip_close(gpiod_chip* chip) {
    fakehw::record("gpiod_chip_close");
    if (!chip) return;
    // Lines are released while the handle still exists, since releaseLine reaches the chip through
    // it.
    for (gpiod_line& l : chip->lines) fakehw::releaseLine(&l);
    chip->fake->closes++;
    fakehw::state().live--;
    delete chip;
}

const char* gpiod_chip_name(gpiod_chip* chip) { return chip->fake->name.c_str(); }
const char* gpiod_chip_label(gpiod_chip* chip) { return chip->fake->label.c_str(); }
unsigned int gpiod_chip_num_lines(gpiod_chip* chip) { return chip->fake->lines; }

gpiod_line* gpiod_chip_get_line(gpiod_chip* chip, unsigned int offset) {
    if (fakehw::called("gpiod_chip_get_line")) return nullptr;
    if (offset >= chip->lines.size()) {
        errno = EINVAL;
        return nullptr;
    }
    return &chip->lines[offset];
}

int gpiod_chip_get_lines(gpiod_chip* chip, unsigned int* offsets, unsigned int num_offsets,
                         gpiod_line_bulk* bulk) {
    if (fakehw::called("gpiod_chip_get_lines")) return -1;
    gpiod_line_bulk_init(bulk);
    // A bad offset stops the loop with the earlier lines already in the bulk, so its content
    // counts only when 0 is returned.
    for (unsigned i = 0; i < num_offsets; ++i) {
        if (offsets[i] >= chip->lines.size()) {
            errno = EINVAL;
            return -1;
        }
        gpiod_line_bulk_add(bulk, &chip->lines[offsets[i]]);
    }
    return 0;
}

gpiod_line* gpiod_chip_find_line(gpiod_chip* chip, const char* name) {
    if (fakehw::called("gpiod_chip_find_line")) return nullptr;
    // The map is ordered by offset, so of two lines with the same name the lower one is found.
    // Named offsets must lie below the line count, as the index isn't checked.
    for (const auto& [offset, n] : chip->fake->lineNames) {
        if (n == name) return &chip->lines[offset];
    }
    errno = ENOENT;
    return nullptr;
}

unsigned int gpiod_line_offset(gpiod_line* line) { return line->offset; }

bool gpiod_line_is_used(gpiod_line* line) {
    const fakehw::GpioChip& c = *line->chip->fake;
    return c.usedBy.count(line->offset) || c.requested.count(line->offset);
}

// The text belongs to the map entry: for a line requested here it lasts until the release. Another
// holder's name comes first.
const char* gpiod_line_consumer(gpiod_line* line) {
    const fakehw::GpioChip& c = *line->chip->fake;
    auto it = c.usedBy.find(line->offset);
    if (it != c.usedBy.end()) return it->second.c_str();
    auto mine = c.requested.find(line->offset);
    return mine != c.requested.end() ? mine->second.c_str() : nullptr;
}

static int request(gpiod_line* line, const char* consumer, bool output, int flags, int value) {
    fakehw::GpioChip& c = *line->chip->fake;
    // Checked before the busy test, so a line of an absent chip gives ENODEV even when it is held.
    if (fakehw::gone(line)) return -1;
    if (c.usedBy.count(line->offset) || line->requested) {
        errno = EBUSY;
        return -1;
    }
    line->requested = true;
    c.requested[line->offset] = consumer ? consumer : "";
    c.outputs[line->offset] = output;
    c.flags[line->offset] = flags;
    if (output) c.driven[line->offset] = value ? 1 : 0;
    return 0;
}

int gpiod_line_request_bulk_output(gpiod_line_bulk* bulk, const char* consumer, const int* values) {
    if (fakehw::called("gpiod_line_request_bulk_output")) return -1;
    // All lines are checked before one is requested, so a line already held leaves the whole bulk
    // untouched.
    for (unsigned i = 0; i < bulk->num_lines; ++i) {
        const fakehw::GpioChip& c = *bulk->lines[i]->chip->fake;
        if (c.usedBy.count(bulk->lines[i]->offset) || bulk->lines[i]->requested) {
            errno = EBUSY;
            return -1;
        }
    }
    for (unsigned i = 0; i < bulk->num_lines; ++i) {
        if (request(bulk->lines[i], consumer, true, 0, values ? values[i] : 0) != 0) return -1;
    }
    return 0;
}

int gpiod_line_request_input(gpiod_line* line, const char* consumer) {
    if (fakehw::called("gpiod_line_request_input")) return -1;
    return request(line, consumer, false, 0, 0);
}

// A kernel without bias support refuses the flags with EINVAL.
int gpiod_line_request_input_flags(gpiod_line* line, const char* consumer, int flags) {
    if (fakehw::called("gpiod_line_request_input_flags")) return -1;
    constexpr int kBias = GPIOD_LINE_REQUEST_FLAG_BIAS_DISABLE | GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN |
                          GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP;
    // Only bias bits are refused; other flags pass on a chip without bias support.
    if ((flags & kBias) && !line->chip->fake->biasSupported) {
        errno = EINVAL;
        return -1;
    }
    return request(line, consumer, false, flags, 0);
}

int gpiod_line_set_value_bulk(gpiod_line_bulk* bulk, const int* values) {
    if (fakehw::called("gpiod_line_set_value_bulk")) return -1;
    if (bulk->num_lines == 0) {
        errno = EINVAL;
        return -1;
    }
    gpiod_line* first = bulk->lines[0];
    if (fakehw::gone(first)) return -1;
    fakehw::GpioSet set;
    // Values are gathered first and applied after the loop, so a line that isn't a requested
    // output fails the call with no level changed and no set recorded. Null values count as all 0.
    // The first line's chip is used throughout, so the lines must share one chip.
    for (unsigned i = 0; i < bulk->num_lines; ++i) {
        gpiod_line* l = bulk->lines[i];
        if (!l->requested || !first->chip->fake->outputs[l->offset]) {
            errno = EPERM;
            return -1;
        }
        set.offsets.push_back(l->offset);
        set.values.push_back(values && values[i] ? 1 : 0);
    }
    set.at = std::chrono::steady_clock::now();
    for (size_t i = 0; i < set.offsets.size(); ++i) first->chip->fake->driven[set.offsets[i]] = set.values[i];
    first->chip->fake->sets.push_back(set);
    return 0;
}

int gpiod_line_get_value(gpiod_line* line) {
    if (fakehw::called("gpiod_line_get_value")) return -1;
    if (fakehw::gone(line)) return -1;
    if (!line->requested) {
        errno = EPERM;
        return -1;
    }
    fakehw::GpioChip& c = *line->chip->fake;
    // Reads are numbered per chip, not per line, from 0, and a refused read takes no number. If
    // input gives kUndriven the line's own level is used; another nonzero result, say 5, reads as
    // 1.
    const int wire = c.input(c.reads++);
    return wire == fakehw::kUndriven ? c.level(line->offset) : wire ? 1 : 0;
}

void gpiod_line_release(gpiod_line* line) {
    fakehw::record("gpiod_line_release");
    fakehw::releaseLine(line);
}

// Logged once whatever the number of lines, while the chip's releases count rises per requested
// line.
void gpiod_line_release_bulk(gpiod_line_bulk* bulk) {
    fakehw::record("gpiod_line_release_bulk");
    for (unsigned i = 0; i < bulk->num_lines; ++i) fakehw::releaseLine(bulk->lines[i]);
}

gpiod_chip_iter* gpiod_chip_iter_new(void) {
    if (fakehw::called("gpiod_chip_iter_new")) return nullptr;
    // As the real one: every chip is opened here, and one that cannot be
    // fails the whole listing.
    for (fakehw::GpioChip& c : fakehw::state().chips) {
        if (c.present && !c.permitted) {
            errno = EACCES;
            return nullptr;
        }
    }
    // No handle is made yet: opens and the live count rise one chip at a time in
    // gpiod_chip_iter_next.
    auto* iter = new gpiod_chip_iter;
    for (fakehw::GpioChip& c : fakehw::state().chips) {
        if (c.present) iter->chips.push_back(&c);
    }
    return iter;
}

gpiod_chip* gpiod_chip_iter_next(gpiod_chip_iter* iter) {
    if (iter->current) gpiod_chip_close(iter->current);
    iter->current = nullptr;
    // A chip whose permission was withdrawn since the listing is skipped, so null means the end of
    // the list.
    while (iter->next < iter->chips.size()) {
        gpiod_chip* c = fakehw::openHandle(*iter->chips[iter->next++]);
        if (c) {
            iter->current = c;
            return c;
        }
    }
    return nullptr;
}

// Closes the chip last returned, so its lines must not be used after this.
void gpiod_chip_iter_free(gpiod_chip_iter* iter) {
    if (iter->current) gpiod_chip_close(iter->current);
    delete iter;
}

}  // extern "C"
