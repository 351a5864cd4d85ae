// The web panel in a real headless browser against the real program: the
// page's grid is the terminal's screen, its controls tune the synthesizer
// (the words on the port, the screen), refusals and busy are said beside
// the control, two pages stay in step, a page comes back after serve
// restarts, the page fits a phone, and keys typed into the grid act as keys
// on the terminal; the tabs of one browser share one stream, a request the
// program does not answer times out, reasons go once their cause has gone,
// hopping shows, and the browser leaves nothing in the temporary folder.
// The readout's digits tune, the output switch and level send their words,
// the lock light follows the lock input, no text is under 12 px on a phone.
// Skipped where the browser stack is not installed.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/chip_model.h"
#include "e2e/net_peers.h"
#include "e2e/program_run.h"
#include "support/browser_page.h"
#include "support/run_program.h"

namespace rl::test {
namespace {

#define SKIP_WITHOUT_BROWSER()                                                  \
    do {                                                                        \
        if (const std::string missing = browserMissing(); !missing.empty()) {   \
            GTEST_SKIP() << missing;                                            \
        }                                                                       \
    } while (0)

// The page's address from row 5 ("web: http://127.0.0.1:PORT/"), "" until it shows.
std::string webUrlOf(TerminalSession& t) {
    const std::string row = t.trimmedRow(5);
    const size_t at = row.find("web: ");
    return at == std::string::npos ? std::string() : row.substr(at + 5);
}

// The interactive program with its web panel on a free port, at its main screen.
class WebProgram {
public:
    explicit WebProgram(std::string settings = kDefaultLine) : run_(std::move(settings), {"--http=127.0.0.1:0"}) {
        if (run_.waitMainScreen()) run_.term().waitUntil([&] { return !webUrlOf(run_.term()).empty(); });
        url_ = webUrlOf(run_.term());
    }
    ProgramRun& run() { return run_; }
    TerminalSession& term() { return run_.term(); }
    const std::string& url() const { return url_; }
    // The divider words on the port so far, as "R N A".
    std::vector<std::string> loads() { return decodedLoads(run_.path(".")); }

private:
    ProgramRun run_;
    std::string url_;
};

std::string trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::vector<std::string> terminalRows(TerminalSession& t) {
    std::vector<std::string> rows;
    for (int r = 1; r <= t.rows(); ++r) rows.push_back(t.trimmedRow(r));
    return rows;
}

std::vector<std::string> gridRows(BrowserPage& page) {
    std::vector<std::string> rows = page.rows("grid");
    for (std::string& r : rows) r = trimmed(r);
    return rows;
}

std::string joined(const std::vector<std::string>& rows) {
    std::string s;
    for (size_t i = 0; i < rows.size(); ++i) s += std::to_string(i + 1) + "|" + rows[i] + "\n";
    return s;
}

// Waits until the page's grid shows the terminal's screen, row for row
// (trailing blanks aside); on failure the message shows both.
testing::AssertionResult gridShowsTerminal(BrowserPage& page, TerminalSession& t, int timeoutMs = 5000) {
    std::vector<std::string> grid, term;
    if (t.waitUntil([&] {
            grid = gridRows(page);
            term = terminalRows(t);
            return grid == term;
        }, timeoutMs)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the page's grid:\n" << joined(grid) << "the terminal:\n" << joined(term);
}

// Opens the page and waits for its stream to be live.
void openLive(BrowserPage& page, const std::string& url, int width = 1000, int height = 900, bool mobile = false) {
    page.open(url, width, height, mobile);
    ASSERT_TRUE(page.waitForText("conn", "live")) << page.lastError();
}

// The grid is the terminal's screen; a frequency typed in the box reaches
// the port and the terminal, and the grid follows; a refused one shows its
// reason beside the box and sends nothing.
TEST(BrowserE2E, TheGridIsTheScreenAndTheBoxTunes) {
    SKIP_WITHOUT_BROWSER();
    WebProgram prog;
    TerminalSession& t = prog.term();
    ASSERT_FALSE(prog.url().empty()) << t.screenText();
    BrowserPage page;
    openLive(page, prog.url());
    EXPECT_TRUE(gridShowsTerminal(page, t));
    ASSERT_EQ(gridRows(page).size(), 30u);
    EXPECT_EQ(page.text("made"), "500.000007");
    EXPECT_EQ(page.text("clients"), "rig clients 0, pages 1");
    ASSERT_EQ(prog.loads(), (std::vector<std::string>{"1024 312 64"}));

    page.fill("freq", "435");
    page.click("set");
    ASSERT_TRUE(page.waitForText("made", "435.000006")) << page.lastError();
    EXPECT_EQ(prog.loads(), (std::vector<std::string>{"1024 312 64", "1024 271 112"}));
    EXPECT_TRUE(t.waitForText(10, "1.  fs = 435.00001")) << t.screenText();
    EXPECT_TRUE(gridShowsTerminal(page, t));
    EXPECT_EQ(page.text("freqreason"), "");

    // 145.5 MHz needs A = 120 with N = 90.
    page.fill("freq", "145.5");
    page.click("set");
    ASSERT_TRUE(page.waitForText("freqreason", "A = 120 is above N = 90")) << page.lastError();
    EXPECT_EQ(page.text("made"), "435.000006");
    EXPECT_EQ(prog.loads().size(), 2u);
    EXPECT_TRUE(gridShowsTerminal(page, t));
    EXPECT_EQ(t.trimmedRow(10), "         1.  fs = 435.000010 MHz");
    // Not a number: the program's own parser says so.
    page.fill("freq", "4x5");
    page.click("set");
    ASSERT_TRUE(page.waitForText("freqreason", "'4x5' is not a number")) << page.lastError();
    EXPECT_EQ(prog.loads().size(), 2u);

    prog.run().type("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

// Keys typed into the grid act as keys on the terminal, and the browser's
// own action for them is suppressed; while the keyboard owns the program
// (the info pages, or a value entry typed on the terminal) a step from the
// page is refused with the reason beside the buttons, and nothing is sent.
TEST(BrowserE2E, KeysFromTheGridActAsTypedAndBusyIsSaid) {
    SKIP_WITHOUT_BROWSER();
    WebProgram prog;
    TerminalSession& t = prog.term();
    ASSERT_FALSE(prog.url().empty()) << t.screenText();
    BrowserPage page;
    openLive(page, prog.url());
    ASSERT_TRUE(gridShowsTerminal(page, t));
    // What reaches the window after the page had the key: whether it kept
    // the browser's own action from happening.
    page.eval(
        "window.seen = []; window.addEventListener('keydown', (e) => "
        "window.seen.push(e.key + (e.defaultPrevented ? ':kept' : ':passed'))); return 0;");
    // The grid, below the instrument and the sweep panel, scrolled into view
    // by its focus: where the page stands before the keys (PageDown and
    // Space would scroll it further).
    const std::string scrolled = page.eval(
        "document.getElementById('grid').focus(); return [window.scrollX, window.scrollY].join(',');");
    EXPECT_EQ(page.eval("const room = document.documentElement.scrollHeight - innerHeight - scrollY; "
                        "return room >= 40 ? 'room' : 'only ' + room + ' px below';"),
              "room");

    page.keys("grid", {"F1"});
    ASSERT_TRUE(t.waitForText(0, "Remarks on Ravelock")) << t.screenText();
    EXPECT_TRUE(gridShowsTerminal(page, t));
    page.click("up");
    const std::string busy = "the keyboard has the program: a value entry or page is open";
    EXPECT_TRUE(page.waitForText("opreason", busy)) << page.lastError();
    page.keys("grid", {"PageDown"});
    EXPECT_TRUE(t.waitUntil([&] { return t.screenText().find("Remarks on Ravelock") == std::string::npos; }))
        << t.screenText();
    EXPECT_TRUE(gridShowsTerminal(page, t));
    page.keys("grid", {"Escape"});
    ASSERT_TRUE(prog.run().waitMainScreen()) << t.screenText();
    EXPECT_TRUE(gridShowsTerminal(page, t));
    // The main screen back loads the chip again, as from the terminal.
    ASSERT_TRUE(t.waitUntil([&] { return prog.loads().size() == 2; })) << joined(prog.loads());
    // Right is a step up, Space a reload.
    page.keys("grid", {"ArrowRight"});
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 500.12501")) << t.screenText();
    page.keys("grid", {"Space"});
    ASSERT_TRUE(t.waitUntil([&] { return prog.loads().size() == 4; })) << joined(prog.loads());
    EXPECT_EQ(prog.loads(),
              (std::vector<std::string>{"1024 312 64", "1024 312 64", "1024 312 74", "1024 312 74"}));
    EXPECT_EQ(page.eval("return window.seen.join(' ');"),
              "F1:kept PageDown:kept Escape:kept ArrowRight:kept  :kept");
    EXPECT_EQ(page.eval("return [window.scrollX, window.scrollY].join(',');"), scrolled) << "the keys scrolled the page";

    // A value entry opened on the terminal.
    prog.run().type("1");
    ASSERT_TRUE(t.waitForText(8, "fs / MHz : ?")) << t.screenText();
    ASSERT_TRUE(page.waitForText("busy", "keyboard busy")) << page.lastError();
    page.eval("document.getElementById('opreason').textContent = ''; return 0;");
    page.click("down");
    EXPECT_TRUE(page.waitForText("opreason", busy)) << page.lastError();
    EXPECT_EQ(prog.loads().size(), 4u);
    EXPECT_TRUE(t.waitForText(8, "fs / MHz : ?")) << t.screenText();
    // The entry ends on the terminal; the page's step goes through again.
    prog.run().type("435\r");
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 435.00001")) << t.screenText();
    ASSERT_TRUE(page.waitForText("busy", "")) << page.lastError();
    page.click("up");
    ASSERT_TRUE(page.waitForText("opreason", "")) << page.lastError();
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 435.12501")) << t.screenText();
    EXPECT_EQ(prog.loads().back(), "1024 271 122");
    EXPECT_TRUE(gridShowsTerminal(page, t));

    prog.run().type("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

// Two pages at once: what one does shows on the other (grid, frequency
// made, the count of pages).
TEST(BrowserE2E, TwoPagesStayInStep) {
    SKIP_WITHOUT_BROWSER();
    WebProgram prog;
    TerminalSession& t = prog.term();
    ASSERT_FALSE(prog.url().empty()) << t.screenText();
    BrowserPage a, b;
    openLive(a, prog.url());
    openLive(b, prog.url());
    EXPECT_TRUE(a.waitForText("clients", "rig clients 0, pages 2")) << a.lastError();
    EXPECT_TRUE(b.waitForText("clients", "rig clients 0, pages 2")) << b.lastError();

    a.fill("freq", "435");
    a.click("set");
    EXPECT_TRUE(b.waitForText("made", "435.000006")) << b.lastError();
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 435.00001")) << t.screenText();
    EXPECT_TRUE(gridShowsTerminal(b, t));
    b.click("up");
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 435.12501")) << t.screenText();
    ASSERT_TRUE(b.waitFor("return document.getElementById('made').textContent.startsWith('435.125');"))
        << b.lastError();
    EXPECT_TRUE(a.waitForText("made", b.text("made"))) << a.lastError();
    EXPECT_TRUE(gridShowsTerminal(a, t));
    EXPECT_TRUE(gridShowsTerminal(b, t));
    EXPECT_EQ(prog.loads(), (std::vector<std::string>{"1024 312 64", "1024 271 112", "1024 271 122"}));
    // Hopping started on one page shows on the other; stopped there, it ends.
    a.click("hopon");
    EXPECT_TRUE(b.waitFor("return document.getElementById('hopon').disabled;")) << b.lastError();
    EXPECT_TRUE(t.waitUntil([&] { return prog.loads().size() >= 5; })) << joined(prog.loads());
    b.click("hopoff");
    EXPECT_TRUE(a.waitFor("return !document.getElementById('hopon').disabled;")) << a.lastError();
    EXPECT_EQ(prog.loads().back(), "1024 271 122");  // hopping ended on the base

    prog.run().type("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

// serve on a fixed port, stopped and started again in its folder with other
// settings: the open page says it is reconnecting, then live again with the
// new frequency.
TEST(BrowserE2E, ThePageReconnectsAfterServeRestarts) {
    SKIP_WITHOUT_BROWSER();
    TempDir dir("ravelock-browser");
    const uint16_t port = unusedPort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const std::vector<std::string> argv{RAVELOCK_BINARY, "serve", "--listen=127.0.0.1:0",
                                        "--http=127.0.0.1:" + std::to_string(port),
                                        "--port=record:" + dir.file("rec.bin")};
    const auto started = [&](Child& serve) {
        return waitFor([&] { return serve.err().find("web panel on " + url) != std::string::npos || !serve.running(); })
               && serve.running();
    };
    writeFile(dir.file("pllset.dat"), kDefaultLine);
    std::optional<Child> serve;
    serve.emplace(argv, dir.path(), "serve1");
    ASSERT_TRUE(started(*serve)) << serve->err();

    BrowserPage page;
    openLive(page, url);
    EXPECT_TRUE(page.waitForText("made", "500.000007")) << page.lastError();
    EXPECT_EQ(page.text("clients"), "rig clients 0, pages 1");

    serve->signal(SIGTERM);
    ASSERT_EQ(serve->wait(), 128 + SIGTERM) << serve->err();
    EXPECT_TRUE(page.waitForText("conn", "reconnecting")) << page.lastError();

    writeFile(dir.file("pllset.dat"), "435,0,12.8000001907349,10,.1,1,632,1024\r\n");
    serve.emplace(argv, dir.path(), "serve2");
    ASSERT_TRUE(started(*serve)) << serve->err();
    EXPECT_TRUE(page.waitForText("conn", "live")) << page.lastError();
    EXPECT_TRUE(page.waitForText("made", "435.000006")) << page.lastError();
    EXPECT_TRUE(page.waitForText("clients", "rig clients 0, pages 1")) << page.lastError();
    // The new server's screen, kept in memory, is on the grid.
    EXPECT_TRUE(page.waitFor("return document.getElementById('grid').textContent.split('\\n')[9].trimEnd() === "
                             "'         1.  fs = 435.000010 MHz';"))
        << page.lastError();
    // And it acts on the new server.
    page.click("up");
    EXPECT_TRUE(page.waitFor("return document.getElementById('made').textContent.startsWith('435.125');"))
        << page.lastError();
    serve->signal(SIGTERM);
    ASSERT_EQ(serve->wait(), 128 + SIGTERM) << serve->err();
    EXPECT_EQ(decodedLoads(dir.path()),
              (std::vector<std::string>{"1024 312 64", "1024 271 112", "1024 271 122"}));
}

// What breaks the page's rules for a phone, "" for none: a text shown
// (an element's own text, a control's label) under 12 CSS px, the page
// scrolling sideways, or the terminal's screen not scrolling inside its
// own box (its text shrunk to fit instead).
std::string phoneFaults(BrowserPage& page) {
    return page.eval(R"JS(
        const out = [];
        let texts = 0;
        for (const e of document.querySelectorAll('body *')) {
          const s = getComputedStyle(e);
          if (e.getClientRects().length === 0 || s.visibility !== 'visible') continue;
          const own = [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '');
          if (!own && !e.matches('input, button')) continue;
          texts++;
          const px = parseFloat(s.fontSize);
          const name = e.id || e.tagName + ' ' + e.textContent.trim().slice(0, 20);
          if (!(px >= 12)) out.push(name + ' is ' + px + ' px');
        }
        if (texts < 30) out.push('only ' + texts + ' texts');
        const d = document.documentElement;
        if (d.scrollWidth > innerWidth) out.push('the page scrolls sideways: ' + d.scrollWidth);
        const box = document.getElementById('gridbox');
        if (!(box.scrollWidth > box.clientWidth)) out.push('the screen does not scroll in its box');
        box.scrollLeft = 100;
        if (box.scrollLeft !== 100 || scrollX !== 0) {
          out.push('scrolled to ' + box.scrollLeft + ', the page ' + scrollX);
        }
        box.scrollLeft = 0;
        return out.join('; ');)JS");
}

// At 360 x 640 (a phone) nothing but the grid scrolls sideways, and every
// control is visible, on top, and at least 44 CSS px each way; on a desktop
// the whole grid shows without scrolling.
TEST(BrowserE2E, ThePageFitsAPhoneAndADesktop) {
    SKIP_WITHOUT_BROWSER();
    WebProgram prog;
    ASSERT_FALSE(prog.url().empty()) << prog.term().screenText();
    BrowserPage page;
    openLive(page, prog.url(), 360, 640, true);
    ASSERT_TRUE(gridShowsTerminal(page, prog.term()));
    EXPECT_EQ(page.eval("return [innerWidth, innerHeight].join(' x ');"), "360 x 640");
    EXPECT_EQ(page.eval("const d = document.documentElement; "
                        "return d.scrollWidth <= innerWidth && document.body.scrollWidth <= innerWidth "
                        "? 'fits' : 'scrolls: ' + d.scrollWidth + ' > ' + innerWidth;"),
              "fits");
    // Every control, scrolled to: its size, whether it is inside the width,
    // and whether a tap on its middle reaches it.
    const std::string faults = page.eval(R"JS(
        const out = [];
        const controls = document.querySelectorAll('button, input');
        if (controls.length < 17) out.push('only ' + controls.length + ' controls');
        for (const e of controls) {
          e.scrollIntoView({block: 'center', inline: 'nearest'});
          const r = e.getBoundingClientRect(), s = getComputedStyle(e);
          const x = r.left + r.width / 2, y = r.top + r.height / 2;
          const hit = document.elementFromPoint(x, y);
          const name = e.id || e.outerHTML;
          if (s.display === 'none' || s.visibility !== 'visible' || Number(s.opacity) === 0) out.push(name + ' hidden');
          if (r.width < 44 || r.height < 44) out.push(name + ' is ' + r.width + ' x ' + r.height);
          if (r.left < 0 || r.right > innerWidth) out.push(name + ' spans ' + r.left + '..' + r.right);
          if (hit === null || !(hit === e || e.contains(hit))) out.push(name + ' is covered');
        }
        window.scrollTo(0, 0);
        return out.join('; ');)JS");
    EXPECT_EQ(faults, "");
    EXPECT_EQ(page.eval("return document.getElementById('freq').getAttribute('autocapitalize');"), "off");
    EXPECT_EQ(phoneFaults(page), "");
    // The screen is one tap away: in view, with the focus for its keys.
    page.click("toscreen");
    EXPECT_TRUE(page.waitFor("const r = document.getElementById('grid').getBoundingClientRect(); "
                             "return document.activeElement.id === 'grid' && r.top >= 0 && r.top < innerHeight;"))
        << page.lastError();

    page.open(prog.url(), 1280, 900);
    ASSERT_TRUE(page.waitForText("conn", "live")) << page.lastError();
    ASSERT_TRUE(gridShowsTerminal(page, prog.term()));
    EXPECT_EQ(page.eval("const b = document.getElementById('gridbox'); "
                        "return b.scrollWidth <= b.clientWidth ? 'whole' : b.scrollWidth + ' > ' + b.clientWidth;"),
              "whole");
}

// The divider word the port latched last, as "N A" ("" for none).
std::string lastDivider(ProgramRun& run) {
    const std::vector<LatchedWord> words = run.words();
    for (auto w = words.rbegin(); w != words.rend(); ++w) {
        if (w->kind == WordKind::Divider) return std::to_string(w->N) + " " + std::to_string(w->A);
    }
    return "";
}

// The divider word for fs MHz with the default settings (a 12.5 kHz
// reference, the 128/129 prescaler): Ntot = 128 N + A.
std::string dividerFor(double mhz) {
    const long ntot = std::lround(mhz * 1e6 / 12500);
    return std::to_string(ntot / 128) + " " + std::to_string(ntot % 128);
}

// Sets fs on the current tab of page and measures until the port latched
// its divider word; the time taken, or nullopt when it did not within 10 s.
std::optional<std::chrono::milliseconds> setReachingThePort(BrowserPage& page, ProgramRun& run, double mhz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", mhz);
    page.fill("freq", text);
    const auto from = std::chrono::steady_clock::now();
    page.click("set");
    const std::string word = dividerFor(mhz);
    if (!run.term().waitUntil([&] { return lastDivider(run) == word; }, 10000)) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
}

// How each open tab gets the program's events ("holder", "listener" or
// "own"), by tab number; "closed" for a closed one.
std::vector<std::string> streamRoles(BrowserPage& page, int tabs, const std::vector<int>& closed = {}) {
    std::vector<std::string> roles;
    for (int i = 0; i < tabs; ++i) {
        if (std::find(closed.begin(), closed.end(), i) != closed.end()) {
            roles.push_back("closed");
            continue;
        }
        page.useTab(i);
        roles.push_back(page.eval("return document.getElementById('conn').dataset.stream || '?';"));
    }
    return roles;
}

long countOf(const std::vector<std::string>& v, const std::string& x) { return std::count(v.begin(), v.end(), x); }

// A browser allows six connections per host, and each stream holds one: the
// tabs of one browser share one stream. Ten tabs of one Chromium, and the
// program counts one page; each tab's set reaches the port within 1 s, and
// every tab shows the last one; an eleventh tab loads and shows the screen
// at once. When the tab holding the stream closes, another takes it over
// and the others keep following.
TEST(BrowserE2E, TheTabsOfOneBrowserShareOneStream) {
    SKIP_WITHOUT_BROWSER();
    WebProgram prog;
    TerminalSession& t = prog.term();
    ASSERT_FALSE(prog.url().empty()) << t.screenText();
    BrowserPage page;
    constexpr int kTabs = 10;
    for (int i = 0; i < kTabs; ++i) {
        if (i > 0) {
            ASSERT_EQ(page.newTab(), i);
        }
        openLive(page, prog.url());
        ASSERT_TRUE(gridShowsTerminal(page, t));
    }
    EXPECT_TRUE(page.waitForText("clients", "rig clients 0, pages 1")) << page.lastError();
    std::vector<std::string> roles = streamRoles(page, kTabs);
    EXPECT_EQ(countOf(roles, "holder"), 1) << testing::PrintToString(roles);
    EXPECT_EQ(countOf(roles, "listener"), kTabs - 1) << testing::PrintToString(roles);

    for (int i = 0; i < kTabs; ++i) {
        page.useTab(i);
        const double mhz = 430 + i * 0.5;
        const auto took = setReachingThePort(page, prog.run(), mhz);
        ASSERT_TRUE(took.has_value()) << "tab " << i << ": " << mhz << " MHz did not reach the port; its reason: "
                                      << page.text("freqreason");
        EXPECT_LT(took->count(), 1000) << "tab " << i;
        EXPECT_EQ(page.text("freqreason"), "") << "tab " << i;
    }
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 434.50")) << t.screenText();
    for (int i = 0; i < kTabs; ++i) {
        page.useTab(i);
        EXPECT_TRUE(page.waitForText("made", "434.500006")) << "tab " << i << ": " << page.lastError();
        EXPECT_TRUE(gridShowsTerminal(page, t)) << "tab " << i;
    }

    // The eleventh: the screen and state at once, without a change to wait for.
    ASSERT_EQ(page.newTab(), kTabs);
    openLive(page, prog.url());
    EXPECT_TRUE(gridShowsTerminal(page, t));
    EXPECT_EQ(page.text("made"), "434.500006");
    EXPECT_EQ(page.text("clients"), "rig clients 0, pages 1");

    // The holder closes; one of the others holds the stream after it.
    const int holder = static_cast<int>(std::find(roles.begin(), roles.end(), "holder") - roles.begin());
    page.useTab(holder);
    page.closeTab();
    std::vector<std::string> after;
    EXPECT_TRUE(t.waitUntil([&] {
        after = streamRoles(page, kTabs + 1, {holder});
        return countOf(after, "holder") == 1;
    }, 5000)) << testing::PrintToString(after);
    EXPECT_EQ(countOf(after, "listener"), kTabs - 1) << testing::PrintToString(after);
    const int setter = holder == kTabs ? 0 : kTabs;
    page.useTab(setter);
    const auto took = setReachingThePort(page, prog.run(), 436.25);
    ASSERT_TRUE(took.has_value()) << page.text("freqreason");
    EXPECT_LT(took->count(), 1000);
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 436.25")) << t.screenText();
    for (int i = 0; i <= kTabs; ++i) {
        if (i == holder) continue;
        page.useTab(i);
        EXPECT_TRUE(page.waitForText("made", "436.250007")) << "tab " << i << ": " << page.text("made");
        EXPECT_TRUE(gridShowsTerminal(page, t)) << "tab " << i;
    }

    prog.run().type("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

// This machine's first IPv4 address that is up and not loopback ("" for none).
std::string lanAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "";
    std::string found;
    for (ifaddrs* a = list; a != nullptr && found.empty(); a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_UP) == 0 ||
            (a->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text)) found = text;
    }
    freeifaddrs(list);
    return found;
}

// On an address that is not loopback plain http is no secure context, so a
// page has no Web Locks: there each tab keeps a stream of its own, and acts.
TEST(BrowserE2E, OffLoopbackEachTabHasItsOwnStream) {
    SKIP_WITHOUT_BROWSER();
    const std::string address = lanAddress();
    if (address.empty()) GTEST_SKIP() << "this machine has no IPv4 address beside loopback";
    TempDir dir("ravelock-browser");
    writeFile(dir.file("pllset.dat"), kDefaultLine);
    Child serve({RAVELOCK_BINARY, "serve", "--listen=127.0.0.1:0", "--http=" + address + ":0",
                 "--port=record:" + dir.file("rec.bin")},
                dir.path(), "serve");
    const std::string mark = "web panel on ";
    ASSERT_TRUE(waitFor([&] { return serve.err().find(mark) != std::string::npos || !serve.running(); }) &&
                serve.running())
        << serve.err();
    const std::string log = serve.err();
    const size_t at = log.find(mark) + mark.size();
    const std::string url = log.substr(at, log.find('\n', at) - at);
    ASSERT_NE(url.find("http://" + address + ":"), std::string::npos) << log;

    BrowserPage page;
    openLive(page, url);
    ASSERT_EQ(page.newTab(), 1);
    openLive(page, url);
    EXPECT_EQ(page.eval("return [isSecureContext, typeof navigator.locks].join(' ');"), "false undefined");
    EXPECT_EQ(streamRoles(page, 2), (std::vector<std::string>{"own", "own"}));
    page.useTab(0);
    EXPECT_TRUE(page.waitForText("clients", "rig clients 0, pages 2")) << page.lastError();
    page.click("up");
    page.useTab(1);
    EXPECT_TRUE(page.waitFor("return document.getElementById('made').textContent.startsWith('500.125');"))
        << page.lastError();
    page.click("down");
    page.useTab(0);
    EXPECT_TRUE(page.waitForText("made", "500.000007")) << page.lastError();

    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait(), 128 + SIGTERM) << serve.err();
    EXPECT_EQ(decodedLoads(dir.path()), (std::vector<std::string>{"1024 312 64", "1024 312 74", "1024 312 64"}));
}

// The program stopped (SIGSTOP): a request from a page gets no answer. It
// is given up after 5 s, not before; "the program does not answer" shows
// beside its control and every tab says "not answering" instead of "live".
// Once the program runs again, "live" returns, the reason goes, and a set
// goes through.
TEST(BrowserE2E, ARequestTheProgramDoesNotAnswerTimesOut) {
    SKIP_WITHOUT_BROWSER();
    WebProgram prog;
    TerminalSession& t = prog.term();
    ASSERT_FALSE(prog.url().empty()) << t.screenText();
    BrowserPage page;
    openLive(page, prog.url());
    ASSERT_EQ(page.newTab(), 1);
    openLive(page, prog.url());

    // Whatever fails below, the program runs again.
    struct Resumed {
        pid_t pid;
        ~Resumed() { kill(pid, SIGCONT); }
    } resumed{t.pid()};
    ASSERT_EQ(kill(t.pid(), SIGSTOP), 0);
    const auto clicked = std::chrono::steady_clock::now();
    page.click("reload");
    std::this_thread::sleep_until(clicked + std::chrono::seconds(3));
    EXPECT_EQ(page.text("opreason"), "");
    EXPECT_EQ(page.text("conn"), "live");
    ASSERT_TRUE(page.waitForText("opreason", "the program does not answer", 6000)) << page.lastError();
    EXPECT_GE(std::chrono::steady_clock::now() - clicked, std::chrono::milliseconds(4900));
    EXPECT_TRUE(page.waitForText("conn", "not answering", 1000)) << page.lastError();
    page.useTab(0);
    EXPECT_TRUE(page.waitForText("conn", "not answering")) << page.lastError();

    ASSERT_EQ(kill(t.pid(), SIGCONT), 0);
    EXPECT_TRUE(page.waitForText("conn", "live")) << page.lastError();
    page.useTab(1);
    EXPECT_TRUE(page.waitForText("conn", "live")) << page.lastError();
    EXPECT_TRUE(page.waitForText("opreason", "")) << page.lastError();
    const auto took = setReachingThePort(page, prog.run(), 435);
    ASSERT_TRUE(took.has_value()) << page.text("freqreason");
    EXPECT_LT(took->count(), 1000);
    EXPECT_TRUE(page.waitForText("made", "435.000006")) << page.lastError();
    EXPECT_TRUE(gridShowsTerminal(page, t));

    prog.run().type("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

// A reason goes once its cause has: the keyboard-busy refusal when the info
// pages are closed (with no other request), a refused frequency when the
// next set succeeds. While the keyboard is busy the operations are marked
// as unable to act.
TEST(BrowserE2E, AReasonGoesOnceItsCauseHasGone) {
    SKIP_WITHOUT_BROWSER();
    WebProgram prog;
    TerminalSession& t = prog.term();
    ASSERT_FALSE(prog.url().empty()) << t.screenText();
    BrowserPage page;
    openLive(page, prog.url());
    const std::string marked =
        "return ['set', 'down', 'up', 'reload', 'hopon', 'hopoff'].map((id) => "
        "document.getElementById(id).getAttribute('aria-disabled') || '-').join(' ');";
    EXPECT_EQ(page.eval(marked), "- - - - - -");

    page.keys("grid", {"F1"});
    ASSERT_TRUE(t.waitForText(0, "Remarks on Ravelock")) << t.screenText();
    ASSERT_TRUE(page.waitForText("busy", "keyboard busy")) << page.lastError();
    EXPECT_EQ(page.eval(marked), "true true true true true true");
    page.click("up");
    ASSERT_TRUE(page.waitForText("opreason", "the keyboard has the program: a value entry or page is open"))
        << page.lastError();
    page.keys("grid", {"Escape"});
    ASSERT_TRUE(prog.run().waitMainScreen()) << t.screenText();
    EXPECT_TRUE(page.waitForText("opreason", "")) << page.lastError();
    EXPECT_TRUE(page.waitForText("busy", "")) << page.lastError();
    EXPECT_EQ(page.eval(marked), "- - - - - -");

    // 145.5 MHz needs A = 120 with N = 90.
    page.fill("freq", "145.5");
    page.click("set");
    ASSERT_TRUE(page.waitForText("freqreason", "A = 120 is above N = 90")) << page.lastError();
    // A request from other controls leaves it.
    page.click("up");
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 500.12501")) << t.screenText();
    EXPECT_EQ(page.text("freqreason"), "A = 120 is above N = 90");
    page.fill("freq", "435");
    page.click("set");
    EXPECT_TRUE(page.waitForText("freqreason", "")) << page.lastError();
    EXPECT_TRUE(page.waitForText("made", "435.000006")) << page.lastError();

    prog.run().type("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

// Hopping shows: a lit light with the two frequencies it goes between (the
// ones whose words the port gets), and the button that cannot act (Hop
// while hopping, Stop hop while not) is disabled and looks so.
TEST(BrowserE2E, HoppingShowsAndAButtonThatCannotActLooksSo) {
    SKIP_WITHOUT_BROWSER();
    WebProgram prog(kShortDwellLine);
    TerminalSession& t = prog.term();
    ASSERT_FALSE(prog.url().empty()) << t.screenText();
    BrowserPage page;
    openLive(page, prog.url());
    // Per button: whether it is disabled, and its look.
    const std::string looks =
        "const look = (id) => { const e = document.getElementById(id), s = getComputedStyle(e); "
        "return (e.disabled ? 'disabled' : 'enabled') + ' ' + s.borderStyle + ' ' + s.color; }; "
        "return look('hopon') + ' | ' + look('hopoff');";
    const std::string light = "return getComputedStyle(document.getElementById('hoplight')).backgroundColor;";
    EXPECT_EQ(page.text("hoptext"), "not hopping");
    EXPECT_EQ(page.eval(light), "rgb(119, 119, 119)");
    EXPECT_EQ(page.eval(looks), "enabled solid rgb(255, 255, 255) | disabled dashed rgb(138, 138, 138)");

    page.click("hopon");
    EXPECT_TRUE(page.waitForText("hoptext", "hopping 500.000000 \u2194 500.125000 MHz")) << page.lastError();
    EXPECT_EQ(page.eval(light), "rgb(255, 204, 51)");
    EXPECT_EQ(page.eval(looks), "disabled dashed rgb(138, 138, 138) | enabled solid rgb(255, 255, 255)");
    // The port goes between those two.
    ASSERT_TRUE(t.waitUntil([&] { return prog.loads().size() >= 5; })) << joined(prog.loads());
    const std::vector<std::string> loads = prog.loads();
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(loads[i], i % 2 == 1 ? "1024 312 64" : "1024 312 74") << joined(loads);
    }

    page.click("hopoff");
    EXPECT_TRUE(page.waitForText("hoptext", "not hopping")) << page.lastError();
    EXPECT_EQ(page.eval(light), "rgb(119, 119, 119)");
    EXPECT_EQ(page.eval(looks), "enabled solid rgb(255, 255, 255) | disabled dashed rgb(138, 138, 138)");
    EXPECT_EQ(prog.loads().back(), "1024 312 64");  // ended on the base

    prog.run().type("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

// The browser's profile and temporary files go in the driver's temporary
// folder, and nothing of them is left there once the browser has ended.
TEST(BrowserE2E, TheBrowserLeavesNothingInTheTemporaryFolder) {
    SKIP_WITHOUT_BROWSER();
    WebProgram prog;
    ASSERT_FALSE(prog.url().empty()) << prog.term().screenText();
    TempDir tmp("rlt");
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(tmp.path())) names.push_back(e.path().filename());
        return names;
    };
    BrowserPage page(tmp.path());
    openLive(page, prog.url());
    ASSERT_TRUE(page.waitForText("made", "500.000007")) << page.lastError();
    // While it runs, the browser's folder is there.
    const std::vector<std::string> during = entries();
    ASSERT_EQ(during.size(), 1u) << testing::PrintToString(during);
    EXPECT_EQ(during[0].rfind("rlc-", 0), 0u) << during[0];
    EXPECT_TRUE(std::filesystem::is_directory(tmp.file(during[0]) + "/profile"));
    page.quit();
    EXPECT_EQ(entries(), std::vector<std::string>{});
}

// The bodies of the page's requests to path, in order, joined by " ": the
// page's fetch is watched (and still made) from the time this is called.
const char* const kWatchRequests =
    "if (!window.sent) { window.sent = []; const f = window.fetch; window.fetch = (url, o) => { "
    "window.sent.push(url + ' ' + (o && o.body)); return f(url, o); }; } window.sent.length = 0; return 0;";
std::string sentRequests(BrowserPage& page) { return page.eval("return window.sent.join(' | ');"); }

// The readout's digits tune: the wheel over a digit steps that digit, Up
// and Down over it too, Left and Right choose another; each step is a set
// of fs in Hz, and the readout shows the channel the chip makes of it (to
// the Hz), steps finer than a channel adding up. A refused step says why
// beside the readout and sends nothing; the next step that goes through
// clears it.
TEST(BrowserE2E, TheReadoutsDigitsTune) {
    SKIP_WITHOUT_BROWSER();
    WebProgram prog;
    TerminalSession& t = prog.term();
    ASSERT_FALSE(prog.url().empty()) << t.screenText();
    BrowserPage page;
    openLive(page, prog.url());
    ASSERT_TRUE(page.waitForText("readout", "0500.000007")) << page.lastError();
    EXPECT_EQ(page.text("step"), "step 1 kHz");
    page.eval(kWatchRequests);

    // The wheel away from the user over the 100 kHz digit: up one step.
    page.wheel("digit5", -100);
    ASSERT_TRUE(page.waitForText("readout", "0500.100007")) << page.lastError();
    EXPECT_EQ(sentRequests(page), "/api/frequency {\"hz\":500100000}");
    EXPECT_EQ(page.text("step"), "step 100 kHz");
    EXPECT_EQ(page.text("asked"), "fs 500.100000 MHz");
    EXPECT_EQ(prog.loads().back(), "1024 312 72");
    EXPECT_TRUE(t.waitForText(9, "fv =  500.100000 MHz")) << t.screenText();
    // Towards the user over the 10 kHz digit: down.
    page.wheel("digit4", 100);
    ASSERT_TRUE(page.waitForText("readout", "0500.087507")) << page.lastError();
    EXPECT_EQ(prog.loads().back(), "1024 312 71");

    // Keys: Down over the 10 kHz digit; Right chooses the 1 kHz digit, where
    // seven steps up (finer than the 12.5 kHz channels) add up to the next
    // channel.
    page.eval("window.sent.length = 0; return 0;");
    page.keys("digit4", {"ArrowDown"});
    ASSERT_TRUE(page.waitForText("asked", "fs 500.080000 MHz")) << page.lastError();
    EXPECT_EQ(page.text("readout"), "0500.075007");
    EXPECT_EQ(sentRequests(page), "/api/frequency {\"hz\":500080000}");
    page.keys("digit4", {"ArrowRight", "ArrowUp", "ArrowUp", "ArrowUp", "ArrowUp", "ArrowUp", "ArrowUp", "ArrowUp"});
    ASSERT_TRUE(page.waitForText("asked", "fs 500.087000 MHz")) << page.lastError();
    EXPECT_EQ(page.text("step"), "step 1 kHz");
    EXPECT_EQ(page.eval("return document.activeElement.id;"), "digit3");
    EXPECT_TRUE(page.waitForText("readout", "0500.087507")) << page.lastError();
    EXPECT_TRUE(t.waitForText(9, "fv =  500.087000 MHz")) << t.screenText();
    EXPECT_EQ(prog.loads().back(), "1024 312 71");
    // The page never scrolled for the wheel or the keys.
    EXPECT_EQ(page.eval("return [scrollX, scrollY].join(',');"), "0,0");

    // 100 MHz steps down: 400, 300 and 200 MHz go through; 100.087 MHz
    // needs A = 71 with N = 62: refused beside the readout, nothing sent.
    for (const char* readout : {"0400.087506", "0300.087504", "0200.087503"}) {
        page.wheel("digit8", 100);
        ASSERT_TRUE(page.waitForText("readout", readout)) << page.text("readout") << " " << page.text("tunereason");
    }
    const size_t loaded = prog.loads().size();
    page.wheel("digit8", 100);
    ASSERT_TRUE(page.waitFor("return document.getElementById('tunereason').textContent !== '';")) << page.lastError();
    EXPECT_EQ(page.text("tunereason"), "A = 71 is above N = 62");
    EXPECT_EQ(page.text("readout"), "0200.087503");
    EXPECT_EQ(page.text("freqreason"), "");
    EXPECT_EQ(prog.loads().size(), loaded);
    // The next step starts again from the frequency asked.
    page.keys("digit8", {"ArrowUp"});
    ASSERT_TRUE(page.waitForText("readout", "0300.087504")) << page.lastError();
    EXPECT_EQ(page.text("tunereason"), "");
    // Without a wheel or keys (a phone): - and + step the digit chosen, a
    // tapped one.
    page.click("tunedown");
    ASSERT_TRUE(page.waitForText("readout", "0200.087503")) << page.lastError();
    page.click("digit6");
    EXPECT_EQ(page.text("step"), "step 1 MHz");
    page.click("tuneup");
    ASSERT_TRUE(page.waitForText("readout", "0201.087503")) << page.lastError();
    EXPECT_EQ(page.text("asked"), "fs 201.087000 MHz");
    EXPECT_TRUE(gridShowsTerminal(page, t));

    prog.run().type("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

// The 32-bit words latched from a recording, as "0x..." text.
std::vector<std::string> chipWords(const std::string& recording) {
    ChipModel chip;
    chip.takeWordsOf(32);
    for (char b : recording) chip.writeByte(static_cast<uint8_t>(b));
    std::vector<std::string> out;
    for (const LatchedWord& w : chip.words()) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08lX", std::stoul(w.bits, nullptr, 2));
        out.push_back(w.bitCount == 32 ? text : "breach: " + w.bits);
    }
    return out;
}

// R4 as calc --json gives it for the chip with keys, at its default fs.
std::string calcR4(const std::string& chip) {
    const TempDir dir("ravelock-browser-calc");
    const Outcome r = runProgram(dir.path(), {"calc", "--chip=" + chip, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string key = "\"word_R4\":\"";
    const size_t at = r.out.find(key);
    return at == std::string::npos ? r.out : r.out.substr(at + key.size(), 10);
}

// The web panel's address from serve's log, "" until it is there.
std::string webUrlInLog(ServeRun& serve) {
    const std::string mark = "web panel on ";
    const std::string log = serve.log();
    const size_t at = log.find(mark);
    if (at == std::string::npos) return "";
    const size_t end = log.find('\n', at);
    return end == std::string::npos ? "" : log.substr(at + mark.size(), end - at - mark.size());
}

// The output switch and level on an ADF4351 (serve, its port recorded):
// each press sends R4 alone, calc's R4 for the keys the state amounts to,
// and shows the new state; while the keyboard is busy a press is refused
// beside the output's controls, and the reason goes with the busy. The
// default chip has no switch, and its page shows none. A phone shows the
// ADF4351's page with no text under 12 px.
TEST(BrowserE2E, TheOutputSwitchAndLevelWhereTheChipHasThem) {
    SKIP_WITHOUT_BROWSER();
    BrowserPage page;
    {
        ServeRun serve(std::nullopt, {"--http=127.0.0.1:0", "--chip=adf4351"});
        ASSERT_TRUE(waitFor([&] { return !webUrlInLog(serve).empty() || !serve.child().running(); })) << serve.log();
        const std::string url = webUrlInLog(serve);
        ASSERT_FALSE(url.empty()) << serve.log();
        openLive(page, url);
        ASSERT_TRUE(page.waitForText("output", "output on")) << page.lastError();
        EXPECT_EQ(page.eval("return [...document.querySelectorAll('#outbox button')].map((b) => "
                            "b.textContent + ':' + b.getAttribute('aria-pressed')).join(' ');"),
                  "output on:true \u22124 dBm:false \u22121 dBm:false +2 dBm:false +5 dBm:true");
        ASSERT_TRUE(waitFor([&] { return chipWords(serve.file("rec.bin")).size() == 6; })) << serve.log();

        page.click("output");
        ASSERT_TRUE(page.waitForText("output", "output off")) << page.lastError();
        EXPECT_EQ(page.eval("return document.getElementById('output').getAttribute('aria-pressed');"), "false");
        std::vector<std::string> words = chipWords(serve.file("rec.bin"));
        ASSERT_EQ(words.size(), 7u);
        EXPECT_EQ(words.back(), calcR4("adf4351,output=off"));

        page.click("level2");
        ASSERT_TRUE(page.waitFor("return document.getElementById('level2').getAttribute('aria-pressed') === 'true';"))
            << page.lastError();
        EXPECT_EQ(page.eval("return document.getElementById('level5').getAttribute('aria-pressed');"), "false");
        words = chipWords(serve.file("rec.bin"));
        ASSERT_EQ(words.size(), 8u);
        EXPECT_EQ(words.back(), calcR4("adf4351,output=off,power=2"));
        EXPECT_EQ(page.text("outreason"), "");

        // The info pages, opened from the page, hold the keyboard.
        page.keys("grid", {"F1"});
        ASSERT_TRUE(page.waitForText("busy", "keyboard busy")) << page.lastError();
        EXPECT_EQ(page.eval("return document.getElementById('output').getAttribute('aria-disabled');"), "true");
        page.click("output");
        EXPECT_TRUE(page.waitForText("outreason", "the keyboard has the program: a value entry or page is open"))
            << page.lastError();
        EXPECT_EQ(page.text("tunereason"), "");
        page.keys("grid", {"Escape"});
        EXPECT_TRUE(page.waitForText("outreason", "")) << page.lastError();
        EXPECT_EQ(page.text("output"), "output off");
        // Escape drew the main screen and loaded the chip again, as it was.
        ASSERT_TRUE(waitFor([&] { return chipWords(serve.file("rec.bin")).size() > 8; })) << serve.log();
        EXPECT_EQ(chipWords(serve.file("rec.bin")).back().substr(0, 2), "0x");

        page.open(url, 360, 640, true);
        ASSERT_TRUE(page.waitForText("output", "output off")) << page.lastError();
        ASSERT_TRUE(page.waitForText("conn", "live")) << page.lastError();
        EXPECT_EQ(phoneFaults(page), "");
        serve.child().signal(SIGTERM);
        EXPECT_EQ(serve.child().wait(), 128 + SIGTERM) << serve.log();
    }
    ServeRun serve(std::string(kDefaultLine), {"--http=127.0.0.1:0"});
    ASSERT_TRUE(waitFor([&] { return !webUrlInLog(serve).empty() || !serve.child().running(); })) << serve.log();
    openLive(page, webUrlInLog(serve));
    ASSERT_TRUE(page.waitForText("readout", "0500.000007")) << page.lastError();
    EXPECT_EQ(page.eval("return document.getElementById('outbox').children.length + ' ' + "
                        "(document.getElementById('output') === null);"),
              "0 true");
    serve.child().signal(SIGTERM);
    EXPECT_EQ(serve.child().wait(), 128 + SIGTERM) << serve.log();
}

// A sweep run and stopped from the page (serve, its port recorded): a
// refusal of the page's own (a field that is no number) and the program's
// (a list point the chip cannot make, named, with nothing sent) beside the
// run buttons, gone with the next run that is taken; the point in progress
// while it runs; once stopped, the plot's points (grey: no lock read) are
// the points the recording holds after the start, in order, one each. At
// 360 px the panel keeps every text at 12 px or more.
TEST(BrowserE2E, ASweepRunAndStoppedFromThePageIsPlottedAsRecorded) {
    SKIP_WITHOUT_BROWSER();
    ServeRun serve(std::string(kDefaultLine), {"--http=127.0.0.1:0"});
    ASSERT_TRUE(waitFor([&] { return !webUrlInLog(serve).empty() || !serve.child().running(); })) << serve.log();
    BrowserPage page;
    openLive(page, webUrlInLog(serve), 360, 640, true);
    ASSERT_TRUE(page.waitForText("readout", "0500.000007")) << page.lastError();
    EXPECT_EQ(page.text("swpoint"), "not sweeping");
    EXPECT_EQ(phoneFaults(page), "");

    page.fill("swlist", "435, 145.5");
    page.fill("swdwell", "0.005");
    page.click("swonce");
    EXPECT_TRUE(page.waitForText("sweepreason", "point 2 (145.5 MHz): A = 120 is above N = 90")) << page.lastError();
    EXPECT_EQ(decodedLoads(serve.dir().path()), (std::vector<std::string>{"1024 312 64"})) << "nothing sent";
    page.fill("swlist", "");
    page.fill("swstart", "43o");
    page.click("swcont");
    EXPECT_TRUE(page.waitForText("sweepreason", "start: '43o' is not a number")) << page.lastError();

    page.fill("swstart", "430");
    page.fill("swstop", "431");
    page.fill("swpoints", "2");
    page.click("swcont");
    EXPECT_TRUE(page.waitForText("sweepreason", "")) << page.lastError();
    ASSERT_TRUE(page.waitFor("return /^pass [3-9]\\d*, point [12] of 2: 43[01]\\.000006 MHz$/"
                             ".test(document.getElementById('swpoint').innerText);", 10000))
        << page.text("swpoint");
    EXPECT_EQ(page.eval("return document.getElementById('swstopbtn').disabled;"), "false");
    page.click("swstopbtn");
    ASSERT_TRUE(page.waitFor("return document.getElementById('swpoint').innerText.startsWith('not sweeping; ');"))
        << page.text("swpoint");
    const std::vector<std::string> loads = decodedLoads(serve.dir().path());
    ASSERT_GE(loads.size(), 6u);
    // Every point the recording holds after the start, as the plot's dots.
    const std::string made = std::to_string(loads.size() - 1);
    EXPECT_TRUE(page.waitForText("swpoint", "not sweeping; " + made + " points made in the last run"))
        << page.text("swpoint");
    ASSERT_TRUE(page.waitFor("return document.querySelectorAll('#plot circle').length === " + made + ";"))
        << page.eval("return document.querySelectorAll('#plot circle').length;");
    const std::string dots = page.eval(
        "return [...document.querySelectorAll('#plot circle')].map((c) => { const n = Math.round(c.dataset.hz / 12500);"
        " return '1024 ' + Math.floor(n / 128) + ' ' + n % 128 + ' ' + c.getAttribute('class'); }).join('|');");
    std::string want;
    for (size_t i = 1; i < loads.size(); ++i) want += (i == 1 ? "" : "|") + loads[i] + " unknown";
    EXPECT_EQ(dots, want);
    // Each dot later and, from 430 to 431 MHz, higher or lower in turn.
    EXPECT_EQ(page.eval(R"JS(
        const c = [...document.querySelectorAll('#plot circle')];
        for (let i = 1; i < c.length; i++) {
          if (!(Number(c[i].getAttribute('cx')) > Number(c[i - 1].getAttribute('cx')))) return 'dot ' + i + ' not later';
          const up = Number(c[i].dataset.hz) > Number(c[i - 1].dataset.hz);
          if ((Number(c[i].getAttribute('cy')) < Number(c[i - 1].getAttribute('cy'))) !== up) return 'dot ' + i + ' misplaced';
        }
        return 'in order';)JS"),
              "in order");
    EXPECT_EQ(phoneFaults(page), "");
    serve.child().signal(SIGTERM);
    EXPECT_EQ(serve.child().wait(), 128 + SIGTERM) << serve.log();
    EXPECT_EQ(decodedLoads(serve.dir().path()), loads) << "nothing after the stop";
    EXPECT_NE(serve.log().find("ravelock: web: sweep stopped: "), std::string::npos) << serve.log();
}

#ifdef RAVELOCK_FAKEHW_PRELOAD
// The lock light follows the lock-detect input of an FTDI adapter (the
// test double of libftdi1 preloaded, its lock file steered as the adapter
// tests do): green LOCKED, red NOT LOCKED after a reload with the input
// low, grey UNKNOWN once the adapter is unplugged, green again when it is
// back; a chip that reads its own lock gives its own words, in the same
// colours.
TEST(BrowserE2E, TheLockLightShowsLockedNotLockedAndUnknown) {
    SKIP_WITHOUT_BROWSER();
    TempDir dir("ravelock-browser-lock");
    writeFile(dir.file("pllset.dat"), kDefaultLine);
    writeFile(dir.file("ftdi"), "A50285BI FT232R USB UART\n");
    writeFile(dir.file("lock"), "1\n");
    Child serve({"/usr/bin/env", std::string("LD_PRELOAD=") + RAVELOCK_FAKEHW_PRELOAD,
                 "RAVELOCK_FAKE_HW=" + dir.path(), "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0",
                 RAVELOCK_BINARY, "serve", "--listen=127.0.0.1:0", "--http=127.0.0.1:0", "--port=ftdi", "--lock=DSR"},
                dir.path(), "serve");
    const std::string mark = "web panel on ";
    ASSERT_TRUE(waitFor([&] { return serve.err().find(mark) != std::string::npos || !serve.running(); }) &&
                serve.running())
        << serve.err();
    const std::string log = serve.err();
    const size_t at = log.find(mark) + mark.size();
    BrowserPage page;
    openLive(page, log.substr(at, log.find('\n', at) - at));
    const std::string light = "return getComputedStyle(document.getElementById('light')).backgroundColor;";
    const struct {
        const char* what;
        std::function<void()> change;
        const char* words;
        const char* colour;
    } steps[] = {
        {"at the start", [] {}, "lock: LOCKED", "rgb(34, 204, 34)"},
        {"input low", [&] { writeFile(dir.file("lock"), "0\n"); }, "lock: NOT LOCKED", "rgb(238, 51, 51)"},
        {"unplugged", [&] { writeFile(dir.file("unplugged"), ""); }, "lock: UNKNOWN", "rgb(119, 119, 119)"},
        {"back, high", [&] {
             std::filesystem::remove(dir.file("unplugged"));
             writeFile(dir.file("lock"), "1\n");
         }, "lock: LOCKED", "rgb(34, 204, 34)"},
    };
    bool first = true;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        if (!first) page.click("reload");
        first = false;
        ASSERT_TRUE(page.waitForText("lock", step.words, 10000)) << page.lastError();
        EXPECT_EQ(page.eval(light), step.colour);
    }
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(), 128 + SIGTERM) << serve.err();

    // A Si5351A on an I2C adapter reads its own lock from its status
    // register (0x20: PLLA has lost lock; 0: locked): its words, red and
    // green. It has an output switch and sets no level in dBm: the switch
    // shows, no level.
    for (const auto& [status, words, colour] :
         {std::tuple{"20", "lock: not locked: PLLA has lost lock", "rgb(238, 51, 51)"},
          std::tuple{"00", "lock: locked", "rgb(34, 204, 34)"}}) {
        SCOPED_TRACE(words);
        TempDir i2c("ravelock-browser-i2c");
        writeFile(i2c.file("dev"), std::string("/dev/i2c-1 reg=60:00:") + status + "\n");
        Child si({"/usr/bin/env", std::string("LD_PRELOAD=") + RAVELOCK_FAKEHW_PRELOAD,
                  "RAVELOCK_FAKE_HW=" + i2c.path(), "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0",
                  RAVELOCK_BINARY, "serve", "--chip=si5351a", "--port=i2c:/dev/i2c-1", "--listen=127.0.0.1:0",
                  "--http=127.0.0.1:0"},
                 i2c.path(), "serve");
        ASSERT_TRUE(waitFor([&] { return si.err().find(mark) != std::string::npos || !si.running(); }) && si.running())
            << si.err();
        const std::string siLog = si.err();
        const size_t siAt = siLog.find(mark) + mark.size();
        openLive(page, siLog.substr(siAt, siLog.find('\n', siAt) - siAt));
        ASSERT_TRUE(page.waitForText("lock", words, 10000)) << page.lastError();
        EXPECT_EQ(page.eval(light), colour);
        EXPECT_EQ(page.eval("return [...document.querySelectorAll('#outbox button')].map((b) => b.id).join(' ');"),
                  "output");
        si.signal(SIGTERM);
        EXPECT_EQ(si.wait(), 128 + SIGTERM) << si.err();
    }
}
#endif

}  // namespace
}  // namespace rl::test
