// A reader for the JSON the Python models print (numbers, strings without
// escapes, arrays, objects): enough to compare their readings with the host's.
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace modeljson {

// Json holds one parsed value, with only the member that matches kind filled in. JsonReader builds
// the tree by recursive descent: Value looks at one character to pick the kind and calls itself
// for array items and object fields, all sharing the position at_, which only moves forward. Hex
// and FromHex turn bytes into the models' text form and back.
struct Json {
    enum Kind { kNull, kNumber, kString, kArray, kObject } kind = kNull;
    long number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    // A missing key gives a shared null value instead of adding a field, so lookups can be chained
    // and an absent number reads as 0.
    const Json& operator[](const std::string& key) const {
        static const Json missing;
        auto it = fields.find(key);
        return it == fields.end() ? missing : it->second;
    }
};

class JsonReader {
public:
    explicit JsonReader(const std::string& s) : s_(s) {}

    // Succeeds only when one value fills the whole text: "7 " passes, "7 8" fails. A failed read
    // can leave out partly filled.
    bool Read(Json* out) {
        if (!Value(out)) return false;
        Space();
        return at_ == s_.size();
    }

private:
    void Space() {
        while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
    }
    bool Eat(char c) {
        Space();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool String(std::string* out) {
        if (!Eat('"')) return false;
        while (at_ < s_.size() && s_[at_] != '"') {
            if (s_[at_] == '\\') return false;  // the model prints no escapes
            out->push_back(s_[at_++]);
        }
        return Eat('"');
    }
    // Appends to out, so the caller passes a fresh Json. The words true, false and null are
    // refused.
    bool Value(Json* out) {
        Space();
        if (at_ >= s_.size()) return false;
        const char c = s_[at_];
        if (c == '"') {
            out->kind = Json::kString;
            return String(&out->text);
        }
        if (c == '[') {
            ++at_;
            out->kind = Json::kArray;
            if (Eat(']')) return true;
            do {
                out->items.emplace_back();
                if (!Value(&out->items.back())) return false;
            } while (Eat(','));
            return Eat(']');
        }
        if (c == '{') {
            ++at_;
            out->kind = Json::kObject;
            if (Eat('}')) return true;
            do {
                std::string key;
                if (!String(&key) || !Eat(':')) return false;
                if (!Value(&out->fields[key])) return false;
            } while (Eat(','));
            return Eat('}');
        }
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            size_t used = 0;
            out->kind = Json::kNumber;
            // Takes whole numbers: of 1.5 it uses the 1 and leaves the point, which then fails the
            // read.
            out->number = std::stol(s_.substr(at_), &used);
            at_ += used;
            return true;
        }
        return false;
    }

    // Borrowed, so the text must outlive the reader.
    const std::string& s_;
    size_t at_ = 0;
};

// Bytes as the models print them: two lower-case hex digits each.
inline std::string Hex(const std::vector<uint8_t>& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t v : b) {
        s.push_back(digits[v >> 4]);
        s.push_back(digits[v & 15]);
    }
    return s;
}

inline std::vector<uint8_t> FromHex(const std::string& s) {
    std::vector<uint8_t> b;
    // "0aff" gives 10 and 255; an odd last digit is dropped.
    for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return b;
}

}  // namespace modeljson
