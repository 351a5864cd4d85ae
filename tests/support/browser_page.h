// One page in a real headless browser (Chromium through chromedriver), for
// the tests of the web panel: tests/browser/page_driver.py run as a child
// process, commanded over pipes one JSON line at a time.
//
// browserMissing() says what of the browser stack this machine lacks, so
// that a test can skip with that message; a stack that is there but fails
// is an error of the test (an exception naming the command and the
// driver's own output).
//
// Every answer is waited for with a generous limit; a driver that does not
// answer in time is killed with its browser (its own process group).
//
// The driver's temporary folder (TMPDIR, where it makes the browser's
// profile) is one of the page's own unless one is given, so that nothing of
// the browser outlives the page, even a driver killed. It is a short name
// beside the page's folder, not in it: Chromium makes its profile's lock
// socket three folders below it, and a socket's path has at most 107 bytes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/json_reader.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace rl::test {

inline constexpr const char* kBrowserPython = "/usr/bin/python3";
inline constexpr const char* kBrowserDriverScript = RAVELOCK_SOURCE_DIR "/tests/browser/page_driver.py";

// What the browser tests need and this machine lacks ("" when all is there).
inline std::string browserMissing() {
    static const std::string missing = [] {
        std::string m;
        for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromedriver", kBrowserPython}) {
            if (access(p, X_OK) != 0) m += std::string(m.empty() ? "" : ", ") + p;
        }
        if (m.empty()) {
            const std::string probe = std::string(kBrowserPython) + " -c 'import selenium' >/dev/null 2>&1";
            if (std::system(probe.c_str()) != 0) m = "selenium for /usr/bin/python3";
        }
        if (m.empty()) return m;
        return "the browser tests need " + m +
               " (Debian's chromium, chromium-driver and python3-selenium: scripts/prepare.sh test installs them)";
    }();
    return missing;
}

// A JSON string literal of text (the commands' arguments).
inline std::string jsonText(const std::string& text) { return rl::jsonString(text); }

// The text of the JSON string literal s (as the driver writes it), as UTF-8.
inline std::string jsonTextValue(const std::string& s) {
    const rl::JsonRead r = rl::readJsonObject("{\"v\":" + s + "}");
    if (!r || r.members->at("v").kind != rl::JsonValue::Kind::String) {
        throw std::runtime_error("not a JSON string: " + s);
    }
    return r.members->at("v").text;
}

class BrowserPage {
public:
    // Starts the driver and waits for its browser to be up; tmpDir is the
    // driver's TMPDIR ("": a folder of the page's own).
    explicit BrowserPage(const std::string& tmpDir = "") {
        // A write to a driver that has ended fails instead of ending the test.
        signal(SIGPIPE, SIG_IGN);
        const std::string& tmp = tmpDir.empty() ? tmp_.path() : tmpDir;
        // Chromium's own temporary folders (its profile, its singleton's
        // socket, left behind when it is killed) go there. The driver's
        // environment: this one with TMPDIR set.
        std::vector<std::string> env{"TMPDIR=" + tmp};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        const std::string err = dir_.file("driver.err");
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (e < 0) _exit(126);
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(e, 2);
            if (chdir(dir_.path().c_str()) != 0) _exit(126);
            execle(kBrowserPython, kBrowserPython, kBrowserDriverScript, static_cast<char*>(nullptr), envp.data());
            _exit(127);
        }
        if (pid_ > 0) setpgid(pid_, pid_);
        close(in[0]);
        close(out[1]);
        toDriver_ = in[1];
        fromDriver_ = out[0];
        if (pid_ < 0) throw std::runtime_error("fork failed");
        try {
            answer("start", kStartLimitMs);
        } catch (...) {
            stop();
            throw;
        }
    }
    ~BrowserPage() { stop(); }
    BrowserPage(const BrowserPage&) = delete;
    BrowserPage& operator=(const BrowserPage&) = delete;

    // Loads url in a viewport of width x height CSS pixels (a phone's, with
    // its meta viewport and touch, when mobile), to its document's end.
    void open(const std::string& url, int width, int height, bool mobile = false) {
        call("{\"cmd\":\"open\",\"url\":" + jsonText(url) + ",\"width\":" + std::to_string(width) +
             ",\"height\":" + std::to_string(height) + ",\"mobile\":" + (mobile ? "true" : "false") + "}");
    }
    // The lines of an element's text (the grid's rows), without the empty
    // one after a last line end.
    std::vector<std::string> rows(const std::string& id) {
        const std::string text = call("{\"cmd\":\"rows\",\"id\":" + jsonText(id) + "}");
        std::vector<std::string> out;
        size_t from = 0;
        while (from < text.size()) {
            const size_t eol = text.find('\n', from);
            out.push_back(text.substr(from, eol == std::string::npos ? std::string::npos : eol - from));
            if (eol == std::string::npos) break;
            from = eol + 1;
        }
        return out;
    }
    // An element's text as shown.
    std::string text(const std::string& id) { return call("{\"cmd\":\"text\",\"id\":" + jsonText(id) + "}"); }
    // Clears an input and types text into it, as a person does.
    void fill(const std::string& id, const std::string& text) {
        call("{\"cmd\":\"fill\",\"id\":" + jsonText(id) + ",\"text\":" + jsonText(text) + "}");
    }
    void click(const std::string& id) { call("{\"cmd\":\"click\",\"id\":" + jsonText(id) + "}"); }
    // Focuses an element and presses keys on it: key names (F1, Escape,
    // Enter, Space, ArrowUp...) or runs of plain characters.
    void keys(const std::string& id, const std::vector<std::string>& keys) {
        std::string list;
        for (const std::string& k : keys) list += (list.empty() ? "" : ",") + jsonText(k);
        call("{\"cmd\":\"keys\",\"id\":" + jsonText(id) + ",\"keys\":[" + list + "]}");
    }
    // Turns the mouse wheel over the element's middle by dy pixels
    // (negative: away from the user, a step up).
    void wheel(const std::string& id, int dy) {
        call("{\"cmd\":\"wheel\",\"id\":" + jsonText(id) + ",\"dy\":" + std::to_string(dy) + "}");
    }
    // Runs JavaScript code ("return ...;"); its value as text (a string as
    // it is, anything else as JSON).
    std::string eval(const std::string& js) { return call("{\"cmd\":\"eval\",\"js\":" + jsonText(js) + "}"); }
    // Polls the code in the page until its value is truthy, for up to
    // timeoutMs; false (and lastError() saying the last value) when it never is.
    bool waitFor(const std::string& js, int timeoutMs = 5000) {
        const Answer a = exchange("{\"cmd\":\"wait\",\"js\":" + jsonText(js) + ",\"timeout_ms\":" +
                                      std::to_string(timeoutMs) + "}",
                                  timeoutMs + kCommandLimitMs);
        lastError_ = a.ok ? "" : a.value;
        return a.ok;
    }
    // Waits until the element's text is exactly text.
    bool waitForText(const std::string& id, const std::string& text, int timeoutMs = 5000) {
        return waitFor("const e = document.getElementById(" + jsonText(id) + "); return e !== null && e.innerText === " +
                           jsonText(text) + ";",
                       timeoutMs);
    }
    // Saves the viewport as a PNG file.
    void screenshot(const std::string& path) { call("{\"cmd\":\"shot\",\"path\":" + jsonText(path) + "}"); }

    // The browser's tabs, numbered in the order opened (the first is 0);
    // every other command acts on the current one.
    // Opens a new tab (blank) and makes it current; its number.
    int newTab() { return std::stoi(call("{\"cmd\":\"tab\"}")); }
    void useTab(int tab) { call("{\"cmd\":\"use\",\"tab\":" + std::to_string(tab) + "}"); }
    // Closes the current tab (not the last one); the first one still open
    // becomes current.
    void closeTab() { call("{\"cmd\":\"close\"}"); }
    // Asks the driver to close its browser and end, and waits for that.
    void quit() { stop(); }

    const std::string& lastError() const { return lastError_; }
    // What the driver wrote on its standard error (selenium's and the browser's complaints).
    std::string driverLog() const { return readFile(dir_.file("driver.err")); }

