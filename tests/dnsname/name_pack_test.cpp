// Packing names into a message with compression against earlier names.
#include "dnsname/dns_name.h"
#include "tests/dnsname/wire_bytes.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace {

// A message under construction: a header, then names packed one after another.
struct Message {
    // Larger than 0x4000, so a test can place a name past the 14-bit offset that a compression
    // pointer can hold.
    std::vector<unsigned char> buf = std::vector<unsigned char>(0x5000, 0);
    size_t used = 12;
    const unsigned char* ptrs[8] = {};
    // One past the end of the table; tests lower it to give the packer fewer entries.
    const unsigned char** last = ptrs + 8;

    // Entry 0 is the message start, from which pointer offsets are counted. Recorded names follow
    // from entry 1, and a null ends the list.
    Message() { ptrs[0] = buf.data(); }

    // Packs `name` at the end; returns the bytes written (or -1) and the bytes in `written`.
    int pack(const Bytes& name, Bytes* written = nullptr, int room = -1) {
        // A negative room means all the space left in buf; zero or more is passed on as it is, so
        // a test can force a shortage.
        int size = room >= 0 ? room : static_cast<int>(buf.size() - used);
        int n = ns_name_pack(name.data(), buf.data() + used, size, ptrs, last);
        if (n > 0) {
            if (written)
                written->assign(buf.begin() + static_cast<long>(used), buf.begin() + static_cast<long>(used) + n);
            // Advances on success alone, so after a failed pack the next name goes to the same
            // place.
            used += static_cast<size_t>(n);
        }
        return n;
    }

    size_t recorded() const {
        // Counts from entry 1 up to the null, leaving out the message start.
        size_t n = 0;
        while (ptrs[1 + n] != nullptr)
            ++n;
        return n;
    }

    Bytes unpack_at(size_t at) const {
        unsigned char out[DNSNAME_MAX_WIRE];
        // The message ends at `used`, not at the end of buf, so a pointer into bytes not yet
        // packed would be out of bounds.
        int n = ns_name_unpack(buf.data(), buf.data() + used, buf.data() + at, out, sizeof out);
        if (n < 0)
            return Bytes();
        size_t len = 0;
        // The unpacked name holds no pointers, so stepping over each length byte and its label
        // reaches the root. The result includes that zero byte; an empty result therefore means
        // failure, not the root name.
        while (out[len] != 0)
            len += 1 + out[len];
        return Bytes(out, out + len + 1);
    }
};

TEST(Pack, WithoutTableCopiesTheName) {
    Bytes name = wire("example.test");
    unsigned char out[32];
    // 1 + 7 for "example", 1 + 4 for "test" and the root byte make 14.
    EXPECT_EQ(14, ns_name_pack(name.data(), out, sizeof out, nullptr, nullptr));
    EXPECT_EQ(name, Bytes(out, out + 14));
}

TEST(Pack, RepeatedNameBecomesAPointer) {
    Message m;
    Bytes first, second;
    ASSERT_EQ(14, m.pack(wire("example.test"), &first));
    EXPECT_EQ(wire("example.test"), first);
    EXPECT_EQ(1u, m.recorded());
    EXPECT_EQ(m.buf.data() + 12, m.ptrs[1]);
    ASSERT_EQ(2, m.pack(wire("EXAMPLE.Test"), &second));  // case does not matter
    // The two top bits of 0xC0 mark a pointer; the rest is the offset 12, where the first name
    // starts.
    EXPECT_EQ((Bytes{0xC0, 12}), second);
    EXPECT_EQ(1u, m.recorded());
}

TEST(Pack, SharedSuffixesArePointedAt) {
    Message m;
    Bytes out;
    ASSERT_EQ(18, m.pack(wire("mx1.example.test")));  // at 12; "example.test" at 16
    ASSERT_EQ(6, m.pack(wire("mx2.example.test"), &out));  // at 30
    // Four bytes for the label "mx2" and two for the pointer make the 6 returned.
    EXPECT_EQ((Bytes{3, 'm', 'x', '2', 0xC0, 16}), out);
    ASSERT_EQ(2, m.pack(wire("test"), &out));
    // "test" starts at 24: offset 16 plus the 8 bytes of the "example" label.
    EXPECT_EQ((Bytes{0xC0, 24}), out);
    // A suffix of a name that itself ends in a pointer: "mx2.example.test" was recorded at 30.
    ASSERT_EQ(4, m.pack(wire("a.mx2.example.test"), &out));
    EXPECT_EQ((Bytes{1, 'a', 0xC0, 30}), out);

    EXPECT_EQ(wire("a.mx2.example.test"), m.unpack_at(m.used - 4));
    EXPECT_EQ(wire("mx2.example.test"), m.unpack_at(30));
}

