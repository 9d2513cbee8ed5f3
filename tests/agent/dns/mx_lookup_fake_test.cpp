// The lookup over the network against a scripted name server (fake_dns.js): forged and stray
// datagrams, resends, the stop flag, and answers a real server would not give. The first label
// of each name asked tells the fake server what to do.
#include "agent/dns/mx_lookup.h"
#include "agent/service/engine.h"
#include "tests/agent/dns/dns_peers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

class MxLookupFake : public ::testing::Test {
protected:
    void SetUp() override {
        stopRequested = 0;
        server_ = dns_peer_address("fake");
        ASSERT_FALSE(server_.empty()) << "the fake name server is not running";
    }
    void TearDown() override {
        if (stopper_.joinable())
            stopper_.join();
        stopRequested = 0;
    }

    // A name for this test alone whose first label picks the fake server's behaviour.
    std::string name(const std::string& behaviour) { return behaviour + "." + every_name(); }

    // The part that every name of this test ends in.
    std::string every_name() {
        if (tag_.empty())
            tag_ = unique_tag();
        return tag_ + ".fake.test";
    }

    int lookup(const std::string& domain) {
        return emq_mx_lookup(server_.c_str(), domain.c_str(), rows_, EMQ_MX_MAX_HOSTS);
    }

    // What the fake server received for domain and the names ending in it:
    // "q<count>.ids<distinct ids>.same<0|1>".
    std::string received(const std::string& domain) {
        MxHost row[1];
        if (emq_mx_lookup(server_.c_str(), ("stats." + domain).c_str(), row, 1) != 1)
            return "stats lookup failed";
        std::string text = row[0].hostName;
        return text.substr(0, text.find(".stats.invalid"));
    }

    // Sets the stop flag after ms, from another thread, as the service loop would.
    void stop_after(int ms) {
        stopper_ = std::thread([ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            stopRequested = 1;
        });
    }

    void expect_good_rows() {
        EXPECT_STREQ("mx1.example.test", rows_[0].hostName);
        EXPECT_EQ(10, rows_[0].preference);
        EXPECT_STREQ("mx2.example.test", rows_[1].hostName);
        EXPECT_EQ(20, rows_[1].preference);
    }

    std::string server_;
    std::string tag_;
    MxHost rows_[EMQ_MX_MAX_HOSTS];
    std::thread stopper_;
};

TEST_F(MxLookupFake, SortsTheAnswerByPreference) {
    ASSERT_EQ(2, lookup(name("good")));
    expect_good_rows();
    EXPECT_EQ("q1.ids1.same1", received(name("good")));
}

TEST_F(MxLookupFake, IdentifierIsRandomPerLookup) {
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(2, lookup(name("good")));
    std::string seen = received(name("good"));
    EXPECT_EQ("q4", seen.substr(0, 2));
    EXPECT_NE("q4.ids1.same1", seen) << "four lookups all used one identifier";
}

class MxLookupStray : public MxLookupFake, public ::testing::WithParamInterface<const char*> {};

