#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <map>
#include <stdexcept>
#include <vector>

#include "platform/deadline_timer.h"
#include "platform/event_loop.h"
#include "platform/key_decoder.h"
#include "platform/process.h"

// Last, and without its function-like macros (clear(), erase(), ...).
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace rl {

namespace {

// ---------------------------------------------------------------------------
// Code page 437

constexpr std::array<char32_t, 256> kCp437 = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',  // 0
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',  // 16
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',  // 128
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',  // 144
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',  // 160
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',  // 176
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',  // 192
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',  // 208
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',  // 224
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',  // 240
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// Line-drawing characters 179..218 by the arms they have: up, down, left,
// right. Used to pick the terminal's own line-drawing set when the locale
// cannot show the Unicode glyphs.
enum : uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };
constexpr std::array<uint8_t, 40> kBoxArms = {
    kUp | kDown,         kUp | kDown | kLeft,  kUp | kDown | kLeft,  kUp | kDown | kLeft,   // 179
    kDown | kLeft,       kDown | kLeft,        kUp | kDown | kLeft,  kUp | kDown,           // 183
    kDown | kLeft,       kUp | kLeft,          kUp | kLeft,          kUp | kLeft,           // 187
    kDown | kLeft,       kUp | kRight,         kUp | kLeft | kRight, kDown | kLeft | kRight,  // 191
    kUp | kDown | kRight, kLeft | kRight,      kUp | kDown | kLeft | kRight, kUp | kDown | kRight,  // 195
    kUp | kDown | kRight, kUp | kRight,        kDown | kRight,       kUp | kLeft | kRight,  // 199
    kDown | kLeft | kRight, kUp | kDown | kRight, kLeft | kRight,    kUp | kDown | kLeft | kRight,  // 203
    kUp | kLeft | kRight, kUp | kLeft | kRight, kDown | kLeft | kRight, kDown | kLeft | kRight,  // 207
    kUp | kRight,        kUp | kRight,         kDown | kRight,       kDown | kRight,        // 211
    kUp | kDown | kLeft | kRight, kUp | kDown | kLeft | kRight, kUp | kLeft, kDown | kRight,  // 215
};

chtype acsFallback(uint8_t ch) {
    if (ch >= 32 && ch < 127) return ch;
    if (ch >= 179 && ch <= 218) {
        switch (kBoxArms[static_cast<size_t>(ch - 179)]) {
            case kUp | kDown: return ACS_VLINE;
            case kLeft | kRight: return ACS_HLINE;
            case kDown | kRight: return ACS_ULCORNER;
            case kDown | kLeft: return ACS_URCORNER;
            case kUp | kRight: return ACS_LLCORNER;
            case kUp | kLeft: return ACS_LRCORNER;
            case kUp | kDown | kRight: return ACS_LTEE;
            case kUp | kDown | kLeft: return ACS_RTEE;
            case kDown | kLeft | kRight: return ACS_TTEE;
            case kUp | kLeft | kRight: return ACS_BTEE;
            default: return ACS_PLUS;
        }
    }
    switch (ch) {
        case 0: case 255: return ' ';
        case 176: case 177: return ACS_CKBOARD;
        case 178: return ACS_BOARD;
        case 219: case 220: case 221: case 222: case 223: return ACS_BLOCK;
        case 4: return ACS_DIAMOND;
        case 7: case 249: case 250: case 254: return ACS_BULLET;
        case 16: case 26: return ACS_RARROW;
        case 17: case 27: return ACS_LARROW;
        case 24: case 30: return ACS_UARROW;
        case 25: case 31: return ACS_DARROW;
        case 156: return ACS_STERLING;
        case 227: return ACS_PI;
        case 241: return ACS_PLMINUS;
        case 242: return ACS_GEQUAL;
        case 243: return ACS_LEQUAL;
        case 248: return ACS_DEGREE;
        default: return '?';
    }
}


// ---------------------------------------------------------------------------
// Signals: window size changes and crashes

volatile std::sig_atomic_t g_resized = 0;

extern "C" void onWindowChange(int) {
    g_resized = 1;
    g_wakeRequest = 1;
}

// What the crash handler needs, prepared while the terminal is set up: the
// bytes that put the terminal back and the modes it had.
int g_crashFd = -1;
char g_resetBytes[512];
size_t g_resetLength = 0;
termios g_shellModes{};
bool g_haveShellModes = false;
constexpr std::array<int, 5> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::array<struct sigaction, 5> g_previousCrashActions{};
bool g_crashHandlersInstalled = false;

extern "C" void onCrash(int signo) {
    if (g_crashFd >= 0) {
        if (write(g_crashFd, g_resetBytes, g_resetLength) < 0) {
        }
        if (g_haveShellModes) tcsetattr(g_crashFd, TCSANOW, &g_shellModes);
    }
    for (size_t i = 0; i < kCrashSignals.size(); ++i) {
        if (kCrashSignals[i] == signo) sigaction(signo, &g_previousCrashActions[i], nullptr);
    }
    // Delivered with the previous action once this handler returns.
    raise(signo);
}

void installCrashHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onCrash;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < kCrashSignals.size(); ++i) sigaction(kCrashSignals[i], &sa, &g_previousCrashActions[i]);
    g_crashHandlersInstalled = true;
}

