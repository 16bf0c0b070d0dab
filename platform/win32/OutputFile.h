#pragma once

#include <cstdint>
#include <cstdio>

// Output streams of the runtime's "wb" mode whose open never waits and whose removal reaches
// only the file that the stream wrote.

// As fopen(path, "wb") (created with 0666 less the umask, an existing file truncated), close-on-
// exec, but the open never waits: a FIFO that nobody reads fails at once. Writes block as a
// stream's writes do. Null on failure, with the Windows error code in error.
std::FILE* qxOpenOutputFile(const char* path, uint32_t& error);

// Removes path only when it still names, without following a final link, the regular file that
// the open stream writes; a device, FIFO, socket or link is never removed. False when nothing
// was removed.
bool qxRemoveOutputFile(const char* path, std::FILE* stream);
