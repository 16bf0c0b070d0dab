#include "platform/registry/Registry.h"

#include "platform/handles/PlatformObject.h"
#include "platform/win32/ModulePath.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct RegistryValue {
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
};

using ValueMap = std::map<std::string, RegistryValue>;

// Key paths and value names are kept in lower case, keys as "<root number>\path".
struct RegistryImage {
    std::map<std::string, ValueMap> keys;
};

class RegistryKey : public QxPlatformObject {
public:
    std::string path;
    ValueMap values;
};

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

uint32_t predefinedRoot(HKEY key) {
    uintptr_t v = reinterpret_cast<uintptr_t>(key);
    if (v >= 0x80000000u && v <= 0x80000007u)
        return static_cast<uint32_t>(v);
    return 0;
}

bool rootByName(const std::string& name, uint32_t& root) {
    static const struct {
        const char* name;
        uint32_t root;
    } roots[] = {
        {"hkey_classes_root", 0x80000000u},   {"hkcr", 0x80000000u},
        {"hkey_current_user", 0x80000001u},   {"hkcu", 0x80000001u},
        {"hkey_local_machine", 0x80000002u},  {"hklm", 0x80000002u},
        {"hkey_users", 0x80000003u},          {"hku", 0x80000003u},
        {"hkey_current_config", 0x80000005u}, {"hkcc", 0x80000005u},
    };
    std::string l = lower(name);
    for (const auto& r : roots)
        if (l == r.name) {
            root = r.root;
            return true;
        }
    return false;
}

std::string rootPath(uint32_t root) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", root);
    return text;
}

