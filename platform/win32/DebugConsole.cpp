#include "platform/win32/DebugConsole.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

void OutputDebugStringA(const char* text) {
    if (text == nullptr || text[0] == '\0')
        return;
    const char* path = std::getenv(kDebugConsoleVariable);
    if (path == nullptr || path[0] == '\0')
        return;
    // Opened per call in append mode, so texts of several processes interleave whole.
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    size_t remaining = std::strlen(text);
    while (remaining > 0) {
        ssize_t n = write(fd, text, remaining);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text += n;
        remaining -= static_cast<size_t>(n);
    }
    close(fd);
}
