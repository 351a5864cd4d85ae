// Run-time errors: the failures of arithmetic, number conversion and file
// access that end the work in progress. Each is identified by its message.
#pragma once

#include <stdexcept>
#include <string>

namespace rl {

namespace msg {
inline constexpr const char* kDivisionByZero = "Division by zero";
inline constexpr const char* kOverflow = "Overflow";
inline constexpr const char* kInputPastEnd = "Input past end of file";
inline constexpr const char* kFileNotFound = "File not found";
inline constexpr const char* kPathNotFound = "Path not found";
inline constexpr const char* kAccessError = "Path/File access error";
inline constexpr const char* kPermissionDenied = "Permission denied";
inline constexpr const char* kTooManyFiles = "Too many files";
inline constexpr const char* kDiskFull = "Disk full";
}  // namespace msg

// The one exception type for run-time errors. what() is the message text
// exactly as the operator sees it; where() names the step that raised it.
class RuntimeError : public std::runtime_error {
public:
    RuntimeError(const std::string& message, std::string where)
        : std::runtime_error(message), where_(std::move(where)) {}
    const std::string& where() const { return where_; }

private:
    std::string where_;
};

}  // namespace rl
