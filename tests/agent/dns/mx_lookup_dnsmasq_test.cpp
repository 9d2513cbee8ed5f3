// The lookup against a real name server: dnsmasq with the records of dnsmasq.conf.
#include "agent/dns/mx_lookup.h"
#include "agent/service/engine.h"
#include "tests/agent/dns/dns_peers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

class MxLookupDnsmasq : public ::testing::Test {
protected:
    // A stop flag left set would end the lookups without an answer, so it is cleared first. A
    // missing server fails the test instead of skipping it.
    void SetUp() override {
        stopRequested = 0;
        server_ = dns_peer_address("dnsmasq");
        ASSERT_FALSE(server_.empty()) << "dnsmasq is not running";
    }

    int lookup(const char* domain, int capacity = EMQ_MX_MAX_HOSTS) {
        return emq_mx_lookup(server_.c_str(), domain, rows_, capacity);
    }

    std::string server_;
    MxHost rows_[EMQ_MX_MAX_HOSTS];
};

TEST_F(MxLookupDnsmasq, ExchangersComeSortedByPreference) {
    ASSERT_EQ(2, lookup("example.test"));
    EXPECT_STREQ("mx1.example.test", rows_[0].hostName);
    EXPECT_EQ(10, rows_[0].preference);
    EXPECT_STREQ("mx2.example.test", rows_[1].hostName);
    EXPECT_EQ(20, rows_[1].preference);
}

TEST_F(MxLookupDnsmasq, DomainCaseAndTrailingDotDoNotMatter) {
    for (const char* domain : {"EXAMPLE.Test", "example.test."}) {
        ASSERT_EQ(2, lookup(domain)) << domain;
        EXPECT_STREQ("mx1.example.test", rows_[0].hostName) << domain;
    }
}

TEST_F(MxLookupDnsmasq, LowestPreferenceFirstThenTheOthers) {
    // b.tie.test stands alone at the lowest preference. The other two share 20, so their order is
    // left open and they are compared as a set.
    ASSERT_EQ(3, lookup("tie.test"));
    EXPECT_STREQ("b.tie.test", rows_[0].hostName);
    EXPECT_EQ((std::set<std::string>{"a.tie.test", "c.tie.test"}),
              (std::set<std::string>{rows_[1].hostName, rows_[2].hostName}));
    EXPECT_EQ(20, rows_[1].preference);
    EXPECT_EQ(20, rows_[2].preference);
}

TEST_F(MxLookupDnsmasq, CapacityLimitsTheRows) {
    // The domain has three exchangers, but the result counts the rows filled, not the records
    // found.
    ASSERT_EQ(1, lookup("tie.test", 1));
}

TEST_F(MxLookupDnsmasq, NameWithoutMxRecordsHasNoMailExchanger) {
    // An empty answer, an unknown name and a refusal share one result, kept apart from
    // EMQ_MX_BAD_ANSWER.
    EXPECT_EQ(EMQ_MX_NONE, lookup("plain.test"));     // the name exists, no MX
    EXPECT_EQ(EMQ_MX_NONE, lookup("missing.test"));   // no such name
    EXPECT_EQ(EMQ_MX_NONE, lookup("elsewhere.example"));  // refused: no upstream server
}

TEST_F(MxLookupDnsmasq, AnswerStartingWithACnameIsABadAnswer) {
    EXPECT_EQ(EMQ_MX_BAD_ANSWER, lookup("alias.test"));
}

TEST_F(MxLookupDnsmasq, LongExchangeNameIsCutTo127Characters) {
    ASSERT_EQ(1, lookup("long.test"));
    // Four labels of 49 characters and three dots make 199, which DNS allows, so the cut to 127
    // comes from the lookup. The shortened row still counts and keeps its preference.
    std::string label(49, 'q');
    std::string full = label + "." + label + "." + label + "." + label;
    EXPECT_EQ(full.substr(0, 127), std::string(rows_[0].hostName));
    EXPECT_EQ(5, rows_[0].preference);
}

} // namespace