// The fake server sends the stray datagram first and the real reply right after it.
TEST_P(MxLookupStray, IsIgnoredAndTheRealReplyTaken) {
    ASSERT_EQ(2, lookup(name(GetParam())));
    expect_good_rows();
    EXPECT_EQ("q1.ids1.same1", received(name(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Datagrams, MxLookupStray,
                         ::testing::Values("wrongid",           // forged, another identifier
                                           "noqr",              // response flag clear
                                           "othername",         // another question name
                                           "othertype",         // question type A
                                           "otherclass",        // question class CH
                                           "otherport",         // matching, but from another port
                                           "servfailotherid",   // server failure, another identifier
                                           "tiny",              // three bytes
                                           "huge"));            // larger than any answer

TEST_F(MxLookupFake, SilentServerGetsTheSameQueryAgainUntilTheLookupGivesUp) {
    // Scaled down from 3-second steps and 60 seconds: sends at steps 0 to 20, then gives up.
    EXPECT_EQ(EMQ_MX_NO_ANSWER,
              emq_mx_lookup_paced(server_.c_str(), name("silent").c_str(), rows_, EMQ_MX_MAX_HOSTS, 40, 800));
    EXPECT_EQ("q21.ids1.same1", received(name("silent")));
}

TEST_F(MxLookupFake, AnswerToAResentQueryIsTaken) {
    EXPECT_EQ(2, emq_mx_lookup_paced(server_.c_str(), name("late").c_str(), rows_, EMQ_MX_MAX_HOSTS, 100, 60000));
    EXPECT_EQ("q3.ids1.same1", received(name("late")));
}

TEST_F(MxLookupFake, StopFlagEndsTheWaitForASilentServer) {
    stop_after(200);
    EXPECT_EQ(EMQ_MX_NO_ANSWER, lookup(name("silent")));  // at the end of the first 3-second step
    stopRequested = 0;
    EXPECT_EQ("q1.ids1.same1", received(name("silent")));
}

TEST_F(MxLookupFake, StopFlagEndsAWaitFullOfStrayDatagrams) {
    stop_after(200);
    EXPECT_EQ(EMQ_MX_NO_ANSWER, lookup(name("stray")));
    stopRequested = 0;
    EXPECT_EQ("q1.ids1.same1", received(name("stray")));
}

TEST_F(MxLookupFake, StopFlagAlreadySetSendsNothing) {
    stopRequested = 1;
    EXPECT_EQ(EMQ_MX_NO_ANSWER, lookup(name("good")));
    stopRequested = 0;
    EXPECT_EQ("q0.ids0.same1", received(every_name()));
}

TEST_F(MxLookupFake, LabelOf64SendsNothing) {
    std::string tooLong = std::string(64, 'x') + "." + name("good");
    EXPECT_EQ(EMQ_MX_NO_ANSWER, lookup(tooLong));
    EXPECT_EQ("q0.ids0.same1", received(every_name()));
}

struct Answer {
    const char* behaviour;
    int result;
};

void PrintTo(const Answer& a, std::ostream* os) { *os << a.behaviour; }

class MxLookupAnswer : public MxLookupFake, public ::testing::WithParamInterface<Answer> {};

TEST_P(MxLookupAnswer, GivesItsResult) {
    EXPECT_EQ(GetParam().result, lookup(name(GetParam().behaviour)));
}

INSTANTIATE_TEST_SUITE_P(Answers, MxLookupAnswer,
                         ::testing::Values(Answer{"servfail", EMQ_MX_BAD_ANSWER},
                                           Answer{"refused", EMQ_MX_NONE},
                                           Answer{"nxdomain", EMQ_MX_NONE},
                                           Answer{"arecord", EMQ_MX_BAD_ANSWER},
                                           Answer{"badpointer", EMQ_MX_BAD_ANSWER},
                                           Answer{"pointerloop", EMQ_MX_BAD_ANSWER},
                                           Answer{"cut", EMQ_MX_BAD_ANSWER}));

TEST_F(MxLookupFake, ManyAnswersFillTheCapacityOnly) {
    // 128 answers of preferences 500 down to 373, then mx128 and mx129 of preferences 0 and 1.
    ASSERT_EQ(128, lookup(name("many")));
    EXPECT_EQ("mx127." + name("many"), rows_[0].hostName);
    EXPECT_EQ(373, rows_[0].preference);
    EXPECT_EQ("mx0." + name("many"), rows_[127].hostName);
    EXPECT_EQ(500, rows_[127].preference);
}

TEST_F(MxLookupFake, RootExchangeIsAnEmptyName) {
    ASSERT_EQ(1, lookup(name("root")));
    EXPECT_STREQ("", rows_[0].hostName);
}

TEST_F(MxLookupFake, TruncatedAnswerGivesTheRecordsThatCame) {
    ASSERT_EQ(2, lookup(name("truncated")));
    EXPECT_STREQ("b.test", rows_[0].hostName);
    EXPECT_STREQ("a.test", rows_[1].hostName);
}

TEST(MxLookupArguments, MissingArgumentsAndUnusableServerText) {
    MxHost rows[4];
    EXPECT_EQ(EMQ_MX_BAD_ARGUMENT, emq_mx_lookup(nullptr, "example.test", rows, 4));
    EXPECT_EQ(EMQ_MX_BAD_ARGUMENT, emq_mx_lookup("", "example.test", rows, 4));
    EXPECT_EQ(EMQ_MX_BAD_ARGUMENT, emq_mx_lookup("127.0.0.1", nullptr, rows, 4));
    EXPECT_EQ(EMQ_MX_BAD_ARGUMENT, emq_mx_lookup("127.0.0.1", "", rows, 4));
    EXPECT_EQ(EMQ_MX_BAD_ARGUMENT, emq_mx_lookup("127.0.0.1", "example.test", nullptr, 4));
    EXPECT_EQ(EMQ_MX_BAD_ARGUMENT, emq_mx_lookup("127.0.0.1", "example.test", rows, 0));
    // Not a dotted address: no name resolution is tried, nothing is sent.
    EXPECT_EQ(EMQ_MX_NO_ANSWER, emq_mx_lookup("localhost", "example.test", rows, 4));
    EXPECT_EQ(EMQ_MX_NO_ANSWER, emq_mx_lookup("255.255.255.255", "example.test", rows, 4));
}

} // namespace
