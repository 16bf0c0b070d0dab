#pragma once

#include <cstdint>
#include <cstdio>

#include "framework/strings/SString.h"

namespace Qorix {

// The page file: opened for writing in binary (replacing a file of that name) without waiting
// for a reader, each block pushed to the system as it is written, so a full disk shows at the
// block that hit it.
class ImageFile {
public:
    ImageFile() = default;
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // False with the Windows error code of the failure.
    bool open(const VantrelFramework::SWideString& path, uint32_t& error);
    bool write(const uint8_t* data, uint32_t size);
    // False when the last bytes could not be stored.
    bool close();
    // Closes the file of a failed page and removes it when path still names the regular file
    // that it wrote; whatever else path names stays.
    void discard(const VantrelFramework::SWideString& path);

private:
    std::FILE* m_file = nullptr;
};

// The system's text for a Windows error code (at most 500 characters), empty when none.
VantrelFramework::SWideString systemErrorText(uint32_t error);

} // namespace Qorix