void removeCrashHandlers() {
    if (!g_crashHandlersInstalled) return;
    for (size_t i = 0; i < kCrashSignals.size(); ++i) sigaction(kCrashSignals[i], &g_previousCrashActions[i], nullptr);
    g_crashHandlersInstalled = false;
    g_crashFd = -1;
}

// Appends a terminfo string without its padding delays ($<...>).
void appendCapability(std::string& out, const char* name) {
    const char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
    for (; *s != '\0'; ++s) {
        if (s[0] == '$' && s[1] == '<') {
            const char* end = std::strchr(s, '>');
            if (end != nullptr) {
                s = end;
                continue;
            }
        }
        out.push_back(*s);
    }
}

bool hasCapability(const char* name) {
    const char* s = tigetstr(name);
    return s != nullptr && s != reinterpret_cast<char*>(-1);
}

// ---------------------------------------------------------------------------
// Colours

enum class ColourMode {
    None,      // no colours: characters only
    Redefine,  // the terminal's colours are redefined to the palette
    Direct,    // colours given as 24-bit values
    Nearest,   // the nearest of the terminal's fixed colours
};

struct Rgb {
    int r, g, b;
};

int to8Bit(int level) { return (level * 255 + 31) / 63; }
// On the 0..1000 scale of init_color, chosen so that a terminal taking it to
// 8 bits, rounding either way, gets to8Bit(level).
int to1000(int level) { return (to8Bit(level) * 1000 + 254) / 255; }

// The colours a terminal without redefinable colours offers, as it usually
// shows them: the 6 x 6 x 6 cube and the grey ramp of 256-colour terminals
// (the first 16 are left out: users often change them), or the eight or
// sixteen basic colours.
std::vector<std::pair<int, Rgb>> fixedColours(int count) {
    std::vector<std::pair<int, Rgb>> list;
    if (count >= 256) {
        static constexpr int cube[6] = {0, 95, 135, 175, 215, 255};
        for (int i = 0; i < 216; ++i) list.push_back({16 + i, {cube[i / 36], cube[(i / 6) % 6], cube[i % 6]}});
        for (int i = 0; i < 24; ++i) list.push_back({232 + i, {8 + 10 * i, 8 + 10 * i, 8 + 10 * i}});
        return list;
    }
    const int n = count >= 16 ? 16 : 8;
    for (int i = 0; i < n; ++i) {
        const int on = i >= 8 ? 255 : 170, off = i >= 8 ? 85 : 0;
        list.push_back({i, {(i & 1) ? on : off, (i & 2) ? on : off, (i & 4) ? on : off}});
    }
    return list;
}

// ---------------------------------------------------------------------------
// Keys

