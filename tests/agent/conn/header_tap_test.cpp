/*
 * Checks header taps, which look for a key in a stream of blocks, ignoring case, and capture the
 * rest of the line after it. FromChain links three taps, so that the zones set by the first two
 * decide where the third may match; text is fed to the first and travels along the next pointers.
 * The TapMatch tests call the matcher directly for its return value, its state and keys split
 * between blocks, and compare it with std::string::find on random text.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "agent/conn/header_tap.h"

namespace {

// The delivery session's chain: header zone from the first byte, closed at the first empty
// line; the From: header's value captured while the header zone lasts.
struct FromChain {
    // The taps point at one another and at captured, so a chain must be used where it was built; a
    // copy would still point into the original.
    HeaderTap open, close, from;
    char captured[128];

    FromChain() {
        // Each tap is initialised before its fields are set, because the init supplies the
        // defaults that the following lines replace. This tap keeps the empty key, which matches
        // at the very first byte.
        emq_tap_init(&open);
        open.capacity = 0;
        open.buffer = nullptr;
        open.zonesSet = TAP_ZONE_HEADER;
        open.zonesCleared = TAP_ZONE_BODY;
        open.next = &close;
        emq_tap_init(&close);
        close.key = "\r\n\r\n";
        close.capacity = 0;
        close.buffer = nullptr;
        close.zoneMask = TAP_ZONE_HEADER;
        close.zonesSet = TAP_ZONE_BODY;
        close.zonesCleared = TAP_ZONE_HEADER;
        close.next = &from;
        emq_tap_init(&from);
        // The leading CR LF ties the key to the start of a line, so "MAIL FROM:" in the QueueFile
        // case is passed over. The first line of the text counts as well, though no line end
        // precedes it.
        from.key = "\r\nFrom:";
        from.zoneMask = TAP_ZONE_HEADER;
        // When no header matches, nothing writes to the buffer, and it must then read as an empty
        // string.
        captured[0] = 0;
        from.buffer = captured;
        from.capacity = sizeof captured;
    }

    void feed(const std::string& text, size_t chunk) {
        // The chunk must not be 0, or the loop would never advance.
        for (size_t at = 0; at < text.size(); at += chunk) {
            size_t n = std::min(chunk, text.size() - at);
            emq_tap_feed(&open, 0, text.data() + at, (int)n);
        }
    }
};

std::string capture_from(const std::string& text, size_t chunk) {
    FromChain chain;
    chain.feed(text, chunk);
    return chain.captured;
}

struct FromCase {
    const char* name;
    std::string text;
    std::string captured;
};

class FromTap : public ::testing::TestWithParam<FromCase> {};

TEST_P(FromTap, CapturesTheFirstHeaderFromWhateverTheBlocks) {
    const FromCase& c = GetParam();
    for (size_t chunk : {(size_t)1, (size_t)2, (size_t)5, (size_t)13, c.text.size()})
        EXPECT_EQ(capture_from(c.text, chunk), c.captured) << "chunk " << chunk;
}

// PrefixNotMistaken makes partial matches fail just where a new one begins: the second CR of
// "\r\r\n" and the line end after "Fro" must both be able to start the key again. CutAt127 fills
// the 128-byte buffer, whose last byte is kept for the closing zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, FromTap,
    ::testing::Values(
        FromCase{"QueueFile",
                 "HELO x\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\nSubject: s\r\nfrom: \"Al\" <al@ex.org>\r\n\r\nbody\r\n.\r\n",
                 " \"Al\" <al@ex.org>"},
        FromCase{"FirstLineOfTheFile", "From: first@ex.org\r\nSubject: s\r\n\r\nbody\r\n", " first@ex.org"},
        FromCase{"OnlyTheFirstCounts", "X: 1\r\nFrom: one@a\r\nFrom: two@b\r\n\r\n", " one@a"},
        FromCase{"NotInTheBody", "Subject: s\r\n\r\nFrom: body@ex.org\r\n", ""},
        FromCase{"NoFrom", "Subject: s\r\nReply-To: r@x\r\n\r\n", ""},
        FromCase{"PrefixNotMistaken", "X: \r\r\nFro\r\nFrom:ok\r\n\r\n", "ok"},
        FromCase{"CutAt127", "From:" + std::string(200, 'v') + "\r\n\r\n", std::string(127, 'v')}),
    [](const ::testing::TestParamInfo<FromCase>& info) { return std::string(info.param.name); });

TEST(TapMatch, ReturnsBytesUpToTheKeyAndCapturesTheRest) {
    HeaderTap tap;
    emq_tap_init(&tap);
    tap.key = "key:";
    const char block[] = "abcKEY: value\r\nmore";
    // Three bytes before the key and four of the key give 7; the capture then runs up to the CR.
    EXPECT_EQ(emq_tap_match(&tap, block, (int)strlen(block)), 7);
    EXPECT_EQ(tap.state, (uint32_t)TAP_DONE);
    EXPECT_STREQ(tap.buffer, " value");
}

TEST(TapMatch, KeySplitAcrossBlocks) {
    HeaderTap tap;
    emq_tap_init(&tap);
    tap.key = "\r\nFrom:";
    EXPECT_EQ(emq_tap_match(&tap, "xx\r\nFr", 6), -1);
    // Four bytes of the key, "\r\nFr", are remembered for the next block.
    EXPECT_EQ(tap.count, 4u);
    // The result counts within the current block only: "om:" completes the key after 3 bytes. No
    // line end has arrived, so the tap goes on capturing, yet its buffer is already a closed
    // string.
    EXPECT_EQ(emq_tap_match(&tap, "om:abc", 6), 3);
    EXPECT_EQ(tap.state, (uint32_t)TAP_CAPTURING);
    EXPECT_STREQ(tap.buffer, "abc");
}

TEST(TapMatch, EmptyKeyMatchesAtOnce) {
    HeaderTap tap;
    emq_tap_init(&tap);
    tap.capacity = 0;
    EXPECT_EQ(emq_tap_match(&tap, "anything", 8), 0);
    EXPECT_EQ(tap.state, (uint32_t)TAP_DONE);
}

// The matcher agrees with a plain search on random text over a small alphabet, where partial
// matches and fallbacks are frequent.
TEST(TapMatch, AgreesWithAPlainSearch) {
    std::mt19937 random(20240611);
    const char alphabet[] = "abAB";
    for (int round = 0; round < 3000; round++) {
        std::string key, text;
        int keyLength = 1 + (int)(random() % 6);
        // Taking the remainder by 4 leaves out the closing zero of the alphabet.
        for (int i = 0; i < keyLength; i++) key += alphabet[random() % 4];
        int textLength = (int)(random() % 40);
        for (int i = 0; i < textLength; i++) text += alphabet[random() % 4];
        // The matcher ignores case and find does not, so both strings are lowered for the search
        // alone.
        std::string lowerKey = key, lowerText = text;
        for (char& ch : lowerKey) ch = (char)tolower(ch);
        for (char& ch : lowerText) ch = (char)tolower(ch);
        size_t found = lowerText.find(lowerKey);

        HeaderTap tap;
        emq_tap_init(&tap);
        tap.key = key.c_str();
        tap.capacity = 0;
        size_t chunk = 1 + random() % 5;
        long matchedAt = -1;
        for (size_t at = 0; at < text.size() && matchedAt < 0; at += chunk) {
            size_t n = std::min(chunk, text.size() - at);
            int r = emq_tap_match(&tap, text.data() + at, (int)n);
            // The match position is relative to the block, so the block's start is added: a match
            // after 2 bytes of the block at 5 is at 7.
            if (r >= 0) matchedAt = (long)(at + (size_t)r);
        }
        if (found == std::string::npos) {
            EXPECT_EQ(matchedAt, -1) << key << " in " << text;
        } else {
            // find gives the start of the key and the tap its end. For "ab" in "bAB" these are 1
            // and 3, hence the added key length.
            EXPECT_EQ(matchedAt, (long)(found + key.size())) << key << " in " << text << " chunk " << chunk;
        }
    }
}

}  // namespace
