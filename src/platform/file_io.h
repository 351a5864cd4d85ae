// Reads and writes on file descriptors that carry on across interrupted
// system calls (EINTR), for every effect layer.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace rl {

// Writes all size bytes. Returns 0, or the errno of the write that failed.
int writeFully(int fd, const void* data, size_t size);
// One read of at most size bytes, repeated when interrupted. Returns what
// read() returns (errno set when negative).
ssize_t readSome(int fd, void* data, size_t size);

}  // namespace rl
