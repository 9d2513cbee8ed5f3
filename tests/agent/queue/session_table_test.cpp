// The session table: slot choice, status words, session threads and the reconfiguration flag.
#include <gtest/gtest.h>

#include <string.h>

#include "agent/delivery/delivery.h"
#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/session_table.h"
#include "agent/service/engine.h"
#include "queue_test_support.h"

using namespace queue_test;

namespace {

// Tests drive the session table by writing the global slots and settings directly, then check
// which slot emq_free_slot() picks, what emq_session_stats() reports and what emq_sessions_busy()
// counts. Each test starts from reset_engine(), so ticks, results and flags of an earlier test do
// not leak in. Tests that need a live session fill a free slot, start a thread with
// emq_start_session() and hold it at an event in doubles(). That event must be set, and the
// sessions idle, before its handle is closed.
class SessionTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_engine();
    }
    void TearDown() override
    {
        // No thread will ever end a hand-marked slot, so its busy mark is cleared here. Otherwise
        // the wait below would use up its ten seconds.
        for (int k : handMarked) emq_sessions[k].busy = 0;
        wait_sessions_idle();
        // The block goes only after the wait, because an ending session looks at it to decide
        // whether there is a loop to wake.
        emq_engine_block = nullptr;
        emq_session_table_term();
    }

    // Slots a test marks busy without a session thread.
    void mark_busy(int k)
    {
        emq_sessions[k].busy = 1;
        handMarked.push_back(k);
    }
    std::vector<int> handMarked;

    // This is not a pure read: showing an ended session's outcome clears its startTick, for the
    // other slots as well as slot k. A test that cares about the first showing must call it once.
    static SessionStatusWord stats_of(int k)
    {
        SessionStatusWord words[EMQ_SESSION_SLOTS];
        emq_session_stats(words, EMQ_SESSION_SLOTS);
        return words[k];
    }
};

TEST_F(SessionTableTest, SlotsBeyondNumSessionAreDisabled)
{
    emq_config.numSession = 16;
    SessionStatusWord words[EMQ_SESSION_SLOTS];
    // The fill pattern makes a word that the call failed to write differ from both 0 and 1.
    memset(words, 0xAB, sizeof words);
    emq_session_stats(words, EMQ_SESSION_SLOTS);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(words[k], 1u) << k;
    for (int k = 16; k < EMQ_SESSION_SLOTS; ++k) EXPECT_EQ(words[k], 0u) << k;
    EXPECT_EQ(emq_config.numSession, 16u);
}

TEST_F(SessionTableTest, StatusReadClampsButDoesNotStoreNumSession)
{
    emq_config.numSession = 100;
    SessionStatusWord words[EMQ_SESSION_SLOTS];
    emq_session_stats(words, EMQ_SESSION_SLOTS);
    // 100 is read as 64 here, so the last slot, 63, counts as usable. The setting keeps its 100
    // until emq_free_slot() stores the clamped value.
    EXPECT_EQ(words[63], 1u);
    EXPECT_EQ(emq_config.numSession, 100u);
    emq_free_slot();
    EXPECT_EQ(emq_config.numSession, 64u);
}

TEST_F(SessionTableTest, ActiveWordCarriesTenthsOfSecondsSinceStart)
{
    mark_busy(0);
    // 2550 ms is 25.5 tenths, cut to 25. The upper bound of 26 allows for the clock moving on
    // before the read. The state sits in the low byte and the tenths above it.
    emq_sessions[0].startTick = GetTickCount() - 2550;
    SessionStatusWord word = stats_of(0);
    EXPECT_EQ(word & 0xFF, static_cast<unsigned>(EMQ_STATE_ACTIVE));
    unsigned tenths = word >> 8;
    EXPECT_GE(tenths, 25u);
    EXPECT_LE(tenths, 26u);
}

struct OutcomeCase {
    int result;
    DWORD endedAgoMs;
    unsigned state;
};

