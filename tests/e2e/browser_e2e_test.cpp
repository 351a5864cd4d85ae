// The web panel in a real headless browser against the real program: the
// page's grid is the terminal's screen, its controls tune the synthesizer
// (the words on the port, the screen), refusals and busy are said beside
// the control, two pages stay in step, a page comes back after serve
// restarts, the page fits a phone, and keys typed into the grid act as keys
// on the terminal. Skipped where the browser stack is not installed.
#include <signal.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e/net_peers.h"
#include "e2e/program_run.h"
#include "support/browser_page.h"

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
    EXPECT_EQ(page.eval("return [window.scrollX, window.scrollY].join(',');"), "0,0");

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

    page.open(prog.url(), 1280, 900);
    ASSERT_TRUE(page.waitForText("conn", "live")) << page.lastError();
    ASSERT_TRUE(gridShowsTerminal(page, prog.term()));
    EXPECT_EQ(page.eval("const b = document.getElementById('gridbox'); "
                        "return b.scrollWidth <= b.clientWidth ? 'whole' : b.scrollWidth + ' > ' + b.clientWidth;"),
              "whole");
}

}  // namespace
}  // namespace rl::test
