#include "platform/win32/FileIO.h"

#include "platform/handles/PlatformObject.h"
#include "platform/win32/FileErrors.h"
#include "platform/win32/LastError.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class QxFileObject : public QxPlatformObject {
public:
    explicit QxFileObject(int fd)
        : fd(fd) {}
    ~QxFileObject() override { close(fd); }
    int fd;
};

int descriptorOf(HANDLE file) {
    QxFileObject* object = dynamic_cast<QxFileObject*>(qxLookupObject(file));
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return object->fd;
}

} // namespace

HANDLE CreateFileA(const char* fileName, uint32_t desiredAccess, uint32_t, void*,
                   uint32_t creationDisposition, uint32_t, HANDLE) {
    if (fileName == nullptr || fileName[0] == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Files past 2 GiB, whatever size the build gives off_t.
    int flags = O_CLOEXEC | O_LARGEFILE;
    bool reads = (desiredAccess & GENERIC_READ) != 0;
    bool writes = (desiredAccess & GENERIC_WRITE) != 0;
    flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    switch (creationDisposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    bool existed = false;
    if (creationDisposition == OPEN_ALWAYS || creationDisposition == CREATE_ALWAYS) {
        struct stat info;
        existed = stat(fileName, &info) == 0;
    }
    int fd = open(fileName, flags, 0644);
    if (fd < 0) {
        uint32_t error = qxFileErrorOf(errno);
        if (error == ERROR_FILE_NOT_FOUND && creationDisposition != OPEN_EXISTING &&
            creationDisposition != TRUNCATE_EXISTING)
            error = ERROR_PATH_NOT_FOUND; // only a missing folder stops a creating open
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    QxFileObject* object = new (std::nothrow) QxFileObject(fd);
    if (object == nullptr) {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = qxRegisterObject(object);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

uint32_t SetFilePointer(HANDLE file, int32_t distance, int32_t* distanceHigh, uint32_t moveMethod) {
    int fd = descriptorOf(file);
    if (fd < 0)
        return INVALID_SET_FILE_POINTER;
    int whence = moveMethod == FILE_BEGIN     ? SEEK_SET
                 : moveMethod == FILE_CURRENT ? SEEK_CUR
                 : moveMethod == FILE_END     ? SEEK_END
                                              : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t offset =
        distanceHigh != nullptr
            ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                   static_cast<uint32_t>(distance))
            : static_cast<int64_t>(distance);
    // One lseek from the shared position, so that threads seeking to the end and writing
    // through one handle never write over each other's data.
    off64_t target = lseek64(fd, static_cast<off64_t>(offset), whence);
    if (target < 0) {
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : qxFileErrorOf(errno));
        return INVALID_SET_FILE_POINTER;
    }
    // A position the caller cannot be told is refused (the pointer has moved nonetheless).
    if (distanceHigh == nullptr && target > off64_t{0xFFFFFFFE}) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh != nullptr)
        *distanceHigh = static_cast<int32_t>(static_cast<uint64_t>(target) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<uint32_t>(target);
}

int32_t WriteFile(HANDLE file, const void* data, uint32_t size, uint32_t* written, void*) {
    if (written != nullptr)
        *written = 0;
    int fd = descriptorOf(file);
    if (fd < 0)
        return 0;
    if (data == nullptr && size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* position = static_cast<const char*>(data);
    uint32_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, position + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (written != nullptr)
                *written = done;
            SetLastError(n < 0 ? qxFileErrorOf(errno) : ERROR_WRITE_FAULT);
            return 0;
        }
        done += static_cast<uint32_t>(n);
    }
    if (written != nullptr)
        *written = done;
    return 1;
}

int32_t ReadFile(HANDLE file, void* data, uint32_t size, uint32_t* read, void*) {
    if (read != nullptr)
        *read = 0;
    int fd = descriptorOf(file);
    if (fd < 0)
        return 0;
    ssize_t n;
    do {
        n = ::read(fd, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetLastError(qxFileErrorOf(errno));
        return 0;
    }
    if (read != nullptr)
        *read = static_cast<uint32_t>(n);
    return 1;
}

int32_t FlushFileBuffers(HANDLE file) {
    int fd = descriptorOf(file);
    if (fd < 0)
        return 0;
    if (fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        SetLastError(qxFileErrorOf(errno));
        return 0;
    }
    return 1;
}