private:
    struct Answer {
        bool ok = false;
        std::string value;
    };
    static constexpr int kStartLimitMs = 90000;
    static constexpr int kCommandLimitMs = 60000;
    static constexpr int kQuitLimitMs = 20000;

    // The value of a command's answer; an error answer is an exception.
    std::string call(const std::string& command) {
        const Answer a = exchange(command, kCommandLimitMs);
        if (!a.ok) throw std::runtime_error("the browser refused " + command + ": " + a.value);
        return a.value;
    }
    Answer exchange(const std::string& command, int limitMs) {
        const std::string line = command + "\n";
        size_t sent = 0;
        while (sent < line.size()) {
            const ssize_t n = write(toDriver_, line.data() + sent, line.size() - sent);
            if (n <= 0) throw std::runtime_error("the browser driver is gone (" + command + "): " + driverLog());
            sent += static_cast<size_t>(n);
        }
        return answer(command, limitMs);
    }
    // Reads one answer line, for up to limitMs.
    Answer answer(const std::string& what, int limitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        size_t eol;
        while ((eol = pending_.find('\n')) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) throw std::runtime_error("the browser did not answer " + what + " in time: " + driverLog());
            pollfd p{fromDriver_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[65536];
            const ssize_t n = read(fromDriver_, buf, sizeof buf);
            if (n <= 0) throw std::runtime_error("the browser driver ended (" + what + "): " + driverLog());
            pending_.append(buf, static_cast<size_t>(n));
        }
        const std::string line = pending_.substr(0, eol);
        pending_.erase(0, eol + 1);
        Answer a;
        if (line.rfind("ok ", 0) == 0) {
            a.ok = true;
            a.value = jsonTextValue(line.substr(3));
        } else if (line.rfind("error ", 0) == 0) {
            a.value = jsonTextValue(line.substr(6));
        } else {
            throw std::runtime_error("the browser driver wrote " + line + " to " + what);
        }
        if (what == "start" && !a.ok) throw std::runtime_error(a.value + "\n" + driverLog());
        return a;
    }

    // Asks the driver to close its browser and end; kills them when they
    // do not within the limit.
    void stop() {
        if (pid_ <= 0) return;
        if (toDriver_ >= 0) {
            const std::string quit = "{\"cmd\":\"quit\"}\n";
            if (write(toDriver_, quit.data(), quit.size()) == static_cast<ssize_t>(quit.size())) {
                try {
                    answer("quit", kQuitLimitMs);
                } catch (const std::exception&) {
                }
            }
            close(toDriver_);
            toDriver_ = -1;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuitLimitMs);
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= end) {
                kill(-pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            poll(nullptr, 0, 20);
        }
        pid_ = -1;
        if (fromDriver_ >= 0) close(fromDriver_);
        fromDriver_ = -1;
    }

    TempDir dir_{"ravelock-browser"};
    TempDir tmp_{"rlb"};
    pid_t pid_ = -1;
    int toDriver_ = -1, fromDriver_ = -1;
    std::string pending_;
    std::string lastError_;
};

}  // namespace rl::test
