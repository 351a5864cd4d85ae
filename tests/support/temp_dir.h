// A fresh folder of the test's own, removed with everything in it at the end
// (also what a test made read-only). It is made under $TMPDIR (/tmp when that
// is not set), and only the process that made it removes it: a child forked
// from the test that ends through exit() leaves it to the test.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace rl::test {

class TempDir {
public:
    // The folder is made in the system's temporary folder, named after prefix.
    explicit TempDir(const std::string& prefix = "ravelock-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        if (::getpid() != owner_) return;
        namespace fs = std::filesystem;
        std::error_code ec;
        // Owner rights back on the folder and everything in it, so that what a
        // test locked away can be removed.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            ec.clear();
        }
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    pid_t owner_ = ::getpid();
};

}  // namespace rl::test