// Removes empty parts and outer separators: "a\\b\" -> "a\b".
std::string normalisePath(const std::string& path) {
    std::string out;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '\\')) {
        if (part.empty())
            continue;
        if (!out.empty())
            out += '\\';
        out += part;
    }
    return lower(out);
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Registry editors write UTF-16LE with a byte-order mark; everything else is taken as UTF-8.
std::string decodeFileText(const std::string& raw) {
    if (raw.size() >= 2 && static_cast<uint8_t>(raw[0]) == 0xFF && static_cast<uint8_t>(raw[1]) == 0xFE) {
        std::string out;
        for (size_t i = 2; i + 1 < raw.size(); i += 2) {
            uint32_t unit = static_cast<uint8_t>(raw[i]) | (static_cast<uint8_t>(raw[i + 1]) << 8);
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < raw.size()) {
                uint32_t low = static_cast<uint8_t>(raw[i + 2]) | (static_cast<uint8_t>(raw[i + 3]) << 8);
                if (low >= 0xDC00 && low < 0xE000) {
                    appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            appendUtf8(out, unit);
        }
        return out;
    }
    if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return raw.substr(3);
    return raw;
}

// A quoted text starting at text[pos] == '"'; pos ends after the closing quote.
bool parseQuoted(const std::string& text, size_t& pos, std::string& out) {
    ++pos;
    out.clear();
    while (pos < text.size()) {
        char c = text[pos++];
        if (c == '"')
            return true;
        if (c == '\\') {
            if (pos >= text.size())
                return false;
            out += text[pos++];
        } else {
            out += c;
        }
    }
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool parseHexNumber(const std::string& text, size_t maxDigits, uint32_t& value) {
    if (text.empty() || text.size() > maxDigits)
        return false;
    value = 0;
    for (char c : text) {
        int d = hexDigit(c);
        if (d < 0)
            return false;
        value = value * 16 + static_cast<uint32_t>(d);
    }
    return true;
}

bool parseHexBytes(const std::string& text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::string list = trim(text);
    if (list.empty())
        return true;
    std::string item;
    std::istringstream in(list);
    while (std::getline(in, item, ',')) {
        uint32_t value = 0;
        if (!parseHexNumber(trim(item), 2, value))
            return false;
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return list.back() != ',';
}

// The value part after '=': false with a reason when it is not one of the known forms.
bool parseData(const std::string& text, RegistryValue& value, bool& remove, std::string& reason) {
    remove = false;
    if (text == "-") {
        remove = true;
        return true;
    }
    if (!text.empty() && text[0] == '"') {
        size_t pos = 0;
        std::string s;
        if (!parseQuoted(text, pos, s) || !trim(text.substr(pos)).empty()) {
            reason = "unterminated or trailing text after a string value";
            return false;
        }
        value.type = REG_SZ;
        value.data.assign(s.begin(), s.end());
        value.data.push_back(0);
        return true;
    }
    std::string l = lower(text);
    if (l.compare(0, 6, "dword:") == 0) {
        uint32_t number = 0;
        if (!parseHexNumber(trim(text.substr(6)), 8, number)) {
            reason = "a dword needs 1 to 8 hexadecimal digits";
            return false;
        }
        value.type = REG_DWORD;
        value.data = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                      static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
        return true;
    }
    size_t colon = std::string::npos;
    if (l.compare(0, 4, "hex:") == 0) {
        value.type = REG_BINARY;
        colon = 3;
    } else if (l.compare(0, 4, "hex(") == 0) {
        size_t close = l.find("):");
        uint32_t type = 0;
        if (close == std::string::npos || !parseHexNumber(l.substr(4, close - 4), 8, type)) {
            reason = "bad hex(type): prefix";
            return false;
        }
        value.type = type;
        colon = close + 1;
    } else {
        reason = "unknown value form (expected \"text\", dword:, hex: or -)";
        return false;
    }
    if (!parseHexBytes(text.substr(colon + 1), value.data)) {
        reason = "hex bytes must be two-digit numbers separated by commas";
        return false;
    }
    return true;
}

bool parseRegistry(const std::string& raw, RegistryImage& image, int& errorLine, std::string& reason) {
    std::string text = decodeFileText(raw);
    std::vector<std::string> lines;
    {
        std::string line;
        std::istringstream in(text);
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
    }
    std::string current;
    bool inKey = false;
    bool first = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        errorLine = static_cast<int>(i + 1);
        std::string line = trim(lines[i]);
        // A hex list may go on over several lines, each but the last ending in '\'.
        while (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos &&
               i + 1 < lines.size()) {
            line.pop_back();
            line += trim(lines[++i]);
        }
        if (line.empty() || line[0] == ';')
            continue;
        if (first) {
            first = false;
            if (line == "Windows Registry Editor Version 5.00" || line == "REGEDIT4")
                continue;
        }
        if (line[0] == '[') {
            if (line.back() != ']') {
                reason = "a key line must end in ']'";
                return false;
            }
            std::string name = line.substr(1, line.size() - 2);
            bool removeKey = !name.empty() && name[0] == '-';
            if (removeKey)
                name.erase(0, 1);
            std::string normal = normalisePath(name);
            size_t sep = normal.find('\\');
            uint32_t root = 0;
            if (!rootByName(normal.substr(0, sep), root)) {
                reason = "unknown root key in [" + name + "]";
                return false;
            }
            std::string path = rootPath(root) + (sep == std::string::npos ? "" : normal.substr(sep));
            if (removeKey) {
                for (auto it = image.keys.begin(); it != image.keys.end();) {
                    if (it->first == path || it->first.compare(0, path.size() + 1, path + "\\") == 0)
                        it = image.keys.erase(it);
                    else
                        ++it;
                }
                inKey = false;
                continue;
            }
            current = path;
            image.keys[current];
            inKey = true;
            continue;
        }
        std::string name;
        size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else if (line[0] == '"') {
            if (!parseQuoted(line, pos, name)) {
                reason = "unterminated value name";
                return false;
            }
        } else {
            reason = "expected [key], \"name\"=value or @=value";
            return false;
        }
        while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos])))
            ++pos;
        if (pos >= line.size() || line[pos] != '=') {
            reason = "expected '=' after the value name";
            return false;
        }
        RegistryValue value;
        bool remove = false;
        if (!parseData(trim(line.substr(pos + 1)), value, remove, reason))
            return false;
        if (!inKey) {
            reason = "value outside of a key";
            return false;
        }
        if (remove)
            image.keys[current].erase(lower(name));
        else
            image.keys[current][lower(name)] = value;
    }
    return true;
}

std::string registryFilePath() {
    if (const char* path = std::getenv(kRegistryFileVariable))
        if (*path)
            return path;
    char exe[4096];
    uint32_t n = GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string dir;
    if (n > 0 && n < sizeof exe) {
        dir.assign(exe, n);
        size_t slash = dir.rfind('/');
        dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
    }
    return dir + kRegistryDefaultFileName;
}

