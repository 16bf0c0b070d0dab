// Shared helpers of the cipher tests: hex texts and the published vector files.
#pragma once

#include "tests/quandril/support/VectorFolder.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace cipher_test {

typedef std::vector<uint8_t> Bytes;

inline Bytes hex(const std::string& text) {
    Bytes out;
    int high = -1;
    for (char ch : text) {
        int v;
        if (ch >= '0' && ch <= '9') {
            v = ch - '0';
        } else if (ch >= 'a' && ch <= 'f') {
            v = ch - 'a' + 10;
        } else if (ch >= 'A' && ch <= 'F') {
            v = ch - 'A' + 10;
        } else {
            continue;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(uint8_t(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::string toHex(const uint8_t* data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

inline std::string toHex(const Bytes& data) {
    return toHex(data.data(), data.size());
}

// The full path of a vector file, or empty when it is absent.
inline std::string vectorPath(const std::string& relative) {
    return vectors::path(relative);
}

// One record of a "Name = value" file; section is the last "[...]" line seen before it.
struct VectorRecord {
    std::string section;
    int line = 0;
    std::map<std::string, std::string> fields;
    bool has(const std::string& name) const { return fields.count(name) != 0; }
    std::string get(const std::string& name) const {
        auto it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    }
};

// Reads records separated by blank lines (Botan .vec and NIST .rsp files).
inline std::vector<VectorRecord> readRecords(const std::string& path) {
    std::vector<VectorRecord> records;
    std::ifstream in(path);
    std::string line;
    std::string section;
    VectorRecord current;
    int number = 0;
    auto flush = [&]() {
        if (!current.fields.empty()) {
            records.push_back(current);
        }
        current = VectorRecord();
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            flush();
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        while (!name.empty() && name.back() == ' ') {
            name.pop_back();
        }
        while (!value.empty() && value.front() == ' ') {
            value.erase(value.begin());
        }
        if (current.fields.empty()) {
            current.section = section;
            current.line = number;
        }
        current.fields[name] = value;
    }
    flush();
    return records;
}

// The string fields of every test object of a Wycheproof file (the objects that carry "tcId").
inline std::vector<std::map<std::string, std::string>> wycheproofTests(const std::string& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::map<std::string, std::string>> tests;
    size_t at = text.find("\"tcId\"");
    while (at != std::string::npos) {
        size_t next = text.find("\"tcId\"", at + 6);
        size_t end = next == std::string::npos ? text.size() : next;
        std::map<std::string, std::string> fields;
        size_t colon = text.find(':', at);
        fields["tcId"] = text.substr(colon + 1, text.find(',', colon) - colon - 1);
        size_t q = text.find('"', text.find(',', colon));
        while (q != std::string::npos && q < end) {
            size_t nameEnd = text.find('"', q + 1);
            std::string name = text.substr(q + 1, nameEnd - q - 1);
            size_t c = text.find_first_not_of(" \t\r\n", nameEnd + 1);
            if (c == std::string::npos || text[c] != ':') {
                q = text.find('"', nameEnd + 1);
                continue;
            }
            size_t v = text.find_first_not_of(" \t\r\n", c + 1);
            if (v != std::string::npos && text[v] == '"') {
                size_t valueEnd = text.find('"', v + 1);
                fields[name] = text.substr(v + 1, valueEnd - v - 1);
                q = text.find('"', valueEnd + 1);
            } else if (v != std::string::npos && text[v] == '[') {
                size_t close = text.find(']', v);
                fields[name] = text.substr(v + 1, close - v - 1);
                q = text.find('"', close + 1);
            } else {
                q = text.find('"', v);
            }
        }
        tests.push_back(fields);
        at = next;
    }
    return tests;
}

} // namespace cipher_test
