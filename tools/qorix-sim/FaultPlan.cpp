#include "tools/qorix-sim/FaultPlan.h"

#include "tools/qorix-sim/PageSource.h"

#include <sstream>

namespace QorixSim {

namespace {

bool parseNumber(const std::string& text, uint64_t& value) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (text.size() > 18 || text.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
            return false;
        value = std::stoull(text.substr(2), nullptr, 16);
        return true;
    }
    return parseByteCount(text, value);
}

} // namespace

bool parseFaultRule(const std::string& text, FaultRule& rule, std::string& error) {
    std::istringstream in(text);
    std::string selector, action;
    std::vector<std::string> args;
    in >> selector >> action;
    for (std::string a; in >> a;)
        args.push_back(a);
    auto fail = [&](const std::string& why) {
        error = "bad fault '" + text + "': " + why;
        return false;
    };
    if (selector.empty() || action.empty())
        return fail("want SELECTOR ACTION [ARGS]");
    rule = FaultRule{};
    rule.text = text;
    std::string kind = selector.substr(0, selector.find(':'));
    if (kind == "inquiry")
        rule.kind = RequestKind::Inquiry;
    else if (kind == "key")
        rule.kind = RequestKind::KeyExchange;
    else if (kind == "read")
        rule.kind = RequestKind::Read;
    else if (kind == "image")
        rule.kind = RequestKind::ReadImage;
    else
        return fail("unknown request kind '" + kind + "' (inquiry, key, read, image)");
    if (selector.find(':') != std::string::npos) {
        uint64_t n = 0;
        std::string digits = selector.substr(selector.find(':') + 1);
        if (digits.find_first_not_of("0123456789") != std::string::npos || !parseNumber(digits, n) ||
            n == 0 || n > UINT32_MAX)
            return fail("the request number must be 1 or more");
        rule.first = static_cast<uint32_t>(n);
    }
    auto wantArgs = [&](size_t least, size_t most) { return args.size() >= least && args.size() <= most; };
    auto number = [&](size_t i, uint64_t& out) { return parseNumber(args[i], out); };
    struct Simple {
        const char* name;
        FaultAction action;
    };
    static const Simple simple[] = {{"cancel", FaultAction::Cancel},
                                    {"bad-start", FaultAction::BadStart},
                                    {"bad-length", FaultAction::BadLength},
                                    {"bad-status", FaultAction::BadStatus},
                                    {"silent", FaultAction::Silent},
                                    {"close", FaultAction::Close},
                                    {"close-after", FaultAction::CloseAfter},
                                    {"reset", FaultAction::Reset},
                                    {"bad-key-image", FaultAction::BadKeyImage},
                                    {"bad-padding", FaultAction::BadPadding}};
    for (const Simple& s : simple) {
        if (action == s.name) {
            if (!args.empty())
                return fail(action + " takes no argument");
            if (s.action == FaultAction::BadKeyImage && rule.kind != RequestKind::KeyExchange)
                return fail("only the key exchange carries a key image");
            if (s.action == FaultAction::BadPadding && rule.kind != RequestKind::ReadImage)
                return fail("only an image block carries a padding");
            rule.action = s.action;
            return true;
        }
    }
    if (action == "busy") {
        uint64_t n = 1;
        if (!wantArgs(0, 1) || (args.size() == 1 && (!number(0, n) || n == 0 || n > UINT32_MAX)))
            return fail("busy takes an optional count of 1 or more");
        rule.action = FaultAction::Busy;
        rule.count = static_cast<uint32_t>(n);
        return true;
    }
    if (action == "status") {
        if (rule.kind == RequestKind::ReadImage)
            return fail("an image block has no status");
        uint64_t s = 0;
        if (!wantArgs(1, 2) || !number(0, s) || s > 255)
            return fail("status takes a status byte and an optional block size");
        if (args.size() == 2 && (!number(1, rule.size) || rule.size > UINT32_MAX))
            return fail("the block size must fit 32 bits");
        rule.hasSize = args.size() == 2;
        rule.action = FaultAction::Status;
        rule.value = s;
        return true;
    }
    const Simple valued[] = {
        {"short", FaultAction::Short}, {"surplus", FaultAction::Surplus}, {"delay", FaultAction::Delay}};
    for (const Simple& s : valued) {
        if (action == s.name) {
            // Byte counts go to the model as 32-bit values; an hour is delay enough.
            uint64_t limit = s.action == FaultAction::Delay ? 3600000 : UINT32_MAX;
            if (!wantArgs(1, 1) || !number(0, rule.value) || rule.value > limit)
                return fail(action + " takes one number up to " + std::to_string(limit));
            rule.action = s.action;
            return true;
        }
    }
    return fail("unknown action '" + action + "'");
}

