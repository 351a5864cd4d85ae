#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/fields.h"
#include "core/format.h"
#include "core/number_scan.h"
#include "core/runtime_error.h"
#include "platform/file_io.h"
#include "platform/process.h"

namespace rl {

namespace {

constexpr int kCtrlZ = 26;
constexpr int kEnd = -1;

// A settings file is some fifty characters. Reading stops after the eighth
// value, but one value's text can run on without end (a file without commas
// or carriage returns, a device); data beyond this much counts as the end of
// the file, so a read always ends and never needs more memory than a buffer.
constexpr std::size_t kMaxFileBytes = 8u << 20;

// The message for a file-system failure. Beyond the direct matches:
// ENOTDIR, ENAMETOOLONG and ELOOP are problems of the path ("Path not
// found"); ENOLCK and EDEADLK come from locks like EAGAIN ("Permission
// denied"); EMLINK is a directory without room for an entry ("Too many
// files"); EIO and every other failure are "Path/File access error".
const char* messageFor(int err) {
    switch (err) {
        case ENOENT:
            return msg::kFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return msg::kPathNotFound;
        case EPERM:
        case EBUSY:
        case ETXTBSY:
        case EAGAIN:
        case ENOLCK:
        case EDEADLK:
            return msg::kPermissionDenied;
        case EMFILE:
        case ENFILE:
        case EMLINK:
            return msg::kTooManyFiles;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return msg::kDiskFull;
        default:  // EACCES, EROFS, EISDIR, EIO and the rest
            return msg::kAccessError;
    }
}

[[noreturn]] void fail(int err, const std::string& where) { throw RuntimeError(messageFor(err), where); }

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing file is "File not found" only when its directory exists.
[[noreturn]] void failOpen(int err, const std::string& path, const std::string& where) {
    if (err == ENOENT && !isDirectory(directoryOf(path))) throw RuntimeError(msg::kPathNotFound, where);
    fail(err, where);
}

// Whether another process holds a lock on the open file that conflicts with
// a lock of the given type (F_RDLCK for a read, F_WRLCK for a write).
bool lockedByOther(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    return ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    // Closes and reports the result (0 or the errno of close).
    int close() {
        const int fd = fd_;
        fd_ = -1;
        return (fd >= 0 && ::close(fd) != 0) ? errno : 0;
    }
    void reset() { close(); }

private:
    int fd_;
};

// ---- Reading -------------------------------------------------------------

// The characters of a text: null characters are dropped, Ctrl-Z ends it.
class TextSource {
public:
    explicit TextSource(std::string_view text) : text_(text) {}
    int peek() {
        while (pos_ < text_.size() && text_[pos_] == '\0') ++pos_;
        if (pos_ >= text_.size() || text_[pos_] == kCtrlZ) return kEnd;
        return static_cast<unsigned char>(text_[pos_]);
    }
    void advance() { ++pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The characters of an open file, read as they are needed: null characters
// dropped, Ctrl-Z or kMaxFileBytes ending it.
class FileSource {
public:
    FileSource(int fd, const std::string& where) : fd_(fd), where_(where) {}
    int peek() {
        for (;;) {
            if (ended_) return kEnd;
            if (pos_ == len_ && !fill()) return kEnd;
            const char c = buf_[pos_];
            if (c == '\0') {
                ++pos_;
                continue;
            }
            if (c == kCtrlZ) {
                ended_ = true;
                return kEnd;
            }
            return static_cast<unsigned char>(c);
        }
    }
    void advance() { ++pos_; }
    bool interrupted() const { return interrupted_; }

private:
    bool fill() {
        if (total_ >= kMaxFileBytes) {
            ended_ = true;
            return false;
        }
        const std::size_t want = std::min(buf_.size(), kMaxFileBytes - total_);
        // An outside signal recorded meanwhile ends the read here, also when
        // the read was interrupted.
        ssize_t n;
        do {
            if (pendingSignal() != 0) {
                interrupted_ = ended_ = true;
                return false;
            }
            n = ::read(fd_, buf_.data(), want);
        } while (n < 0 && errno == EINTR);
        if (n < 0) fail(errno, where_);
        if (n == 0) {
            ended_ = true;
            return false;
        }
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
        total_ += len_;
        return true;
    }

    int fd_;
    const std::string& where_;
    bool interrupted_ = false;
    std::array<char, 65536> buf_{};
    std::size_t pos_ = 0, len_ = 0, total_ = 0;
    bool ended_ = false;
};

// The conversion of one value's text, fed character by character, through
// the number scanner the line entry uses too. Blanks cannot occur in a text;
// tabs and line feeds in it are skipped. The first character that cannot
// continue the number ends the conversion and the rest is ignored. No number
// at all is 0.
//
// A sign may stand before "&H" and "&O" as before a decimal number, and a
// hexadecimal or octal number is taken at its plain value: "&H378" is 888,
// "-&H10" is -16 and "&HFFFF" is 65535 (an "Overflow" in a 16-bit field).
// A bare "&" is no number: "&17" reads as 0.
class NumberText {
public:
    void feed(char ch) {
        if (ch == '\t' || ch == '\n') return;
        scanner_.take(ch);
    }

    double toDouble(const std::string& where) const { return orOverflow(rl::toDouble(scanner_.number()), where); }
    float toSingle(const std::string& where) const { return orOverflow(rl::toSingle(scanner_.number()), where); }
    std::int16_t toInt16(const std::string& where) const { return orOverflow(rl::toInt16(scanner_.number()), where); }

private:
    static constexpr NumberScanner::Rules kFileRules{.signBeforeRadix = true, .bareAmpersandOctal = false};

    template <class T>
    static T orOverflow(const std::optional<T>& v, const std::string& where) {
        if (!v) throw RuntimeError(msg::kOverflow, where);
        return *v;
    }

    NumberScanner scanner_{kFileRules};
};

void store(int field, const NumberText& n, Settings& s, const std::string& where) {
    const FileField& f = settingsFileFields()[static_cast<size_t>(field)];
    switch (f.type) {
        case NumberType::Double: f.store(s, n.toDouble(where)); break;
        case NumberType::Single: f.store(s, n.toSingle(where)); break;
        case NumberType::Int16: f.store(s, n.toInt16(where)); break;
    }
}

// Reads the eight values, each stored as soon as it is read. A value's text
// ends at a comma, a blank or a carriage return; after it, blanks and one
// comma or one carriage return (with the line feed directly after it) are
// consumed. A carriage return without a line feed ends the value as well.
template <class Source>
void parseFields(Source& in, Settings& s, const std::string& where) {
    const int count = static_cast<int>(settingsFileFields().size());
    for (int field = 0; field < count; ++field) {
        while (in.peek() == ' ') in.advance();
        if (in.peek() == kEnd) throw RuntimeError(msg::kInputPastEnd, where);
        NumberText number;
        for (int c = in.peek(); c != kEnd && c != ',' && c != ' ' && c != '\r'; c = in.peek()) {
            number.feed(static_cast<char>(c));
            in.advance();
        }
        store(field, number, s, where);
        if (field == count - 1) return;  // nothing after the eighth value is read
        while (in.peek() == ' ') in.advance();
        if (in.peek() == ',') {
            in.advance();
        } else if (in.peek() == '\r') {
            in.advance();
            if (in.peek() == '\n') in.advance();
        }
    }
}

// ---- Writing -------------------------------------------------------------

// A single- or double-precision value as the file holds it: 16 significant
// digits, then m (7 or 15), fixed form while it stays within m digits.
std::string fileNumber(double v, int m, char letter) {
    DecimalDigits d = decimalDigits(v, 16);
    roundDigits(d, m);
    if (d.digits.empty()) return "0";
    const int n = static_cast<int>(d.digits.size());
    const int e = d.exponent - n;  // value = digits x 10^e
    std::string out = d.negative ? "-" : "";
    if (e >= -m && e <= m && e + n <= m) {
        if (e + n > 0) {
            out += d.digits.substr(0, static_cast<std::size_t>(std::min(n, e + n)));
            if (e > 0) out.append(static_cast<std::size_t>(e), '0');
            if (e < 0) {
                out += '.';
                out.append(d.digits, static_cast<std::size_t>(e + n));
            }
        } else {
            out += ".";
            out.append(static_cast<std::size_t>(-(e + n)), '0');
            out += d.digits;
        }
    } else {
        out += d.digits[0];
        if (n > 1) {
            out += '.';
            out.append(d.digits, 1);
        }
        const int x = e + n - 1;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%c%c%02d", letter, x < 0 ? '-' : '+', x < 0 ? -x : x);
        out += buf;
    }
    return out;
}

std::string singleText(float v) { return fileNumber(static_cast<double>(v), 7, 'E'); }
std::string doubleText(double v) { return fileNumber(v, 15, 'D'); }

// Follows a chain of symbolic links to the file they name, also when that
// file does not exist yet.
std::string resolveLinks(const std::string& path, const std::string& where) {
    std::string target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) return target;
            fail(errno, where);
        }
        if (!S_ISLNK(st.st_mode)) return target;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0) fail(errno, where);
        link.resize(static_cast<std::size_t>(n));
        target = (!link.empty() && link[0] == '/') ? link : directoryOf(target) + "/" + link;
    }
    fail(ELOOP, where);
}

