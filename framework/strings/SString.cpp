#include "framework/strings/SString.h"

#include <cstring>
#include <new>

#include "framework/text/TextConversion.h"

namespace VantrelFramework {

namespace {

// Both string classes share one body: a buffer pointer, its size in characters, and the
// address of the object's own size word that stands for the empty state.
template <typename Ch>
struct Buffer {
    Ch*& data;
    uint32_t& size;
    Ch* empty;

    bool isEmptyState() const { return data == empty; }

    void release() {
        if (!isEmptyState()) {
            delete[] data;
        }
        data = empty;
        size = 0;
    }

    static uint32_t textLength(const Ch* text) {
        if (text == nullptr) {
            return 0;
        }
        uint32_t n = 0;
        while (text[n] != 0) {
            ++n;
        }
        return n;
    }

    bool owns(const Ch* text) const { return !isEmptyState() && text >= data && text < data + size; }

    static Ch* allocate(uint32_t n) { return new (std::nothrow) Ch[n]; }

    bool reallocate(uint32_t n) {
        if (n == size) {
            return size != 0;
        }
        release();
        if (n == 0) {
            return false;
        }
        Ch* fresh = allocate(n);
        if (fresh == nullptr) {
            return false;
        }
        // The contents are the caller's to write; a terminator keeps a stray read in bounds.
        fresh[0] = 0;
        fresh[n - 1] = 0;
        data = fresh;
        size = n;
        return true;
    }

    // Copies count characters and a terminator; the source may lie in the own buffer.
    bool store(const Ch* text, uint32_t count) {
        if (count == UINT32_MAX) {
            release();
            return false;
        }
        const uint32_t n = count + 1;
        if (n == size) {
            std::memmove(data, text, count * sizeof(Ch));
            data[count] = 0;
            return true;
        }
        Ch* fresh = allocate(n);
        if (fresh == nullptr) {
            release();
            return false;
        }
        std::memcpy(fresh, text, count * sizeof(Ch));
        fresh[count] = 0;
        release();
        data = fresh;
        size = n;
        return true;
    }

    bool setText(const Ch* text) {
        const uint32_t len = textLength(text);
        if (len == 0) {
            release();
            return true;
        }
        return store(text, len);
    }

    bool setText(const Ch* text, uint32_t length) {
        if (text == nullptr) {
            return false;
        }
        if (length == 0) {
            release();
            return true;
        }
        return store(text, length);
    }

    bool resize(uint32_t n, Ch fill) {
        if (n == size) {
            return true;
        }
        if (n == 0) {
            release();
            return true;
        }
        Ch* fresh = allocate(n);
        if (fresh == nullptr) {
            return false;
        }
        const bool wasEmpty = isEmptyState();
        const uint32_t keep = n < size ? n : size;
        if (keep != 0) {
            std::memcpy(fresh, data, keep * sizeof(Ch));
        }
        if (n > keep) {
            for (uint32_t i = keep; i < n; ++i) {
                fresh[i] = fill;
            }
            if (wasEmpty) {
                fresh[n - 1] = 0;
            }
        } else {
            fresh[n - 1] = 0;
        }
        release();
        data = fresh;
        size = n;
        return true;
    }

    bool reserve(uint32_t n, Ch fill) {
        if (n <= size) {
            return true;
        }
        Ch* fresh = allocate(n);
        if (fresh == nullptr) {
            return false;
        }
        const bool wasEmpty = isEmptyState();
        if (size != 0) {
            std::memcpy(fresh, data, size * sizeof(Ch));
        }
        for (uint32_t i = size; i < n; ++i) {
            fresh[i] = fill;
        }
        if (wasEmpty) {
            fresh[n - 1] = 0;
        }
        release();
        data = fresh;
        size = n;
        return true;
    }