// The file as it is now; a malformed one is reported once per path and content.
RegistryImage loadRegistry() {
    RegistryImage image;
    std::string path = registryFilePath();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return image;
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int line = 0;
    std::string reason;
    if (parseRegistry(raw, image, line, reason))
        return image;
    static std::mutex reportLock;
    static size_t lastReported = 0;
    size_t signature = std::hash<std::string>()(path + '\n' + raw);
    {
        std::lock_guard<std::mutex> guard(reportLock);
        if (signature != lastReported) {
            lastReported = signature;
            std::fprintf(stderr, "registry file %s, line %d: %s; the file is ignored\n", path.c_str(), line,
                         reason.c_str());
            std::fflush(stderr);
        }
    }
    return RegistryImage();
}

bool keyExists(const RegistryImage& image, const std::string& path) {
    if (image.keys.count(path))
        return true;
    auto it = image.keys.lower_bound(path + "\\");
    return it != image.keys.end() && it->first.compare(0, path.size() + 1, path + "\\") == 0;
}

void copyKeyPath(QxPlatformObject* object, void* context) {
    if (auto* key = dynamic_cast<RegistryKey*>(object))
        *static_cast<std::string*>(context) = key->path;
}

struct ValueQuery {
    std::string name;
    bool isKey = false;
    bool found = false;
    RegistryValue value;
};

void findValue(QxPlatformObject* object, void* context) {
    auto* query = static_cast<ValueQuery*>(context);
    auto* key = dynamic_cast<RegistryKey*>(object);
    if (!key)
        return;
    query->isKey = true;
    auto it = key->values.find(query->name);
    if (it != key->values.end()) {
        query->found = true;
        query->value = it->second;
    }
}

} // namespace

LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, uint32_t, uint32_t, HKEY* result) {
    if (!result)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    std::string parent;
    if (uint32_t root = predefinedRoot(key)) {
        parent = rootPath(root);
    } else if (!qxVisitObject(key, copyKeyPath, &parent) || parent.empty()) {
        return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    }
    std::string relative = normalisePath(subKey ? subKey : "");
    std::string path = relative.empty() ? parent : parent + "\\" + relative;
    try {
        RegistryImage image = loadRegistry();
        bool isRoot = path.find('\\') == std::string::npos;
        if (!isRoot && !keyExists(image, path))
            return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
        auto* opened = new RegistryKey;
        opened->path = path;
        auto it = image.keys.find(path);
        if (it != image.keys.end())
            opened->values = it->second;
        *result = static_cast<HKEY>(qxRegisterObject(opened));
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    } catch (const std::exception&) {
        return static_cast<LSTATUS>(ERROR_NOT_ENOUGH_MEMORY);
    }
}

LSTATUS RegQueryValueExA(HKEY key, const char* valueName, uint32_t*, uint32_t* type, uint8_t* data,
                         uint32_t* dataSize) {
    if (data && !dataSize)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    ValueQuery query;
    try {
        query.name = lower(valueName ? valueName : "");
        if (predefinedRoot(key)) {
            HKEY opened = nullptr;
            LSTATUS status = RegOpenKeyExA(key, nullptr, 0, KEY_QUERY_VALUE, &opened);
            if (status != static_cast<LSTATUS>(ERROR_SUCCESS))
                return status;
            qxVisitObject(opened, findValue, &query);
            RegCloseKey(opened);
        } else if (!qxVisitObject(key, findValue, &query) || !query.isKey) {
            return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
        }
    } catch (const std::exception&) {
        return static_cast<LSTATUS>(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (!query.found)
        return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    uint32_t size = static_cast<uint32_t>(query.value.data.size());
    if (type)
        *type = query.value.type;
    if (!data) {
        if (dataSize)
            *dataSize = size;
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    }
    if (*dataSize < size) {
        *dataSize = size;
        return static_cast<LSTATUS>(ERROR_MORE_DATA);
    }
    if (size)
        std::memcpy(data, query.value.data.data(), size);
    *dataSize = size;
    return static_cast<LSTATUS>(ERROR_SUCCESS);
}
