#include "platform/win32/OutputFile.h"

#include "platform/win32/ErrorCodes.h"
#include "platform/win32/FileErrors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

uint32_t openErrorOf(int error, const char* path) {
    switch (error) {
    // O_CREAT fails with ENOENT only when a folder of the path is missing.
    case ENOENT:
        return ERROR_PATH_NOT_FOUND;
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    // Another process holds a lease that the open would have waited for.
    case EWOULDBLOCK:
        return ERROR_SHARING_VIOLATION;
    case ENXIO: {
        // The same code answers a device that is not there.
        struct stat named;
        if (stat(path, &named) == 0 && S_ISFIFO(named.st_mode))
            return ERROR_PIPE_NOT_CONNECTED;
        return ERROR_WRITE_FAULT;
    }
    default:
        return qxFileErrorOf(error);
    }
}

} // namespace

std::FILE* qxOpenOutputFile(const char* path, uint32_t& error) {
    // Without O_NONBLOCK a FIFO's open waits for a reader; nothing else here is changed by it.
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_LARGEFILE, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = openErrorOf(errno, path);
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = ERROR_WRITE_FAULT;
        close(fd);
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        error = errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_WRITE_FAULT;
        close(fd);
    }
    return stream;
}

bool qxRemoveOutputFile(const char* path, std::FILE* stream) {
    if (path == nullptr || stream == nullptr)
        return false;
    // While the stream is open its file cannot be freed, so no other file can take its
    // device and inode numbers.
    struct stat opened;
    struct stat named;
    if (fstat(fileno(stream), &opened) != 0 || !S_ISREG(opened.st_mode))
        return false;
    if (lstat(path, &named) != 0 || !S_ISREG(named.st_mode))
        return false;
    if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return false;
    return unlink(path) == 0;
}
