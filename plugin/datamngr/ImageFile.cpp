#include "plugin/datamngr/ImageFile.h"

#include "platform/win32/ErrorCodes.h"
#include "platform/win32/SystemMessages.h"
#include "plugin/datamngr/CVFDataMngr.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace Qorix {

namespace {

uint32_t windowsErrorOf(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    default:
        return ERROR_WRITE_FAULT;
    }
}

std::string nativePath(const VantrelFramework::SWideString& path) {
    return wideTextToUtf8(path.cString());
}

} // namespace

ImageFile::~ImageFile() {
    close();
}

bool ImageFile::open(const VantrelFramework::SWideString& path, uint32_t& error) {
    close();
    std::string native = nativePath(path);
    if (native.empty()) {
        error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    m_file = std::fopen(native.c_str(), "wb");
    if (!m_file) {
        error = windowsErrorOf(errno);
        return false;
    }
    return true;
}

bool ImageFile::write(const uint8_t* data, uint32_t size) {
    if (!m_file)
        return false;
    if (std::fwrite(data, 1, size, m_file) != size)
        return false;
    return std::fflush(m_file) == 0;
}

bool ImageFile::close() {
    if (!m_file)
        return true;
    int result = std::fclose(m_file);
    m_file = nullptr;
    return result == 0;
}

bool removeImageFile(const VantrelFramework::SWideString& path) {
    std::string native = nativePath(path);
    return !native.empty() && std::remove(native.c_str()) == 0;
}

VantrelFramework::SWideString systemErrorText(uint32_t error) {
    char text[501];
    std::memset(text, 0, sizeof text);
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       LANG_USER_DEFAULT, text, sizeof text - 1, nullptr) == 0)
        return VantrelFramework::SWideString();
    return utf8PathToWide(text);
}

} // namespace Qorix