void writeAll(int fd, const std::string& text, const std::string& where) {
    if (const int err = writeFully(fd, text.data(), text.size())) fail(err, where);
}

mode_t currentUmask() {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

}  // namespace

void parseSettings(std::string_view text, Settings& s) {
    TextSource in(text);
    parseFields(in, s, "parseSettings");
}

bool loadSettings(Settings& s, const std::string& path) {
    if (pendingSignal() != 0) return false;
    const std::string where = "loadSettings (" + path + ")";
    // Opened without waiting (a FIFO, a terminal or a device would block),
    // and read only when what was opened is a regular file: anything else
    // (after following symbolic links) is refused as the file it is not.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) failOpen(errno, path, where);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(errno, where);
    if (!S_ISREG(st.st_mode)) fail(S_ISDIR(st.st_mode) ? EISDIR : EACCES, where);
    if (lockedByOther(fd.get(), F_RDLCK)) fail(EAGAIN, where);
    FileSource in(fd.get(), where);
    try {
        parseFields(in, s, where);
    } catch (const RuntimeError&) {
        // A read cut short by a signal ends as "Input past end of file".
        if (in.interrupted()) return false;
        throw;
    }
    return !in.interrupted();
}

std::string settingsText(const Settings& s) {
    std::string text = doubleText(s.fs) + "," + doubleText(s.fi) + "," + doubleText(s.fo) + "," +
                       std::to_string(s.c) + "," + singleText(s.t) + "," + singleText(s.twait) + "," +
                       std::to_string(s.lpt) + "," + std::to_string(s.R);
    return text + "\r\n";
}

