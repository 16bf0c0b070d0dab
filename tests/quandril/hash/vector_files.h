// Readers for the published vector files (found through tests/quandril/support/VectorFolder.h):
// NIST response files ("Name = value" records) and Wycheproof JSON (read line by line, as the
// files are laid out).
#pragma once

#include "tests/quandril/support/VectorFolder.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vectors {

// Takes two hex digits per byte and skips every other character, so spaces or line ends between
// digits do no harm. A last odd digit is dropped: "abc" gives the one byte 0xab, and an empty
// string gives no bytes.
inline std::vector<uint8_t> unhex(const std::string& text) {
    std::vector<uint8_t> out;
    int nibbles = 0, acc = 0;
    for (char ch : text) {
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else
            continue;
        // The first digit of a pair becomes the high half: for "4a", acc is 4, then 4 << 4 | 10 =
        // 0x4a.
        acc = acc << 4 | v;
        if (++nibbles == 2) {
            out.push_back(uint8_t(acc));
            nibbles = acc = 0;
        }
    }
    return out;
}

// The digits come out in lower case, so a result is compared as a string with an expected tag, and
// case counts.
inline std::string hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
inline std::string hex(const std::vector<uint8_t>& v) {
    return hex(v.data(), v.size());
}

inline std::string trim(const std::string& s) {
    // '\r' is among the blanks, so files with CRLF line ends read the same. A string of blanks
    // only finds no first character and gives "".
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// One record per blank-line-separated block of "Name = value" lines; "[Name=value]" section
// headers are copied into every following record under "[Name]".
inline std::vector<std::map<std::string, std::string>> readRecords(const std::string& file) {
    std::vector<std::map<std::string, std::string>> records;
    std::map<std::string, std::string> section, current;
    std::ifstream in(file);
    std::string line;
    auto flush = [&] {
        // Several blank lines in a row, or one at the start, make no empty records.
        if (!current.empty()) {
            // insert leaves a name that is already there alone, so a record's own value wins over
            // the section's.
            for (auto& kv : section)
                current.insert(kv);
            records.push_back(current);
            current.clear();
        }
    };
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#')
            continue;
        if (line[0] == '[') {
            // The open record must be stored before the section changes, or it would get the
            // values of the next section.
            flush();
            // For "[L=20]" eq is 2, so the name is "L" and the value the 6 - 2 - 2 = 2 characters
            // "20". A header without '=' only ends the record.
            size_t eq = line.find('=');
            if (eq != std::string::npos)
                section["[" + trim(line.substr(1, eq - 1)) + "]"] =
                    trim(line.substr(eq + 1, line.size() - eq - 2));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        current[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    // The last record may end with the file and no blank line.
    flush();
    return records;
}

struct WycheproofCase {
    int tcId = 0;
    int keySize = 0;                           // bits, from the group
    int tagSize = 0;                           // bits, from the group
    std::map<std::string, std::string> fields; // "key", "msg", "tag", "result", ...
};

// The string and number fields of every test of a Wycheproof file, with the group's key and tag sizes.
inline std::vector<WycheproofCase> readWycheproof(const std::string& file) {
    std::vector<WycheproofCase> cases;
    std::ifstream in(file);
    std::string line;
    // These hold the latest group values and are copied when a test begins, so a group's sizes
    // must stand before its tests.
    int keySize = 0, tagSize = 0;
    WycheproofCase current;
    bool inTest = false;
    // Turns the line "tagSize" : 128, into 128: cut after the first colon, then the comma goes,
    // then the quotes of a string.
    auto value = [](const std::string& l) {
        size_t colon = l.find(':');
        std::string v = trim(l.substr(colon + 1));
        if (!v.empty() && v.back() == ',')
            v.pop_back();
        if (v.size() >= 2 && v.front() == '"')
            v = v.substr(1, v.size() - 2);
        return v;
    };
    auto key = [](const std::string& l) {
        size_t q1 = l.find('"'), q2 = l.find('"', q1 + 1);
        return l.substr(q1 + 1, q2 - q1 - 1);
    };
    while (std::getline(in, line)) {
        std::string t = trim(line);
        if (t.rfind("\"keySize\"", 0) == 0)
            keySize = std::atoi(value(t).c_str());
        else if (t.rfind("\"tagSize\"", 0) == 0)
            tagSize = std::atoi(value(t).c_str());
        else if (t.rfind("\"tcId\"", 0) == 0) {
            // A fresh case, so no field of the previous test is carried over.
            current = WycheproofCase{};
            current.tcId = std::atoi(value(t).c_str());
            current.keySize = keySize;
            current.tagSize = tagSize;
            inTest = true;
        } else if (inTest && t.rfind("\"result\"", 0) == 0) {
            // The result line closes a test; fields that come after it are not collected.
            current.fields["result"] = value(t);
            cases.push_back(current);
            inTest = false;
        } else if (inTest && !t.empty() && t[0] == '"' && t.find(':') != std::string::npos) {
            current.fields[key(t)] = value(t);
        }
    }
    return cases;
}

} // namespace vectors
