#pragma once

#include <cstdint>

namespace VantrelFramework {

// Narrow framework string. The empty state owns no buffer: data points at the object's own
// size word, whose first (zero) byte reads as the terminator. Never copy it bytewise.
class SString {
public:
    SString();
    SString(const SString& other);
    SString(const char* text);
    SString(const char* text, uint32_t length);
    explicit SString(const char16_t* wideText);
    ~SString();

    SString& operator=(const SString& other);
    SString& assign(const SString& other);
    SString& assign(const char* text);
    bool setText(const char* text);
    bool setText(const char* text, uint32_t length);

    // The formatter's and the USB layer's setters of a target string.
    static bool assignTo(SString& target, const char* text);
    // Clears the target when the text does not convert.
    static bool assignWideTo(SString& target, const char16_t* wideText);
    static bool assignWideTo(SString& target, const char16_t* wideText, uint32_t length);

    const char* cString() const { return m_data; }
    char* at(uint32_t index) { return m_data + index; }
    const char* at(uint32_t index) const { return m_data + index; }
    uint32_t length() const;
    uint32_t size() const { return m_size; }
    static uint32_t rawLength(const char* text);
    bool isEmpty() const;
    // Index counted from the start of the text, or -1. The count is accepted and not read.
    int32_t find(char character, uint32_t position = 0, uint32_t count = 0) const;

    bool reallocate(uint32_t n);
    bool resize(uint32_t n, char fill = 0);
    bool reserve(uint32_t n, char fill = 0);
    // Null when the room could not be had.
    char* buffer(uint32_t n, char fill = 0);
    void clear();

    SString& append(const char* text);
    SString& append(const SString& other);

    // caseFlag 1: case-insensitive; any other value: case-sensitive. Result -1, 0 or 1.
    int32_t compare(uint32_t position, const char* text, int caseFlag) const;
    int32_t compare(uint32_t position, const SString& other, int caseFlag) const;
    bool equals(const char* text) const;
    bool differsFrom(const char* text) const;
    bool differs(const SString& other) const;
    bool operator<(const SString& other) const;

private:
    bool isEmptyState() const { return m_data == reinterpret_cast<const char*>(&m_size); }
    void setEmptyState();

    char* m_data;
    uint32_t m_size;
};

// The same class over 16-bit wide characters (UTF-16).
class SWideString {
public:
    SWideString();
    SWideString(const SWideString& other);
    SWideString(const char16_t* wideText);
    ~SWideString();

    SWideString& operator=(const SWideString& other);
    bool setText(const char16_t* wideText);
    bool setText(const char16_t* wideText, uint32_t length);

    const char16_t* cString() const { return m_data; }
    char16_t* at(uint32_t index) { return m_data + index; }
    const char16_t* at(uint32_t index) const { return m_data + index; }
    uint32_t length() const;
    uint32_t size() const { return m_size; }
    static uint32_t rawLength(const char16_t* wideText);
    bool isEmpty() const;

    bool reallocate(uint32_t n);
    bool resize(uint32_t n, char16_t fill = 0);
    bool reserve(uint32_t n, char16_t fill = 0);
    // Null when the room could not be had.
    char16_t* buffer(uint32_t n, char16_t fill = 0);
    void clear();

private:
    bool isEmptyState() const { return m_data == reinterpret_cast<const char16_t*>(&m_size); }
    void setEmptyState();

    char16_t* m_data;
    uint32_t m_size;
};

int32_t normalizeCompareResult(int32_t r);
// Null texts read as "".
int32_t compareText(const char* a, const char* b, int caseFlag);
int32_t compareTextNoCase(const char* a, const char* b);
int32_t compareTextNoCaseN(const char* a, const char* b, uint32_t n);
int32_t compareWideTextNoCase(const char16_t* a, const char16_t* b);
int32_t compareWideTextNoCaseN(const char16_t* a, const char16_t* b, uint32_t n);
const char* findTextNoCase(const char* text, const char* pattern);
const char16_t* findWideTextNoCase(const char16_t* text, const char16_t* pattern);

} // namespace VantrelFramework