int scanCodeFor(int key) {
    if (key >= KEY_F(1) && key <= KEY_F(10)) return 59 + (key - KEY_F(1));
    if (key >= KEY_F(13) && key <= KEY_F(22)) return 84 + (key - KEY_F(13));  // Shift+F1..F10
    switch (key) {
        case KEY_F(11): return 133;
        case KEY_F(12): return 134;
        case KEY_F(23): return 135;
        case KEY_F(24): return 136;
        case KEY_UP: case KEY_SR: return scan::kUp;
        case KEY_DOWN: case KEY_SF: return scan::kDown;
        case KEY_LEFT: case KEY_SLEFT: return scan::kLeft;
        case KEY_RIGHT: case KEY_SRIGHT: return scan::kRight;
        case KEY_HOME: case KEY_SHOME: case KEY_A1: case KEY_FIND: return scan::kHome;
        case KEY_END: case KEY_SEND: case KEY_C1: case KEY_SELECT: return scan::kEnd;
        case KEY_PPAGE: case KEY_SPREVIOUS: case KEY_A3: return scan::kPgUp;
        case KEY_NPAGE: case KEY_SNEXT: case KEY_C3: return scan::kPgDn;
        case KEY_IC: case KEY_SIC: return scan::kIns;
        case KEY_DC: case KEY_SDC: return scan::kDel;
        case KEY_B2: case KEY_BEG: return 76;  // keypad 5
        case KEY_BTAB: return 15;
        default: return 0;
    }
}

// Sequences terminals commonly send besides those their description names
// (cursor keys in either cursor-key mode, the vt220 editing keys, the vt100
// function keys and keypad).
struct ExtraKey {
    const char* sequence;
    int key;
};
const ExtraKey kExtraKeys[] = {
    {"\033[A", KEY_UP},     {"\033[B", KEY_DOWN},   {"\033[C", KEY_RIGHT},  {"\033[D", KEY_LEFT},
    {"\033OA", KEY_UP},     {"\033OB", KEY_DOWN},   {"\033OC", KEY_RIGHT},  {"\033OD", KEY_LEFT},
    {"\033[H", KEY_HOME},   {"\033[F", KEY_END},    {"\033OH", KEY_HOME},   {"\033OF", KEY_END},
    {"\033[1~", KEY_HOME},  {"\033[4~", KEY_END},   {"\033[7~", KEY_HOME},  {"\033[8~", KEY_END},
    {"\033[2~", KEY_IC},    {"\033[3~", KEY_DC},    {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE},
    {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},   {"\033OR", KEY_F(3)},   {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)}, {"\033[14~", KEY_F(4)},
    {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)}, {"\033[18~", KEY_F(7)}, {"\033[19~", KEY_F(8)},
    {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)}, {"\033[24~", KEY_F(12)},
    {"\033OM", KEY_ENTER},  {"\033[E", KEY_B2},     {"\033OE", KEY_B2},     {"\033[Z", KEY_BTAB},
};

// Control-modified cursor keys, known to terminfo by extended names.
struct NamedKey {
    const char* capability;
    int scanCode;
};
const NamedKey kControlKeys[] = {
    {"kLFT5", 115}, {"kRIT5", 116}, {"kHOM5", 119}, {"kEND5", 117}, {"kPRV5", 132},
    {"kNXT5", 118}, {"kUP5", 141},  {"kDN5", 145},  {"kIC5", 146},  {"kDC5", 147},
};

// The keys terminfo describes, by capability name, as curses key codes.
struct CapabilityKey {
    const char* capability;
    int key;
};
const CapabilityKey kCapabilityKeys[] = {
    {"kcuu1", KEY_UP},     {"kcud1", KEY_DOWN},  {"kcub1", KEY_LEFT},       {"kcuf1", KEY_RIGHT},
    {"khome", KEY_HOME},   {"kend", KEY_END},    {"kpp", KEY_PPAGE},        {"knp", KEY_NPAGE},
    {"kich1", KEY_IC},     {"kdch1", KEY_DC},    {"kb2", KEY_B2},           {"kbeg", KEY_BEG},
    {"kcbt", KEY_BTAB},    {"kent", KEY_ENTER},  {"ka1", KEY_A1},           {"ka3", KEY_A3},
    {"kc1", KEY_C1},       {"kc3", KEY_C3},      {"kfnd", KEY_FIND},        {"kslt", KEY_SELECT},
    {"kri", KEY_SR},       {"kind", KEY_SF},     {"kLFT", KEY_SLEFT},       {"kRIT", KEY_SRIGHT},
    {"kHOM", KEY_SHOME},   {"kEND", KEY_SEND},   {"kPRV", KEY_SPREVIOUS},   {"kNXT", KEY_SNEXT},
    {"kIC", KEY_SIC},      {"kDC", KEY_SDC},
    {"kf1", KEY_F(1)},     {"kf2", KEY_F(2)},    {"kf3", KEY_F(3)},         {"kf4", KEY_F(4)},
    {"kf5", KEY_F(5)},     {"kf6", KEY_F(6)},    {"kf7", KEY_F(7)},         {"kf8", KEY_F(8)},
    {"kf9", KEY_F(9)},     {"kf10", KEY_F(10)},  {"kf11", KEY_F(11)},       {"kf12", KEY_F(12)},
    {"kf13", KEY_F(13)},   {"kf14", KEY_F(14)},  {"kf15", KEY_F(15)},       {"kf16", KEY_F(16)},
    {"kf17", KEY_F(17)},   {"kf18", KEY_F(18)},  {"kf19", KEY_F(19)},       {"kf20", KEY_F(20)},
    {"kf21", KEY_F(21)},   {"kf22", KEY_F(22)},  {"kf23", KEY_F(23)},       {"kf24", KEY_F(24)},
};