TEST_F(SessionTableTest, EndedSessionShowsItsOutcomeForFourSeconds)
{
    // A positive result shows as failed, zero as complete and a negative one as error. The last
    // case has the same result as the first, but ended 5000 ms ago, past the four seconds, so it
    // reads idle.
    const OutcomeCase cases[] = {
        {1, 1000, EMQ_STATE_FAILED},
        {0, 1000, EMQ_STATE_COMPLETE},
        {-1, 1000, EMQ_STATE_ERROR},
        {1, 5000, EMQ_STATE_IDLE},
    };
    for (const OutcomeCase& c : cases) {
        SessionSlot& slot = emq_sessions[0];
        DWORD now = GetTickCount();
        slot.startTick = now - c.endedAgoMs - 3000;
        slot.endTick = now - c.endedAgoMs;
        slot.result = c.result;
        SessionStatusWord word = stats_of(0);
        EXPECT_EQ(word & 0xFF, c.state) << c.result << " " << c.endedAgoMs;
        EXPECT_EQ(slot.startTick, 0u);   // the outcome has been shown
        if (c.state == EMQ_STATE_IDLE) {
            // The whole word is compared: idle carries no time in its upper bits. Both ticks are
            // zero afterwards, so the slot looks unused again.
            EXPECT_EQ(word, 1u);
            EXPECT_EQ(slot.endTick, 0u);
        }
    }
}

TEST_F(SessionTableTest, FreeSlotPrefersUnusedThenShownSlots)
{
    emq_config.numSession = 4;
    DWORD now = GetTickCount();
    mark_busy(0);
    emq_sessions[0].startTick = now;
    emq_sessions[1].startTick = now;   // just finished, outcome not yet shown
    emq_sessions[2].startTick = now;
    emq_sessions[2].endTick = now;
    emq_sessions[3].startTick = 0;     // shown or never used
    EXPECT_EQ(emq_free_slot(), &emq_sessions[3]);
    emq_sessions[3].startTick = now;
    EXPECT_EQ(emq_free_slot(), &emq_sessions[2]);
    // Slots 1 to 3 now look alike, with a start tick and no end tick, and the lowest of them is
    // taken.
    emq_sessions[2].endTick = 0;
    EXPECT_EQ(emq_free_slot(), &emq_sessions[1]);
    for (int k = 1; k < 4; ++k) mark_busy(k);
    // Slots from 4 up are not busy, but they lie beyond numSession and are not offered.
    EXPECT_EQ(emq_free_slot(), nullptr);
}

TEST_F(SessionTableTest, SessionRunsOnItsOwnThreadAndEndsFreeingTheSlot)
{
    TempFolder folder;
    emq_config.deleteOnSuccess = 1;
    std::string file = folder.sub("m1.pqf-busy");
    write_file(file, "x");
    // A manual-reset event stays set once opened, so a session that reaches it late still passes.
    doubles().gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SessionSlot* slot = emq_free_slot();
    ASSERT_NE(slot, nullptr);
    slot->kind = EMQ_SESSION_DELIVERY;
    wcscpy(slot->baseName, L"m1");
    wcsncpy(slot->path, test_files::wide(file).c_str(), 299);
    ASSERT_NE(emq_start_session(slot, emq_send_session), static_cast<uintptr_t>(-1));

    EXPECT_EQ(emq_sessions_busy(), 1);
    EXPECT_EQ(stats_of(0) & 0xFF, static_cast<unsigned>(EMQ_STATE_ACTIVE));
    SetEvent(doubles().gate);
    ASSERT_TRUE(wait_sessions_idle());
    CloseHandle(doubles().gate);
    doubles().gate = nullptr;

    EXPECT_EQ(doubles().deliveries, 1);
    EXPECT_EQ(doubles().wakes, 1);
    EXPECT_NE(slot->endTick, 0u);
    EXPECT_EQ(slot->result, 0);
    EXPECT_FALSE(file_exists(file));
    EXPECT_EQ(stats_of(0) & 0xFF, static_cast<unsigned>(EMQ_STATE_COMPLETE));
}

