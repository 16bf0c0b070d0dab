#include "plugin/datamngr/ImageFile.h"

#include "platform/win32/ErrorCodes.h"
#include "platform/win32/OutputFile.h"
#include "platform/win32/SystemMessages.h"
#include "plugin/datamngr/TextPaths.h"

#include <cstring>
#include <string>

namespace Qorix {

namespace {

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
    m_file = qxOpenOutputFile(native.c_str(), error);
    return m_file != nullptr;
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

void ImageFile::discard(const VantrelFramework::SWideString& path) {
    // Checked while the file is still open: only then does the name prove it is the same file.
    std::string native = nativePath(path);
    if (m_file && !native.empty())
        qxRemoveOutputFile(native.c_str(), m_file);
    close();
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
