// libFuzzer target, built natively: a registry script through the replacement step and the
// parser, with a visitor that checks every key and root it enters is left again in order.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "comlayer/rgs_parser.h"

namespace {

// Checks the order of the parser's callbacks and can cut the walk short. depth_ counts the keys
// now open and inRoot_ tells whether a root is open: a root may begin only at depth 0 outside
// another root and may end only at depth 0, while keys and values need an open root.
class NestingCheck : public RgsVisitor {
public:
    explicit NestingCheck(unsigned stopAfter) : stopAfter_(stopAfter) {}
    bool EnterRoot(const std::string&) override { if (depth_ != 0 || inRoot_) __builtin_trap(); inRoot_ = true; return step(); }
    bool EnterKey(const std::string&, unsigned flags, const RgsValue* value) override
    {
        if (!inRoot_ || flags > 7) __builtin_trap();
        // The value pointer may be null here, and check() lets null pass.
        check(value);
        ++depth_;
        return step();
    }
    bool Value(const std::string&, const RgsValue& value) override
    {
        if (!inRoot_) __builtin_trap();
        check(&value);
        return step();
    }
    bool LeaveKey() override { if (depth_ == 0) __builtin_trap(); --depth_; return step(); }
    bool LeaveRoot() override { if (depth_ != 0 || !inRoot_) __builtin_trap(); inRoot_ = false; return step(); }
    bool balanced() const { return depth_ == 0 && !inRoot_; }

private:
    static void check(const RgsValue* value)
    {
        if (value && value->type != RGS_STRING && value->type != RGS_EXPAND_STRING &&
            value->type != RGS_DWORD && value->type != RGS_BINARY)
            __builtin_trap();
    }
    // Counts the callback, then answers false on exactly the one numbered stopAfter_: with 3, the
    // first two return true and the third false.
    bool step() { return ++calls_ != stopAfter_; }
    unsigned depth_ = 0;
    bool inRoot_ = false;
    unsigned calls_ = 0;
    unsigned stopAfter_;
};

const RgsReplacement kReplacements[] = {
    {"MODULE", "C:\\Program Files\\Postrider\\Postrider.exe"},
    {"APPID", "{F93A3F29-ED96-4CC5-B7F9-8C6EDD1A1581}"},
    {"NAME", "it''s"},
};

}  // namespace

// The first byte sets where the visitor stops and the rest is the script.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 20000) return 0;
    std::string script(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string expanded;
    // The 3 must stay equal to the number of entries in kReplacements.
    RgsResult result = rgsExpand(script, kReplacements, 3, &expanded);
    if (result.status != RGS_OK) return 0;

    RgsResult checked = rgsParse(expanded, nullptr);
    // A first byte of 0 would never match the count, which starts at 1, so 100000 stands in for
    // it.
    NestingCheck visitor(data[0] ? data[0] : 100000u);
    RgsResult walked = rgsParse(expanded, &visitor);
    // Balance is asked for only after RGS_OK, since a stopped walk may leave keys and the root
    // open.
    if (walked.status == RGS_OK && (!visitor.balanced() || checked.status != RGS_OK)) __builtin_trap();
    // A script accepted without a visitor may fail with one only because the visitor stopped it.
    if (checked.status == RGS_OK && walked.status != RGS_OK && walked.status != RGS_STOPPED) __builtin_trap();
    rgsQuote(script);
    return 0;
}