// The new text goes to a temporary file in the same directory, which is
// synced and then renamed over the old file, so the old file stays as it
// was until the new one is complete. An existing file must be writable, as
// it would have to be for an overwrite, and one without any write permission
// bit counts as read-only even for root; a symbolic link is followed and the
// file it names is replaced, the link itself stays. The new file keeps the
// old one's permissions (and, where allowed, its owner); a new file gets
// 0666 less the umask. An existing file that is not a regular file (a
// directory, a FIFO, a device; also through a symbolic link) is refused with
// "Path/File access error" and never opened for writing. A failed
// sync of the directory after the rename is not reported: the new file is
// in place by then and some file systems cannot sync directories.
void saveSettings(const Settings& s, const std::string& path) {
    const std::string where = "saveSettings (" + path + ")";
    const std::string target = resolveLinks(path, where);
    const std::string dir = directoryOf(target);

    // What the name holds is looked at through a descriptor that opens
    // nothing (O_PATH: no device is opened, no FIFO waited on), and the
    // write check below opens it only when it is a regular file, and
    // refuses it when what it opened is not that same file.
    struct stat old {};
    Fd look(::open(target.c_str(), O_PATH | O_CLOEXEC));
    const bool exists = look.get() >= 0;
    if (!exists && errno != ENOENT) fail(errno, where);
    mode_t mode = 0666 & ~currentUmask();
    if (exists) {
        if (::fstat(look.get(), &old) != 0) fail(errno, where);
        if (!S_ISREG(old.st_mode)) fail(S_ISDIR(old.st_mode) ? EISDIR : EACCES, where);
        // A file without any write permission is read-only for root too.
        if ((old.st_mode & 0222) == 0) fail(EACCES, where);
        Fd check(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
        if (check.get() < 0) fail(errno == ENXIO ? EACCES : errno, where);
        struct stat now {};
        if (::fstat(check.get(), &now) != 0) fail(errno, where);
        if (!S_ISREG(now.st_mode) || now.st_dev != old.st_dev || now.st_ino != old.st_ino) fail(EACCES, where);
        if (lockedByOther(check.get(), F_WRLCK)) fail(EAGAIN, where);
        mode = old.st_mode & 07777;
    }

    std::string tmp = dir + "/." + target.substr(target.find_last_of('/') + 1) + ".XXXXXX";
    Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        // Creating the entry is what fails here: no room for it on the
        // device is "Too many files", a missing directory "Path not found".
        const int err = errno;
        if (err == ENOENT) throw RuntimeError(msg::kPathNotFound, where);
        fail(err == ENOSPC || err == EDQUOT ? EMFILE : err, where);
    }
    try {
        writeAll(fd.get(), settingsText(s), where);
        if (::fchmod(fd.get(), mode) != 0) fail(errno, where);
        if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
            if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
                // Only the owner's own files can be given away; keep ours.
            }
        }
        if (::fsync(fd.get()) != 0) fail(errno, where);
        if (const int err = fd.close()) fail(err, where);
        if (::rename(tmp.c_str(), target.c_str()) != 0) fail(errno, where);
    } catch (...) {
        fd.reset();
        ::unlink(tmp.c_str());
        throw;
    }
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.get() >= 0) ::fsync(d.get());
}

}  // namespace rl