    Ch* buffer(uint32_t n, Ch fill) { return reserve(n, fill) ? data : nullptr; }
};

uint32_t foldLower(uint32_t c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
uint32_t foldUpper(uint32_t c) {
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

// The runtime's comparisons of the "C" locale: bytes and units compared unsigned, case folded
// to lower case for the case-insensitive forms.
template <typename Ch, typename Unit>
int32_t compareFolded(const Ch* a, const Ch* b, uint32_t n, bool fold) {
    static const Ch none[1] = {0};
    if (a == nullptr) {
        a = none;
    }
    if (b == nullptr) {
        b = none;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t ca = static_cast<Unit>(a[i]);
        uint32_t cb = static_cast<Unit>(b[i]);
        if (fold) {
            ca = foldLower(ca);
            cb = foldLower(cb);
        }
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        if (ca == 0) {
            break;
        }
    }
    return 0;
}

template <typename Ch, typename Unit>
const Ch* findFolded(const Ch* text, const Ch* pattern) {
    if (text == nullptr || text[0] == 0) {
        return nullptr;
    }
    if (pattern == nullptr || pattern[0] == 0) {
        return text;
    }
    const Ch* cur = text;
    while (*cur != 0) {
        const Ch* start = cur;
        const Ch* p = pattern;
        while (*p != 0 && *cur != 0 &&
               foldUpper(static_cast<Unit>(*cur)) == foldUpper(static_cast<Unit>(*p))) {
            ++cur;
            ++p;
        }
        if (*p == 0) {
            return start;
        }
        if (*cur != 0) {
            ++cur;
        }
    }
    return nullptr;
}

} // namespace

// clang-format off
#define QX_NARROW Buffer<char>{m_data, m_size, reinterpret_cast<char*>(&m_size)}
#define QX_WIDE Buffer<char16_t>{m_data, m_size, reinterpret_cast<char16_t*>(&m_size)}
// clang-format on

// ---- SString ----

SString::SString() {
    setEmptyState();
}

SString::SString(const SString& other) {
    setEmptyState();
    setText(other.m_data);
}

SString::SString(const char* text) {
    setEmptyState();
    setText(text);
}

SString::SString(const char* text, uint32_t length) {
    setEmptyState();
    setText(text, length);
}

SString::SString(const char16_t* wideText) {
    setEmptyState();
    if (!wideToMultiByte(*this, wideText)) {
        clear();
    }
}

SString::~SString() {
    clear();
}

void SString::setEmptyState() {
    m_size = 0;
    m_data = reinterpret_cast<char*>(&m_size);
}

SString& SString::operator=(const SString& other) {
    return assign(other);
}

SString& SString::assign(const SString& other) {
    setText(other.m_data);
    return *this;
}

SString& SString::assign(const char* text) {
    setText(text);
    return *this;
}

bool SString::setText(const char* text) {
    return QX_NARROW.setText(text);
}

bool SString::setText(const char* text, uint32_t length) {
    return QX_NARROW.setText(text, length);
}

bool SString::assignTo(SString& target, const char* text) {
    return target.setText(text);
}

bool SString::assignWideTo(SString& target, const char16_t* wideText) {
    if (!wideToMultiByte(target, wideText)) {
        target.clear();
        return false;
    }
    return true;
}

bool SString::assignWideTo(SString& target, const char16_t* wideText, uint32_t length) {
    if (!wideToMultiByte(target, wideText, length)) {
        target.clear();
        return false;
    }
    return true;
}

uint32_t SString::length() const {
    return rawLength(m_data);
}

uint32_t SString::rawLength(const char* text) {
    return text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text));
}

bool SString::isEmpty() const {
    return isEmptyState() || m_data == nullptr || m_data[0] == 0;
}

int32_t SString::find(char character, uint32_t position, uint32_t /*count*/) const {
    // A position at size already lies past the buffer.
    if (position >= m_size) {
        return -1;
    }
    for (uint32_t i = position; i < m_size; ++i) {
        if (m_data[i] == character) {
            return static_cast<int32_t>(i);
        }
        if (m_data[i] == 0) {
            break;
        }
    }
    return -1;
}

bool SString::reallocate(uint32_t n) {
    return QX_NARROW.reallocate(n);
}

bool SString::resize(uint32_t n, char fill) {
    return QX_NARROW.resize(n, fill);
}

bool SString::reserve(uint32_t n, char fill) {
    return QX_NARROW.reserve(n, fill);
}

char* SString::buffer(uint32_t n, char fill) {
    return QX_NARROW.buffer(n, fill);
}

void SString::clear() {
    QX_NARROW.release();
}

SString& SString::append(const char* text) {
    const uint32_t a = rawLength(text);
    if (a == 0) {
        return *this;
    }
    const uint32_t l = length();
    if (a > UINT32_MAX - 1 - l) {
        return *this;
    }
    const uint32_t need = l + a + 1;
    if (need <= m_size) {
        std::memmove(m_data + l, text, a);
        m_data[l + a] = 0;
        return *this;
    }
    // The text may lie in the buffer that reserve releases: build the result in a fresh one.
    char* fresh = new (std::nothrow) char[need];
    if (fresh == nullptr) {
        return *this;
    }
    std::memcpy(fresh, m_data, l);
    std::memcpy(fresh + l, text, a);
    fresh[l + a] = 0;
    clear();
    m_data = fresh;
    m_size = need;
    return *this;
}

SString& SString::append(const SString& other) {
    return append(other.m_data);
}

int32_t SString::compare(uint32_t position, const char* text, int caseFlag) const {
    // A position at size already lies past the buffer.
    const bool thisEmpty = position >= m_size || isEmpty();
    const bool textEmpty = text == nullptr || text[0] == 0;
    if (thisEmpty && textEmpty) {
        return 0;
    }
    if (thisEmpty) {
        return -1;
    }
    if (textEmpty) {
        return 1;
    }
    return compareText(m_data + position, text, caseFlag);
}

int32_t SString::compare(uint32_t position, const SString& other, int caseFlag) const {
    return compare(position, other.m_data, caseFlag);
}

bool SString::equals(const char* text) const {
    return compare(0, text, 0) == 0;
}

bool SString::differsFrom(const char* text) const {
    return compare(0, text, 0) != 0;
}

bool SString::differs(const SString& other) const {
    return compare(0, other, 0) != 0;
}

bool SString::operator<(const SString& other) const {
    return compare(0, other, 0) == -1;
}

// ---- SWideString ----

SWideString::SWideString() {
    setEmptyState();
}

SWideString::SWideString(const SWideString& other) {
    setEmptyState();
    setText(other.m_data);
}

SWideString::SWideString(const char16_t* wideText) {
    setEmptyState();
    setText(wideText);
}

SWideString::~SWideString() {
    clear();
}

void SWideString::setEmptyState() {
    m_size = 0;
    m_data = reinterpret_cast<char16_t*>(&m_size);
}

SWideString& SWideString::operator=(const SWideString& other) {
    setText(other.m_data);
    return *this;
}

bool SWideString::setText(const char16_t* wideText) {
    return QX_WIDE.setText(wideText);
}

bool SWideString::setText(const char16_t* wideText, uint32_t length) {
    return QX_WIDE.setText(wideText, length);
}

uint32_t SWideString::length() const {
    return rawLength(m_data);
}

uint32_t SWideString::rawLength(const char16_t* wideText) {
    return Buffer<char16_t>::textLength(wideText);
}

bool SWideString::isEmpty() const {
    return isEmptyState() || m_data == nullptr || m_data[0] == 0;
}

bool SWideString::reallocate(uint32_t n) {
    return QX_WIDE.reallocate(n);
}

bool SWideString::resize(uint32_t n, char16_t fill) {
    return QX_WIDE.resize(n, fill);
}

bool SWideString::reserve(uint32_t n, char16_t fill) {
    return QX_WIDE.reserve(n, fill);
}

char16_t* SWideString::buffer(uint32_t n, char16_t fill) {
    return QX_WIDE.buffer(n, fill);
}

void SWideString::clear() {
    QX_WIDE.release();
}

#undef QX_NARROW
#undef QX_WIDE

// ---- free functions ----

int32_t normalizeCompareResult(int32_t r) {
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int32_t compareText(const char* a, const char* b, int caseFlag) {
    if (caseFlag == 1) {
        return compareTextNoCase(a, b);
    }
    return normalizeCompareResult(compareFolded<char, unsigned char>(a, b, UINT32_MAX, false));
}

int32_t compareTextNoCase(const char* a, const char* b) {
    return normalizeCompareResult(compareFolded<char, unsigned char>(a, b, UINT32_MAX, true));
}

int32_t compareTextNoCaseN(const char* a, const char* b, uint32_t n) {
    return normalizeCompareResult(compareFolded<char, unsigned char>(a, b, n, true));
}

int32_t compareWideTextNoCase(const char16_t* a, const char16_t* b) {
    return normalizeCompareResult(compareFolded<char16_t, char16_t>(a, b, UINT32_MAX, true));
}

int32_t compareWideTextNoCaseN(const char16_t* a, const char16_t* b, uint32_t n) {
    return normalizeCompareResult(compareFolded<char16_t, char16_t>(a, b, n, true));
}

const char* findTextNoCase(const char* text, const char* pattern) {
    return findFolded<char, unsigned char>(text, pattern);
}

const char16_t* findWideTextNoCase(const char16_t* text, const char16_t* pattern) {
    return findFolded<char16_t, char16_t>(text, pattern);
}

} // namespace VantrelFramework