TEST(Pack, OnlyWholeLabelsMatch) {
    Message m;
    ASSERT_EQ(14, m.pack(wire("example.test")));
    Bytes out;
    ASSERT_EQ(9, m.pack(wire("xample.test"), &out));
    // Matching the tail of "example" would need a pointer into the middle of a label. The match is
    // therefore "test" at 12 + 8 = 20, and the name takes 7 + 2 bytes.
    EXPECT_EQ((Bytes{6, 'x', 'a', 'm', 'p', 'l', 'e', 0xC0, 20}), out);
}

TEST(Pack, RootIsNeverCompressed) {
    Message m;
    ASSERT_EQ(14, m.pack(wire("example.test")));
    Bytes out;
    // The root is a single byte, shorter than the two bytes of a pointer.
    ASSERT_EQ(1, m.pack(Bytes{0}, &out));
    EXPECT_EQ(Bytes{0}, out);
}

TEST(Pack, TableWithOnlyTheMessageStartRecordsNothing) {
    Message m;
    m.last = m.ptrs + 2;  // room for the message start and the terminator only
    ASSERT_EQ(14, m.pack(wire("example.test")));
    EXPECT_EQ(0u, m.recorded());
    // Full length again, because the first copy left no entry to point at.
    EXPECT_EQ(14, m.pack(wire("example.test")));
}

TEST(Pack, FullTableStillCompressesAgainstWhatItHolds) {
    Message m;
    // Three entries: the message start, one name and the terminator. "a.b" takes the free one, so
    // "c.d" is written in full both times.
    m.last = m.ptrs + 3;  // one recorded name
    ASSERT_EQ(5, m.pack(wire("a.b")));
    ASSERT_EQ(5, m.pack(wire("c.d")));
    EXPECT_EQ(1u, m.recorded());
    Bytes out;
    EXPECT_EQ(2, m.pack(wire("a.b"), &out));
    EXPECT_EQ(5, m.pack(wire("c.d"), &out));
}

TEST(Pack, NamesBeyondPointerReachAreNotRecorded) {
    Message m;
    // The highest offset a pointer can hold is 0x3FFF, so this is the first position that cannot
    // be a target.
    m.used = 0x4000;
    ASSERT_EQ(14, m.pack(wire("example.test")));
    EXPECT_EQ(0u, m.recorded());
}

TEST(Pack, NoRoomFailsAndForgetsTheName) {
    Message m;
    ASSERT_EQ(5, m.pack(wire("a.b")));
    // The name needs 14 bytes and gets 10; the count of 1 below shows that no entry for it stays
    // behind.
    EXPECT_EQ(-1, m.pack(wire("long.example"), nullptr, 10));
    EXPECT_EQ(1u, m.recorded());
    EXPECT_EQ(-1, m.pack(wire("x.a.b"), nullptr, 3));  // label fits, pointer does not
    EXPECT_EQ(1u, m.recorded());
    // The same name fits once there are 2 bytes for the label and 2 for the pointer, which also
    // shows that the failed tries left the table usable.
    EXPECT_EQ(4, m.pack(wire("x.a.b"), nullptr, 4));
}

TEST(Pack, RefusesMalformedSource) {
    unsigned char out[300];
    // A source name must be uncompressed, so even a well-formed pointer in it is refused.
    Bytes pointer{1, 'a', 0xC0, 12};
    EXPECT_EQ(-1, ns_name_pack(pointer.data(), out, sizeof out, nullptr, nullptr));
    Bytes extended{0x41, 'a', 0};
    EXPECT_EQ(-1, ns_name_pack(extended.data(), out, sizeof out, nullptr, nullptr));
    Bytes overlong;
    // Four labels of 64 bytes and the root make 257, over the limit of 255. The 300-byte buffer
    // rules out lack of room as the cause.
    for (int i = 0; i < 4; ++i) {
        overlong.push_back(63);
        overlong.insert(overlong.end(), 63, 'o');
    }
    overlong.push_back(0);
    EXPECT_EQ(-1, ns_name_pack(overlong.data(), out, sizeof out, nullptr, nullptr));
}

} // namespace