// A status read that comes between the start tick and the busy mark (it sees a free slot and
// clears its start tick) must not leave the new session timed from the system's start.
TEST_F(SessionTableTest, StatusReadDuringAStartKeepsTheSessionTime)
{
    TempFolder folder;
    std::string file = folder.sub("m2.pqf-busy");
    write_file(file, "x");
    doubles().gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SessionSlot* slot = emq_free_slot();
    ASSERT_NE(slot, nullptr);
    slot->kind = EMQ_SESSION_DELIVERY;
    wcscpy(slot->baseName, L"m2");
    wcsncpy(slot->path, test_files::wide(file).c_str(), 299);

    EnterCriticalSection(&emq_session_lock);   // the starter stops at the busy mark
    // A critical section lets its owner enter again, so a start on this thread would run straight
    // past the lock. A second thread is needed to stop at it.
    HANDLE starter = CreateThread(
        nullptr, 0,
        [](void* arg) -> DWORD {
            emq_start_session(static_cast<SessionSlot*>(arg), emq_send_session);
            return 0;
        },
        slot, 0, nullptr);
    ASSERT_NE(starter, nullptr);
    // The start tick is set before the lock is needed, so it appears while the starter is blocked.
    // The loop allows about a second for it.
    for (int i = 0; i < 500 && slot->startTick == 0; ++i) Sleep(2);
    ASSERT_NE(slot->startTick, 0u);
    SessionStatusWord words[EMQ_SESSION_SLOTS];
    emq_session_stats(words, EMQ_SESSION_SLOTS);   // the slot still reads free
    LeaveCriticalSection(&emq_session_lock);
    WaitForSingleObject(starter, 10000);
    CloseHandle(starter);

    SessionStatusWord word = stats_of(static_cast<int>(slot - emq_sessions));
    EXPECT_EQ(word & 0xFF, static_cast<unsigned>(EMQ_STATE_ACTIVE));
    EXPECT_LE(word >> 8, 50u) << "tenths of a second since the session started";
    SetEvent(doubles().gate);
    ASSERT_TRUE(wait_sessions_idle());
    CloseHandle(doubles().gate);
    doubles().gate = nullptr;
}

TEST_F(SessionTableTest, EndingWithoutARunningLoopWakesNothing)
{
    emq_engine_block = nullptr;
    // The mark is set directly, not through mark_busy(), since emq_end_session() itself has to
    // clear it.
    emq_sessions[0].busy = 1;
    emq_end_session(&emq_sessions[0]);
    EXPECT_EQ(emq_sessions[0].busy, 0);
    EXPECT_EQ(doubles().wakes, 0);
}

// At a stop the loop ends, and the process with it, as soon as it counts no busy slot: an ending
// session must be done with the loop's wake-up (its lock and event) before it counts as ended.
TEST_F(SessionTableTest, AnEndingSessionCountsAsBusyUntilItHasWokenTheLoop)
{
    doubles().wakeGate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SessionSlot* slot = emq_free_slot();
    ASSERT_NE(slot, nullptr);
    slot->kind = EMQ_SESSION_DELIVERY;
    wcscpy(slot->baseName, L"w");
    // The session body does nothing but end itself, so no file or delivery is involved and the
    // thread goes straight to the wake-up.
    ASSERT_NE(emq_start_session(slot, [](SessionSlot* s) { emq_end_session(s); }),
              static_cast<uintptr_t>(-1));
    for (int i = 0; i < 1000 && doubles().wakes == 0; ++i) Sleep(10);
    ASSERT_EQ(doubles().wakes, 1) << "the session reached its wake-up";

    // A lambda passed as a thread routine cannot capture locals, hence the static. It is set again
    // below because a static is initialised only once, even if the test is repeated in one
    // process.
    static volatile LONG counted = -1;
    counted = -1;
    HANDLE counter = CreateThread(
        nullptr, 0, [](void*) -> DWORD { counted = emq_sessions_busy(); return 0; }, nullptr, 0, nullptr);
    ASSERT_NE(counter, nullptr);
    // The timeout is the expected result here: the count must block while the session is inside
    // its wake-up.
    EXPECT_EQ(WaitForSingleObject(counter, 300), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the busy count did not wait for the wake-up (it read " << counted << ")";
    SetEvent(doubles().wakeGate);
    EXPECT_EQ(WaitForSingleObject(counter, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(counter);
    EXPECT_EQ(counted, 0);
    ASSERT_TRUE(wait_sessions_idle());
    CloseHandle(doubles().wakeGate);
    doubles().wakeGate = nullptr;
}

TEST_F(SessionTableTest, ReconfigureSetsTheFlagAndWakesTheLoop)
{
    emq_reconfigure();
    emq_reconfigure();
    // The flag is not a counter: two requests leave it at 1, though each one wakes the loop.
    EXPECT_EQ(reconfigurePending, 1);
    EXPECT_EQ(doubles().wakes, 2);
}

TEST_F(SessionTableTest, BusyCountLooksOnlyAtUsedSlotsAndStoresTheClamp)
{
    emq_config.numSession = 2;
    mark_busy(0);
    mark_busy(5);
    // Slot 5 is busy but beyond the limit of 2, so only slot 0 counts. With 1000 clamped to 64
    // both are within range and the count is 2.
    EXPECT_EQ(emq_sessions_busy(), 1);
    emq_config.numSession = 1000;
    EXPECT_EQ(emq_sessions_busy(), 2);
    EXPECT_EQ(emq_config.numSession, 64u);
}

}  // namespace
