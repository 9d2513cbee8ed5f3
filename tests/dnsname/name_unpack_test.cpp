// Reading names out of messages: compression pointers, bounds, loops, truncation.
#include "dnsname/dns_name.h"
#include "tests/dnsname/wire_bytes.h"

#include <gtest/gtest.h>

namespace {

const Bytes kHeader(12, 0);  // a message header: names start at offset 12

Bytes ptr(unsigned offset) {
    // The top two bits mark a pointer and the other 14 hold the offset, high byte first: ptr(12)
    // gives C0 0C and ptr(0x3FFF) gives FF FF.
    return Bytes{static_cast<unsigned char>(0xC0 | (offset >> 8)), static_cast<unsigned char>(offset & 0xFF)};
}

// Unpacks the name at `at`; returns the bytes used and fills `name`.
int unpack(const Bytes& msg, size_t at, Bytes& name, size_t room = DNSNAME_MAX_WIRE) {
    unsigned char out[DNSNAME_MAX_WIRE + 8];
    int used = ns_name_unpack(msg.data(), msg.data() + msg.size(), msg.data() + at, out, room);
    // Cleared before the result is checked, so a failed call leaves no name from an earlier one.
    name.clear();
    if (used > 0) {
        size_t n = 0;
        // The output is fully expanded, so stepping from length byte to length byte ends at the
        // root.
        while (out[n] != 0)
            n += 1 + out[n];
        name.assign(out, out + n + 1);
    }
    return used;
}

TEST(Unpack, PlainName) {
    Bytes msg = cat({kHeader, wire("example.test"), Bytes{0, 15}});
    Bytes name;
    // The two bytes after the root belong to whatever follows the name and are not counted.
    EXPECT_EQ(14, unpack(msg, 12, name));
    EXPECT_EQ(wire("example.test"), name);
}

TEST(Unpack, RootName) {
    Bytes msg = cat({kHeader, Bytes{0}});
    Bytes name;
    EXPECT_EQ(1, unpack(msg, 12, name));
    EXPECT_EQ(Bytes{0}, name);
}

TEST(Unpack, FollowsPointersAndCountsOnlyTheBytesAtTheName) {
    // 12: example.test   26: mx1 -> 12   32: -> 26   34: mx2 -> 26
    Bytes msg = cat({kHeader, wire("example.test"), Bytes{3, 'm', 'x', '1'}, ptr(12), ptr(26),
                     Bytes{3, 'm', 'x', '2'}, ptr(26)});
    Bytes name;
    // Counting stops after the first pointer: 4 bytes of label and 2 of pointer, however long the
    // expanded name is.
    EXPECT_EQ(6, unpack(msg, 26, name));
    EXPECT_EQ(wire("mx1.example.test"), name);
    EXPECT_EQ(2, unpack(msg, 32, name));
    EXPECT_EQ(wire("mx1.example.test"), name);
    EXPECT_EQ(6, unpack(msg, 34, name));
    // Two jumps are followed here, from 34 to 26 and from there to 12.
    EXPECT_EQ(wire("mx2.mx1.example.test"), name);
}

TEST(Unpack, PointerForwardInsideTheMessageIsFollowed) {
    // The pointer at 12 takes two bytes, so 14 is the name right behind it.
    Bytes msg = cat({kHeader, ptr(14), wire("ahead.test")});
    Bytes name;
    EXPECT_EQ(2, unpack(msg, 12, name));
    EXPECT_EQ(wire("ahead.test"), name);
}

struct BadMessage {
    const char* what;
    Bytes msg;
};

void PrintTo(const BadMessage& c, std::ostream* os) { *os << c.what; }

class UnpackBad : public ::testing::TestWithParam<BadMessage> {};

TEST_P(UnpackBad, IsRefused) {
    Bytes name;
    EXPECT_EQ(-1, unpack(GetParam().msg, 12, name)) << GetParam().what;
}

// Every name is read at offset 12. The first three cases loop, and the third also gains a label on
// each round. ptr(14) in a 14-byte message aims exactly at the end, where there is no byte to
// read. The length bytes 0x41 and 0x81 have the top bits 01 and 10, which are neither a plain
// label (00) nor a pointer (11).
INSTANTIATE_TEST_SUITE_P(
    Messages, UnpackBad,
    ::testing::Values(
        BadMessage{"pointer to itself", cat({kHeader, ptr(12)})},
        BadMessage{"two pointers in a ring", cat({kHeader, ptr(14), ptr(12)})},
        BadMessage{"label then pointer back to it", cat({kHeader, Bytes{1, 'a'}, ptr(12)})},
        BadMessage{"pointer past the end", cat({kHeader, ptr(14)})},
        BadMessage{"pointer far past the end", cat({kHeader, ptr(0x3FFF)})},
        BadMessage{"pointer cut after one byte", cat({kHeader, Bytes{0xC0}})},
        BadMessage{"label longer than what is left", cat({kHeader, Bytes{5, 'a', 'b'}})},
        BadMessage{"no root label", cat({kHeader, Bytes{3, 'a', 'b', 'c'}})},
        BadMessage{"extended label type", cat({kHeader, Bytes{0x41, 'a', 0}})},
        BadMessage{"reserved label type", cat({kHeader, Bytes{0x81, 'a', 0}})}));

TEST(Unpack, NameLongerThan255ThroughPointersIsRefused) {
    // Each name is a 63-byte label followed by a pointer to the previous one.
    Bytes msg = kHeader;
    msg.push_back(0);  // 12: root
    // The first name points at the root, which ends the chain for all of them.
    unsigned previous = 12;
    for (int i = 0; i < 4; ++i) {
        // Each name takes 1 + 63 + 2 = 66 bytes, so they start at 13, 79, 145 and 211.
        unsigned here = static_cast<unsigned>(msg.size());
        msg.push_back(63);
        msg.insert(msg.end(), 63, 'a' + i);
        Bytes p = ptr(previous);
        msg.insert(msg.end(), p.begin(), p.end());
        previous = here;
    }
    Bytes name;
    // Three labels (193 bytes) fit, four (257 bytes) do not.
    EXPECT_EQ(66, unpack(msg, 13 + 2 * 66, name));
    // 3 * 64 bytes of labels and one root byte.
    EXPECT_EQ(193u, name.size());
    // The fourth name is as short in the message as the others; the limit applies to the expanded
    // length.
    EXPECT_EQ(-1, unpack(msg, 13 + 3 * 66, name));
}

TEST(Unpack, DestinationSizeIsRespected) {
    Bytes msg = cat({kHeader, wire("abc.de")});  // 8 bytes of wire form
    Bytes name;
    // The expanded name needs 4 + 3 + 1 = 8 bytes, so 7 lacks room for the root.
    EXPECT_EQ(-1, unpack(msg, 12, name, 7));
    EXPECT_EQ(8, unpack(msg, 12, name, 8));
}

TEST(Unpack, StartOutsideTheMessageIsRefused) {
    Bytes msg = cat({kHeader, wire("a")});
    unsigned char out[DNSNAME_MAX_WIRE];
    const unsigned char* eom = msg.data() + msg.size();
    // The end pointer is exclusive, so a name starting there has no first byte.
    EXPECT_EQ(-1, ns_name_unpack(msg.data(), eom, eom, out, sizeof out));
    // Here the name starts one byte before the message does.
    EXPECT_EQ(-1, ns_name_unpack(msg.data() + 1, eom, msg.data(), out, sizeof out));
    // A null destination is refused even though the name itself is well formed.
    EXPECT_EQ(-1, ns_name_unpack(msg.data(), eom, msg.data() + 12, nullptr, sizeof out));
}

TEST(Unpack, ReadsNothingBeyondTheEnd) {
    // The byte after eom would complete the name; it must not be used.
    Bytes msg = cat({kHeader, Bytes{1, 'a', 0}});
    unsigned char out[DNSNAME_MAX_WIRE];
    EXPECT_EQ(-1, ns_name_unpack(msg.data(), msg.data() + msg.size() - 1, msg.data() + 12, out, sizeof out));
}

// `result` is the number of bytes the name takes where it stands, or -1 if it is refused.
struct SkipCase {
    const char* what;
    Bytes bytes;
    int result;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.what; }

class Skip : public ::testing::TestWithParam<SkipCase> {};

TEST_P(Skip, Length) {
    const SkipCase& c = GetParam();
    EXPECT_EQ(c.result, dn_skipname(c.bytes.data(), c.bytes.data() + c.bytes.size())) << c.what;
}

// A pointer ends the name and is not followed: ptr(12) alone gives 2 although the input has no
// offset 12. Bytes behind the name are left out of the count.
INSTANTIATE_TEST_SUITE_P(
    Names, Skip,
    ::testing::Values(
        SkipCase{"plain name", cat({wire("example.test"), Bytes{0, 15, 0, 1}}), 14},
        SkipCase{"root", Bytes{0, 0, 15}, 1},
        SkipCase{"labels then pointer", cat({Bytes{3, 'm', 'x', '1'}, ptr(12), Bytes{9}}), 6},
        SkipCase{"pointer alone", ptr(12), 2},
        SkipCase{"empty input", Bytes{}, -1},
        SkipCase{"cut inside a label", Bytes{5, 'a'}, -1},
        SkipCase{"no root", Bytes{1, 'a'}, -1},
        SkipCase{"pointer cut after one byte", Bytes{1, 'a', 0xC0}, -1},
        SkipCase{"extended label type", Bytes{0x40, 0}, -1},
        SkipCase{"reserved label type", Bytes{0x80, 0}, -1}));

TEST(Skip, OverlongNameIsRefused) {
    Bytes name;
    for (int i = 0; i < 4; ++i) {
        name.push_back(63);
        name.insert(name.end(), 63, 'q');
    }
    name.push_back(0);  // 257 bytes
    EXPECT_EQ(-1, dn_skipname(name.data(), name.data() + name.size()));
    // Removes two bytes of the first label's content; its length byte must drop to 61 as well, or
    // the walk would miss the next length byte.
    name.erase(name.begin() + 1, name.begin() + 3);  // 61-byte first label: 255 bytes
    name[0] = 61;
    EXPECT_EQ(255, dn_skipname(name.data(), name.data() + name.size()));
}

} // namespace
