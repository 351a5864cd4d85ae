#include "app/command_loop.h"

#include "tui/info_pages.h"
#include "tui/key_tests.h"
#include "tui/line_entry.h"
#include "core/delay.h"
#include "core/numeric.h"
#include "platform/process.h"

namespace rl {

namespace {

void update(Session& s) {
    fullUpdate(s.synth);
    hopCheck(s);
}

void storeField(Settings& st, Field f, double value) {
    switch (f) {
        case Field::fs: st.fs = value; break;
        case Field::fi: st.fi = value; break;
        case Field::c: st.c = static_cast<int16_t>(value); break;
        case Field::t: setTimeOnFrequency(st, static_cast<float>(value)); break;
        case Field::fo: st.fo = value; break;
        case Field::R: st.R = static_cast<int16_t>(value); break;
        case Field::lpt: st.lpt = static_cast<int16_t>(value); break;
    }
}

// fs moved by the channel shift df (kHz) in the direction sign (+1 or -1).
void moveFs(Session& s, int sign, const char* where) {
    Settings& st = s.synth.settings;
    st.fs = storeDouble(static_cast<ext>(st.fs) + static_cast<ext>(sign) * (static_cast<ext>(s.synth.set.df) / 1000.0L),
                        where);
}

void step(Session& s, int sign) {
    moveFs(s, sign, "commandLoop: fs = fs +- df / 1000");
    update(s);
}

// Acts on one key; any key that is no command is ignored.
void dispatch(Session& s, const std::string& key) {
    if (lastCharIs(key, 59)) {
        showInfoPages(s.console, s.keyboard);
        redrawScreen(s);
    } else if (keyIs(key, "1") || keyIs(key, "s")) {
        enterValue(s, Field::fs);
    } else if (keyIs(key, "2") || keyIs(key, "i")) {
        enterValue(s, Field::fi);
    } else if (keyIs(key, "3") || keyIs(key, "c")) {
        enterValue(s, Field::c);
    } else if (keyIs(key, "4") || keyIs(key, "t")) {
        enterValue(s, Field::t);
    } else if (keyIs(key, "5") || keyIs(key, "o")) {
        enterValue(s, Field::fo);
    } else if (keyIs(key, "6") || keyIs(key, "r")) {
        enterValue(s, Field::R);
    } else if (keyIs(key, "7") || keyIs(key, "l")) {
        enterValue(s, Field::lpt);
    } else if (keyIs(key, " ")) {
        update(s);
    } else if (lastCharIs(key, 13)) {
        update(s);
    } else if (lastCharIs(key, 77)) {
        step(s, +1);
    } else if (lastCharIs(key, 75)) {
        step(s, -1);
    } else if (lastCharIs(key, 72)) {
        s.hop = 1;
        s.dir = 1;
        update(s);
    } else if (keyIs(key, "x") || lastCharIs(key, 65)) {
        s.saveAndExit();
    }
}

}  // namespace

void redrawScreen(Session& s) {
    drawMainScreen(s.console, s.synth.settings);
    update(s);
}

void commandLoop(Session& s) {
    for (;;) {
        const std::string key = s.keyboard.poll();
        if (key.empty()) {
            // Nothing pending and nothing hopping: sleep until a key arrives
            // instead of spinning on the poll.
            s.keyboard.waitForKey(1000);
            continue;
        }
        dispatch(s, key);
    }
}

void enterValue(Session& s, Field f) {
    const FieldInfo& info = fieldInfo(f);
    Settings& st = s.synth.settings;
    s.console.setColor(14);
    s.console.locate(8, 30);
    const double value = lineEntry(s.console, s.keyboard, info.prompt, true, true, info.type);
    storeField(st, f, value);  // t: raised to 0.1 at least, with twait = t - 0.1
    s.console.setColor(7);
    redisplayField(s.console, st, f);
    update(s);
}

void hopCheck(Session& s) {
    Settings& st = s.synth.settings;
    while (s.hop == 1) {
        const std::string key = s.keyboard.poll();
        if ((lastCharIs(key, 27) || lastCharIs(key, 80)) && s.dir == 1) {
            s.hop = 0;
            s.dir = 1;
            return;
        }
        moveFs(s, s.dir, "hopCheck: fs = fs + dir * df / 1000");
        s.dir = static_cast<int16_t>(-s.dir);
        dwellWait(st.twait, s.ktd, &g_pendingSignal);
        dividerUpdate(s.synth);
    }
}

}  // namespace rl