// The key string of a curses key code; empty for a key the program has no
// code for.
std::string keyStringFor(int key) {
    if (key == KEY_ENTER) return "\r";
    if (key == KEY_BACKSPACE) return "\b";
    const int code = scanCodeFor(key);
    return code == 0 ? std::string() : scanKey(code);
}

constexpr size_t kMaxPendingKeys = 4096;

const char* const kNoTerminal =
    "ravelock: the interactive program needs a terminal; for scripts use 'ravelock calc' or 'ravelock load'";

}  // namespace

void appendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (u >> 18)));
        out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

char32_t cp437ToUnicode(uint8_t ch) { return kCp437[ch]; }

std::string cp437ToUtf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (const char c : cp437) appendUtf8(out, kCp437[static_cast<uint8_t>(c)]);
    return out;
}

int unicodeToCp437(char32_t u) {
    if (u >= 32 && u < 127) return static_cast<int>(u);
    static const std::map<char32_t, int> reverse = [] {
        std::map<char32_t, int> m;
        for (int i = 128; i < 256; ++i) m.emplace(kCp437[static_cast<size_t>(i)], i);
        return m;
    }();
    const auto it = reverse.find(u);
    return it == reverse.end() ? -1 : it->second;
}

// ---------------------------------------------------------------------------

struct Terminal::Impl {
    // When poll() last brought the terminal up to date.
    std::chrono::steady_clock::time_point lastPollPresent{};
    int fd = -1;
    int watchId = 0, hookId = 0;  // in the event loop
    // Fires when bytes held back by the decoder are due, so that a lone Esc
    // (or a cut sequence) becomes a key from the loop, whoever waits on it.
    std::unique_ptr<DeadlineTimer> heldBytesDue;
    FILE* out = nullptr;
    FILE* in = nullptr;
    SCREEN* screen = nullptr;
    bool open = false;
    struct sigaction previousWinch {};
    bool winchInstalled = false;

    // How each code page 437 character is drawn.
    struct Glyph {
        bool wide = false;
        wchar_t wc = L' ';
        chtype narrow = ' ';
    };
    std::array<Glyph, 256> glyphs{};

    ColourMode colourMode = ColourMode::None;
    int colourBase = 0;  // Redefine: the first of the 16 colours taken over
    std::vector<std::pair<int, Rgb>> fixed;
    bool pairsReady = false;
    std::array<PaletteEntry, 16> applied{};

    TextConsole* console = nullptr;
    std::vector<Cell> shadow;  // what the grid part of the screen holds
    int shadowRows = 0, shadowCols = 0;
    bool shadowModeSet = false;
    bool shadowValid = false;
    uint64_t shownGeneration = 0;
    int shownCursorRow = 0, shownCursorCol = 0;
    bool showingNotice = false;
    int noticeRows = 0, noticeCols = 0;

    std::deque<std::string> keys;
    // Keys are read from the terminal here, not through curses, so that a
    // slow link never turns an escape sequence into Esc and letters.
    std::unique_ptr<KeyDecoder> decoder;

    ~Impl() {
        close();
        if (screen != nullptr) delscreen(screen);
        if (out != nullptr) std::fclose(out);
        else if (fd >= 0) ::close(fd);
        if (in != nullptr) std::fclose(in);
        if (winchInstalled) sigaction(SIGWINCH, &previousWinch, nullptr);
    }

