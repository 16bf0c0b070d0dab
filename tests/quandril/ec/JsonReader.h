// A small JSON reader for the vector files (objects, arrays, strings, numbers, literals).
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    const JsonValue& operator[](const std::string& key) const {
        static const JsonValue missing;
        auto it = members.find(key);
        return it == members.end() ? missing : it->second;
    }
};

class JsonReader {
public:
    explicit JsonReader(const std::string& text)
        : s_(text)
        , i_(0) {}

    // False when the text is not well-formed.
    bool parse(JsonValue& out) {
        if (!value(out))
            return false;
        space();
        return i_ == s_.size();
    }

private:
    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
            ++i_;
    }

    bool literal(const char* word) {
        const std::string w(word);
        if (s_.compare(i_, w.size(), w) != 0)
            return false;
        i_ += w.size();
        return true;
    }

    bool string(std::string& out) {
        if (i_ >= s_.size() || s_[i_] != '"')
            return false;
        ++i_;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c == '\\') {
                if (i_ >= s_.size())
                    return false;
                const char e = s_[i_++];
                switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    if (i_ + 4 > s_.size())
                        return false;
                    const unsigned long cp = std::strtoul(s_.substr(i_, 4).c_str(), nullptr, 16);
                    i_ += 4;
                    if (cp < 0x80) {
                        out += char(cp);
                    } else if (cp < 0x800) {
                        out += char(0xC0 | (cp >> 6));
                        out += char(0x80 | (cp & 0x3F));
                    } else {
                        out += char(0xE0 | (cp >> 12));
                        out += char(0x80 | ((cp >> 6) & 0x3F));
                        out += char(0x80 | (cp & 0x3F));
                    }
                    break;
                }
                default:
                    out += e;
                }
            } else {
                out += c;
            }
        }
        if (i_ >= s_.size())
            return false;
        ++i_;
        return true;
    }

    bool value(JsonValue& out) {
        space();
        if (i_ >= s_.size())
            return false;
        const char c = s_[i_];
        if (c == '{') {
            out.kind = JsonValue::Object;
            ++i_;
            space();
            if (i_ < s_.size() && s_[i_] == '}')
                return ++i_, true;
            while (true) {
                space();
                std::string key;
                if (!string(key))
                    return false;
                space();
                if (i_ >= s_.size() || s_[i_] != ':')
                    return false;
                ++i_;
                if (!value(out.members[key]))
                    return false;
                space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (i_ < s_.size() && s_[i_] == '}')
                    return ++i_, true;
                return false;
            }
        }
        if (c == '[') {
            out.kind = JsonValue::Array;
            ++i_;
            space();
            if (i_ < s_.size() && s_[i_] == ']')
                return ++i_, true;
            while (true) {
                out.items.emplace_back();
                if (!value(out.items.back()))
                    return false;
                space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (i_ < s_.size() && s_[i_] == ']')
                    return ++i_, true;
                return false;
            }
        }
        if (c == '"') {
            out.kind = JsonValue::String;
            return string(out.text);
        }
        if (literal("true")) {
            out.kind = JsonValue::Bool;
            out.boolean = true;
            return true;
        }
        if (literal("false")) {
            out.kind = JsonValue::Bool;
            return true;
        }
        if (literal("null"))
            return true;
        char* end = nullptr;
        out.number = std::strtod(s_.c_str() + i_, &end);
        if (end == s_.c_str() + i_)
            return false;
        out.kind = JsonValue::Number;
        i_ = size_t(end - s_.c_str());
        return true;
    }

    std::string s_;
    size_t i_;
};
