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

const char* requestKindName(RequestKind kind) {
    switch (kind) {
    case RequestKind::Inquiry:
        return "inquiry";
    case RequestKind::KeyExchange:
        return "key";
    case RequestKind::Read:
        return "read";
    case RequestKind::ReadImage:
        return "image";
    case RequestKind::Any:
        return "any";
    }
    return "any";
}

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
    else if (kind == "any")
        rule.kind = RequestKind::Any;
    else
        return fail("unknown request kind '" + kind + "' (inquiry, key, read, image, any)");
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
    static const Simple simple[] = {
        {"cancel", FaultAction::Cancel},        {"bad-start", FaultAction::BadStart},
        {"bad-length", FaultAction::BadLength}, {"bad-status", FaultAction::BadStatus},
        {"silent", FaultAction::Silent},        {"close", FaultAction::Close},
        {"reset", FaultAction::Reset}};
    for (const Simple& s : simple) {
        if (action == s.name) {
            if (!args.empty())
                return fail(action + " takes no argument");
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
            if (!wantArgs(1, 1) || !number(0, rule.value))
                return fail(action + " takes one number");
            rule.action = s.action;
            return true;
        }
    }
    return fail("unknown action '" + action + "'");
}

ReplyFaults FaultPlan::match(RequestKind kind, uint32_t ordinal, uint32_t anyOrdinal) const {
    ReplyFaults f;
    for (const FaultRule& r : rules_) {
        uint32_t n = r.kind == RequestKind::Any ? anyOrdinal : ordinal;
        if (r.kind != RequestKind::Any && r.kind != kind)
            continue;
        if (r.first != 0 && (n < r.first || n - r.first >= (r.action == FaultAction::Busy ? r.count : 1)))
            continue;
        switch (r.action) {
        case FaultAction::Busy:
            f.busy = true;
            break;
        case FaultAction::Status:
            f.hasStatus = true;
            f.status = static_cast<uint8_t>(r.value);
            f.hasSize = r.hasSize;
            f.size = r.size;
            break;
        case FaultAction::Cancel:
            f.cancel = true;
            break;
        case FaultAction::BadStart:
            f.badStart = true;
            break;
        case FaultAction::BadLength:
            f.badLength = true;
            break;
        case FaultAction::BadStatus:
            f.badStatus = true;
            break;
        case FaultAction::Short:
            f.hasShort = true;
            f.shortBytes = r.value;
            break;
        case FaultAction::Surplus:
            f.surplus = r.value;
            break;
        case FaultAction::Silent:
            f.silent = true;
            break;
        case FaultAction::Close:
            f.close = true;
            break;
        case FaultAction::Reset:
            f.reset = true;
            break;
        case FaultAction::Delay:
            f.delayMs = r.value;
            break;
        }
    }
    return f;
}

} // namespace QorixSim