    void close() {
        if (!open) return;
        open = false;
        EventLoop::main().unwatch(watchId);
        EventLoop::main().unwatch(hookId);
        heldBytesDue.reset();
        removeCrashHandlers();
        endwin();
    }

    void setUpGlyphs() {
        for (int i = 0; i < 256; ++i) {
            Glyph& g = glyphs[static_cast<size_t>(i)];
            const auto wc = static_cast<wchar_t>(kCp437[static_cast<size_t>(i)]);
            char buffer[MB_LEN_MAX];
            std::mbstate_t state{};
            if (std::wcrtomb(buffer, wc, &state) != static_cast<size_t>(-1) && wcwidth(wc) == 1) {
                g.wide = true;
                g.wc = wc;
            } else {
                g.narrow = acsFallback(static_cast<uint8_t>(i));
            }
        }
    }

    void setUpColours() {
        if (!has_colors() || start_color() == ERR) return;
        use_default_colors();
        if (COLOR_PAIRS < 17 || COLORS < 8) return;
        if (COLORS >= 0x1000000 && tigetflag("RGB") > 0) {
            colourMode = ColourMode::Direct;
        } else if (can_change_color() && COLORS >= 16 && hasCapability("oc")) {
            // Only when the terminal can be given its own colours back.
            colourMode = ColourMode::Redefine;
            colourBase = COLORS >= 32 ? 16 : 0;
        } else {
            colourMode = ColourMode::Nearest;
            fixed = fixedColours(COLORS);
        }
    }

    // The terminal's own key sequences first, then those terminals commonly
    // send besides.
    void setUpKeys() {
        const char* codeset = nl_langinfo(CODESET);
        const bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
        decoder = std::make_unique<KeyDecoder>(utf8, KeyDecoder::escapeDelayFromEnvironment());
        const auto sequenceOf = [](const char* capability) -> const char* {
            const char* s = tigetstr(capability);
            return (s == nullptr || s == reinterpret_cast<char*>(-1)) ? nullptr : s;
        };
        for (const CapabilityKey& k : kCapabilityKeys) {
            const char* s = sequenceOf(k.capability);
            const std::string key = keyStringFor(k.key);
            if (s != nullptr && !key.empty()) decoder->addSequence(s, key);
        }
        for (const NamedKey& k : kControlKeys) {
            if (const char* s = sequenceOf(k.capability)) decoder->addSequence(s, scanKey(k.scanCode));
        }
        for (const ExtraKey& k : kExtraKeys) decoder->addSequence(k.sequence, keyStringFor(k.key));
    }

    void prepareCrashReset() {
        std::string reset;
        appendCapability(reset, "rmcup");
        appendCapability(reset, "sgr0");
        appendCapability(reset, "op");
        if (colourMode == ColourMode::Redefine) appendCapability(reset, "oc");
        appendCapability(reset, "cnorm");
        appendCapability(reset, "rmkx");
        g_resetLength = std::min(reset.size(), sizeof g_resetBytes);
        std::memcpy(g_resetBytes, reset.data(), g_resetLength);
        g_crashFd = fd;
        installCrashHandlers();
    }

    // Colour number shown for a palette entry (Direct and Nearest).
    int colourNumber(const PaletteEntry& p) const {
        const int r = to8Bit(p.r), g = to8Bit(p.g), b = to8Bit(p.b);
        if (colourMode == ColourMode::Direct) {
            const int v = (r << 16) | (g << 8) | b;
            return v < 8 ? 0x010101 : v;  // 0..7 would be taken as the basic colours
        }
        int best = 0;
        long bestDistance = -1;
        for (const auto& [number, c] : fixed) {
            const long d = static_cast<long>(c.r - r) * (c.r - r) + static_cast<long>(c.g - g) * (c.g - g) +
                           static_cast<long>(c.b - b) * (c.b - b);
            if (bestDistance < 0 || d < bestDistance) {
                best = number;
                bestDistance = d;
            }
        }
        return best;
    }