namespace {

// The low byte of the X length word of the device's key image in the ExchangePublicKey reply
// (image from offset 7, the word at offset 88 of the image), and a length the 72-byte field
// cannot hold.
const uint32_t kKeyImageXLengthLowByte = 7 + 88 + 3;
const uint8_t kOversizedXLength = 73;

uint8_t commandOf(RequestKind kind) {
    switch (kind) {
    case RequestKind::Inquiry:
        return kInquiry;
    case RequestKind::KeyExchange:
        return kExchangePublicKey;
    case RequestKind::Read:
        return kRead;
    case RequestKind::ReadImage:
        return kReadImage;
    }
    return kRead;
}

bool covers(const FaultRule& rule, RequestKind kind, uint32_t ordinal) {
    return rule.kind == kind &&
           (rule.first == 0 || (ordinal >= rule.first && ordinal - rule.first < rule.count));
}

} // namespace

std::vector<ModelFault> FaultPlan::modelFaults() const {
    std::vector<ModelFault> faults;
    for (const FaultRule& r : rules_) {
        uint8_t command = commandOf(r.kind);
        uint32_t first = r.first ? r.first : 1;
        uint32_t repeat = r.first ? r.count : UINT32_MAX;
        // The length field: one byte at offset 2, four bytes from offset 2 in the key reply.
        uint32_t lengthAt = r.kind == RequestKind::KeyExchange ? 5 : 2;
        ModelFault f;
        switch (r.action) {
        case FaultAction::Busy:
            f = ModelFault::busy(command, first, repeat);
            break;
        case FaultAction::Status:
            if (r.kind == RequestKind::Read)
                f = ModelFault::readAnswer(first, static_cast<ReadStatus>(r.value),
                                           static_cast<uint32_t>(r.size));
            else
                f = ModelFault::setByte(command, first, 1, static_cast<uint8_t>(r.value));
            break;
        case FaultAction::Cancel:
            f = ModelFault::deviceCancel(command, first);
            break;
        case FaultAction::BadStart:
            f = ModelFault::setByte(command, first, 0, 0x55);
            break;
        case FaultAction::BadLength:
            f = ModelFault::setByte(command, first, lengthAt, 251);
            break;
        case FaultAction::BadStatus:
            f = ModelFault::setByte(command, first, 1, 9);
            break;
        case FaultAction::Short:
            f = ModelFault::truncate(command, first, static_cast<uint32_t>(r.value));
            break;
        case FaultAction::Surplus:
            f = ModelFault::surplus(command, first, static_cast<uint32_t>(r.value));
            break;
        case FaultAction::Silent:
            f = ModelFault::noReply(command, first);
            break;
        case FaultAction::CloseAfter:
            f = ModelFault::closeAfter(command, first);
            break;
        case FaultAction::Reset:
            f = ModelFault::resetInstead(command, first);
            break;
        case FaultAction::BadKeyImage:
            f = ModelFault::setByte(command, first, kKeyImageXLengthLowByte, kOversizedXLength);
            break;
        case FaultAction::Close:
        case FaultAction::Delay:
        case FaultAction::BadPadding:
            continue;
        }
        f.repeat = repeat;
        faults.push_back(f);
    }
    return faults;
}

ServerFaults FaultPlan::serverFaults(RequestKind kind, uint32_t ordinal) const {
    ServerFaults f;
    for (const FaultRule& r : rules_) {
        if (!covers(r, kind, ordinal))
            continue;
        if (r.action == FaultAction::Close)
            f.close = true;
        if (r.action == FaultAction::Delay)
            f.delayMs = r.value;
    }
    return f;
}

bool FaultPlan::badPadding(uint32_t readImage) const {
    for (const FaultRule& r : rules_)
        if (r.action == FaultAction::BadPadding && covers(r, RequestKind::ReadImage, readImage))
            return true;
    return false;
}

} // namespace QorixSim