    void applyColours(const TextConsole& con) {
        if (colourMode == ColourMode::None || !con.displayModeSet()) return;
        std::array<bool, 16> changed{};
        for (int a = 0; a < 16; ++a) changed[static_cast<size_t>(a)] = !pairsReady || con.palette(a) != applied[static_cast<size_t>(a)];
        if (colourMode == ColourMode::Redefine) {
            for (int a = 0; a < 16; ++a) {
                if (!changed[static_cast<size_t>(a)]) continue;
                const PaletteEntry p = con.palette(a);
                init_color(static_cast<short>(colourBase + a), static_cast<short>(to1000(p.r)),
                           static_cast<short>(to1000(p.g)), static_cast<short>(to1000(p.b)));
            }
            if (!pairsReady) {
                for (int a = 0; a < 16; ++a) init_extended_pair(a + 1, colourBase + a, colourBase);
            }
        } else {
            const int background = colourNumber(con.palette(0));
            for (int a = 0; a < 16; ++a) {
                if (changed[static_cast<size_t>(a)] || changed[0]) {
                    init_extended_pair(a + 1, colourNumber(con.palette(a)), background);
                }
            }
        }
        for (int a = 0; a < 16; ++a) applied[static_cast<size_t>(a)] = con.palette(a);
        pairsReady = true;
    }

    void putCell(int y, int x, const Cell& cell, bool modeSet) {
        const short pair = (modeSet && colourMode != ColourMode::None) ? static_cast<short>((cell.attr & 15) + 1) : 0;
        const Glyph& g = glyphs[cell.ch];
        if (g.wide) {
            const wchar_t text[2] = {g.wc, L'\0'};
            cchar_t cc;
            setcchar(&cc, text, A_NORMAL, pair, nullptr);
            mvwadd_wch(stdscr, y, x, &cc);
        } else {
            mvwaddch(stdscr, y, x, g.narrow | static_cast<chtype>(COLOR_PAIR(pair)));
        }
    }

    void handleResize() {
        if (g_resized == 0) return;
        g_resized = 0;
        winsize ws{};
        if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resizeterm(ws.ws_row, ws.ws_col);
        clearok(curscr, TRUE);
        werase(stdscr);
        shadowValid = false;
        showingNotice = false;
    }

    static std::vector<std::string> wrap(const std::string& text, int width) {
        std::vector<std::string> lines;
        std::string line;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find(' ', pos);
            if (end == std::string::npos) end = text.size();
            const std::string word = text.substr(pos, end - pos);
            pos = end + 1;
            if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
                lines.push_back(line);
                line.clear();
            }
            if (!line.empty()) line += ' ';
            line += word;
        }
        if (!line.empty()) lines.push_back(line);
        return lines;
    }

    void showNotice() {
        if (showingNotice && noticeRows == LINES && noticeCols == COLS) return;
        const std::string first = "Ravelock needs a terminal of at least " + std::to_string(TextConsole::kModeCols) +
                                  " columns and " + std::to_string(TextConsole::kModeRows) + " rows;";
        const std::string second =
            "this one has " + std::to_string(COLS) + " columns and " + std::to_string(LINES) + " rows.";
        std::vector<std::string> lines;
        if (static_cast<int>(first.size() + 1 + second.size()) <= COLS) {
            lines.push_back(first + " " + second);
        } else {
            lines = wrap(first, COLS);
            for (std::string& l : wrap(second, COLS)) lines.push_back(std::move(l));
        }
        werase(stdscr);
        for (size_t i = 0; i < lines.size() && static_cast<int>(i) < LINES; ++i) {
            mvwaddnstr(stdscr, static_cast<int>(i), 0, lines[i].c_str(), COLS);
        }
        curs_set(0);
        showingNotice = true;
        noticeRows = LINES;
        noticeCols = COLS;
        shadowValid = false;
    }

    void drawGrid(const TextConsole& con) {
        const bool layoutChanged = !shadowValid || con.rows() != shadowRows || con.cols() != shadowCols ||
                                   con.displayModeSet() != shadowModeSet;
        if (layoutChanged) {
            werase(stdscr);
            shadowRows = con.rows();
            shadowCols = con.cols();
            shadowModeSet = con.displayModeSet();
            // A cell no console can hold, so that every cell is drawn.
            shadow.assign(static_cast<size_t>(shadowRows) * static_cast<size_t>(shadowCols), Cell{0, 0xFF});
            shadowValid = true;
        }
        const int rows = std::min(con.rows(), LINES), cols = std::min(con.cols(), COLS);
        for (int r = 1; r <= rows; ++r) {
            for (int c = 1; c <= cols; ++c) {
                const Cell& cell = con.cell(r, c);
                Cell& shown = shadow[static_cast<size_t>(r - 1) * static_cast<size_t>(shadowCols) + static_cast<size_t>(c - 1)];
                if (cell == shown) continue;
                putCell(r - 1, c - 1, cell, shadowModeSet);
                shown = cell;
            }
        }
    }

    void present() {
        if (!open) return;
        const bool resized = g_resized != 0;
        handleResize();
        int beeps = console != nullptr ? console->takeBeeps() : 0;
        if (console == nullptr) {
            if (resized) doupdate();
        } else if (LINES < TextConsole::kModeRows || COLS < TextConsole::kModeCols) {
            if (!showingNotice || resized) {
                showNotice();
                wnoutrefresh(stdscr);
                doupdate();
            }
        } else {
            const TextConsole& con = *console;
            const bool changed = resized || showingNotice || !shadowValid || con.generation() != shownGeneration;
            if (changed) {
                if (showingNotice) {
                    werase(stdscr);
                    showingNotice = false;
                    shadowValid = false;
                }
                applyColours(con);
                drawGrid(con);
                const int row = std::clamp(con.cursorRow(), 1, std::min(con.rows(), LINES));
                const int col = std::clamp(con.cursorCol(), 1, std::min(con.cols(), COLS));
                wmove(stdscr, row - 1, col - 1);
                curs_set(1);
                wnoutrefresh(stdscr);
                doupdate();
                shownGeneration = con.generation();
            }
        }
        for (beeps = std::min(beeps, 3); beeps > 0; --beeps) beep();
    }

    // Reads what the terminal has sent (only while it is readable: the
    // descriptor blocks) and decodes it; held-back bytes whose escape delay
    // has passed are decoded as they stand. False when the terminal has
    // gone (hung up).
    bool readInput() {
        char buf[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 0);
            if (ready <= 0) break;
            if ((p.revents & POLLIN) == 0) return false;  // POLLHUP, POLLERR, POLLNVAL alone
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            decoder->feed(std::string_view(buf, static_cast<size_t>(n)), KeyDecoder::Clock::now(), keys);
            if (static_cast<size_t>(n) < sizeof buf) break;
        }
        decoder->expire(KeyDecoder::Clock::now(), keys);
        while (keys.size() > kMaxPendingKeys) keys.pop_back();
        if (heldBytesDue) {
            if (const auto due = decoder->deadline()) {
                heldBytesDue->arm(*due);
            } else {
                heldBytesDue->disarm();
            }
        }
        return true;
    }

    // Moves every key the terminal has sent into the pending keys.
    void pump() {
        if (!readInput()) throw SignalInterrupt{SIGHUP};
    }

    // Turns the event loop until a key is pending, a resize has come, the
    // limit has passed, or held-back bytes are due (then pump() decodes
    // them); bytes that start to be held back meanwhile end the turn, so
    // that their deadline is waited for as well.
    void waitForInput(std::optional<EventLoop::Clock::time_point> limit) {
        const auto due = decoder->deadline();
        std::optional<EventLoop::Clock::time_point> until = limit;
        if (due && (!until || *due < *until)) until = due;
        EventLoop::main().runUntil(
            [this, due] { return !keys.empty() || g_resized != 0 || decoder->deadline() != due; }, until);
    }

    // Hopping polls once per hop, up to many thousand times a second. From
    // there the terminal is brought up to date at most once a millisecond,
    // so what it shows lags the chip by no more than about that; the waits
    // present at once, so the screen is never behind while the program
    // waits for the operator.
    void presentNowAndThen() {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPollPresent >= std::chrono::milliseconds(1)) {
            present();
            lastPollPresent = now;
        }
    }

    std::string popKey() {
        std::string k = std::move(keys.front());
        keys.pop_front();
        return k;
    }
};

Terminal::Terminal() : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m.fd < 0 || !isatty(m.fd)) throw std::runtime_error(kNoTerminal);
    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == '\0' || std::strcmp(type, "dumb") == 0) {
        throw std::runtime_error(
            "ravelock: the terminal type is not set (TERM); set TERM to the type of this terminal, "
            "for example TERM=xterm-256color");
    }
    std::setlocale(LC_CTYPE, "");
    g_haveShellModes = tcgetattr(m.fd, &g_shellModes) == 0;

    const int inFd = fcntl(m.fd, F_DUPFD_CLOEXEC, 0);
    m.out = fdopen(m.fd, "w");
    m.in = inFd >= 0 ? fdopen(inFd, "r") : nullptr;
    if (m.out == nullptr || m.in == nullptr) {
        if (m.in == nullptr && inFd >= 0) ::close(inFd);
        throw std::runtime_error(std::string("ravelock: cannot use the terminal: ") + std::strerror(errno));
    }

    // Window size changes are taken here (ncurses leaves the signal alone when
    // a handler is already set) so that waits can be woken by them.
    struct sigaction sa {};
    sa.sa_handler = onWindowChange;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGWINCH, &sa, &m.previousWinch);
    m.winchInstalled = true;
    g_resized = 0;

    use_tioctl(TRUE);
    m.screen = newterm(type, m.out, m.in);
    if (m.screen == nullptr) {
        throw std::runtime_error(std::string("ravelock: the terminal type '") + type +
                                 "' is unknown here; set TERM to a known type, for example TERM=xterm-256color");
    }
    set_term(m.screen);
    m.open = true;
    // The loop reads the keys as they come, whoever waits on it, and brings
    // the terminal up to date before each wait.
    // The keys are read first in every turn of the loop, before any other
    // source is served.
    m.watchId = EventLoop::main().watch(
        m.fd, POLLIN,
        [&m](short revents) {
            const bool gone = (revents & POLLIN) == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            if (gone || !m.readInput()) {
                if (g_pendingSignal == 0) g_pendingSignal = SIGHUP;
            }
        },
        true);
    m.heldBytesDue = std::make_unique<DeadlineTimer>(EventLoop::main(), [&m] {
        if (!m.readInput() && g_pendingSignal == 0) g_pendingSignal = SIGHUP;
    });
    m.hookId = EventLoop::main().beforeWait([&m] { m.present(); });
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    idlok(stdscr, FALSE);
    typeahead(-1);  // never hold back screen output because keys are waiting
    m.setUpGlyphs();
    m.setUpColours();
    m.setUpKeys();
    m.prepareCrashReset();
    curs_set(1);
    wnoutrefresh(stdscr);
    doupdate();
}

Terminal::~Terminal() = default;

int Terminal::rows() const { return LINES; }
int Terminal::cols() const { return COLS; }

void Terminal::attach(TextConsole& console) {
    impl_->console = &console;
    impl_->shadowValid = false;
}

void Terminal::present() { impl_->present(); }

void Terminal::restore() { impl_->close(); }

std::string Terminal::poll() {
    Impl& m = *impl_;
    if (!m.open) return {};
    m.presentNowAndThen();
    throwIfSignalled();
    m.pump();
    return m.keys.empty() ? std::string() : m.popKey();
}

std::string Terminal::pollQueued() {
    Impl& m = *impl_;
    if (!m.open) return {};
    m.presentNowAndThen();
    throwIfSignalled();
    return m.keys.empty() ? std::string() : m.popKey();
}

std::string Terminal::readKey() {
    Impl& m = *impl_;
    if (!m.open) return {};
    m.present();
    for (;;) {
        throwIfSignalled();
        m.pump();
        if (!m.keys.empty()) return m.popKey();
        if (g_resized != 0) {
            m.present();
            continue;
        }
        m.waitForInput(std::nullopt);
    }
}

void Terminal::discardPending() {
    Impl& m = *impl_;
    if (!m.open) return;
    m.present();
    throwIfSignalled();
    m.pump();
    m.keys.clear();
}

bool Terminal::waitForKey(int timeoutMs) {
    Impl& m = *impl_;
    if (!m.open) return false;
    m.present();
    std::optional<EventLoop::Clock::time_point> deadline;
    if (timeoutMs >= 0) deadline = EventLoop::Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        throwIfSignalled();
        m.pump();
        if (!m.keys.empty()) return true;
        if (g_resized != 0) {
            m.present();
            continue;
        }
        if (deadline && EventLoop::Clock::now() >= *deadline) return false;
        m.waitForInput(deadline);
    }
}

}  // namespace rl
