// The read budget and a session's message queue against small reference
// models: a few hundred generated sequences of operations each, from a
// fixed seed; a mismatch prints the sequence that led to it. Then the
// hand-overs between long polls of one session, on threads.

#include "MessengerTestSupport.h"
#include "ReadBudget.h"
#include "SessionState.h"

#include "Message.pb.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QUuid>

#include <array>
#include <deque>
#include <future>
#include <optional>
#include <random>

using namespace KIV_Messaging;
using namespace MessengerTest;

namespace {

constexpr int kCases = 300;
constexpr int kSteps = 40;

// What the budget should hold, hold by hold.
struct HoldModel {
    bool live = false;
    bool small = false;
    bool arrived = false;
    qint64 body = 0;
    qint64 rest = 0;
};

}  // namespace

TEST(ReadBudgetModel, EveryTakeAndGiveMatchesTheModel)
{
    constexpr qint64 kCapacity = qint64(1) << 20;  // a small body is a sixteenth of it
    std::mt19937 random(61);
    for (int c = 0; c < kCases; ++c) {
        ReadBudget budget(kCapacity);
        std::array<std::unique_ptr<ReadHold>, 4> holds;
        std::array<HoldModel, 4> model;
        QStringList steps;
        for (int step = 0; step < kSteps; ++step) {
            const int h = int(random() % holds.size());
            const qint64 bytes = 1 + qint64(random() % 300000);
            HoldModel& m = model[size_t(h)];
            qint64 held = 0, arriving = 0;
            for (const HoldModel& other : model) {
                held += other.body + other.rest;
                arriving += other.arrived ? 0 : other.body;
            }
            bool expected = true, got = true;
            QString text;
            if (!m.live) {
                const bool small = random() % 2 == 0;
                holds[size_t(h)] = std::make_unique<ReadHold>(
                    budget, small ? ReadBudget::kSmallBodyBytes : ReadBudget::kSmallBodyBytes + 1);
                m = HoldModel{true, small};
                text = QStringLiteral("hold %1 for a %2 body").arg(h).arg(small ? "small" : "large");
            } else {
                ReadHold& hold = *holds[size_t(h)];
                switch (random() % 7) {
                case 0:
                case 1:
                    text = QStringLiteral("hold %1 takes %2 for its body").arg(h).arg(bytes);
                    expected = held + bytes <= kCapacity &&
                               (m.arrived || m.small || arriving + bytes <= kCapacity / 2);
                    got = hold.TakeForBody(bytes);
                    if (expected)
                        m.body += bytes;
                    break;
                case 2:
                    text = QStringLiteral("hold %1 arrives").arg(h);
                    hold.MarkArrived();
                    m.arrived = true;
                    break;
                case 3:
                    text = QStringLiteral("hold %1 takes %2 for reading").arg(h).arg(bytes);
                    expected = held + bytes <= kCapacity;
                    got = hold.Take(bytes);
                    if (expected)
                        m.rest += bytes;
                    break;
                case 4:
                    text = QStringLiteral("hold %1 gives back %2").arg(h).arg(bytes);
                    hold.Give(bytes);
                    m.rest -= qMin(bytes, m.rest);
                    break;
                case 5:
                    text = QStringLiteral("hold %1 gives back its body").arg(h);
                    hold.GiveBody();
                    m.body = 0;
                    break;
                case 6:
                    text = QStringLiteral("hold %1 ends").arg(h);
                    holds[size_t(h)].reset();
                    m = HoldModel();
                    break;
                }
            }
            steps << text;
            held = arriving = 0;
            for (const HoldModel& other : model) {
                held += other.body + other.rest;
                arriving += other.arrived ? 0 : other.body;
            }
            ASSERT_TRUE(got == expected && budget.Held() == held && budget.Arriving() == arriving)
                << "case " << c << ": after\n  " << steps.join(QStringLiteral("\n  ")).toStdString() << "\nexpected "
                << expected << ", held " << held << ", arriving " << arriving << "; got " << got << ", held "
                << budget.Held() << ", arriving " << budget.Arriving();
        }
        holds = {};
        ASSERT_EQ(budget.Held(), 0);
        ASSERT_EQ(budget.Arriving(), 0);
    }
}

TEST(SessionStateModel, PollsDeliverEveryMessageOnceAndInOrder)
{
    MessengerOptions options;
    options.longPollHoldMs = 0;  // a poll with nothing to take answers at once
    options.queueSlotWaitMs = 0;
    options.pickupWaitMs = 0;
    std::mt19937 random(61);
    for (int c = 0; c < kCases; ++c) {
        SessionState state(QUuid::createUuid(), options);
        // The model: the queue's sequence numbers, the one out, the next.
        std::deque<quint32> queue;
        std::optional<quint32> out;
        quint32 next = SessionState::kFirstSequenceNum;
        bool ending = false;
        QList<quint32> delivered;
        q4pb::MessageBundle outBundle;
        QStringList steps;
        auto fail = [&](const std::string& what) {
            return "case " + std::to_string(c) + ": " + what + " after\n  " +
                   steps.join(QStringLiteral("\n  ")).toStdString();
        };
        auto poll = [&] {
            q4pb::MessageBundle bundle;
            const bool taken = state.FillMessageBundle(bundle);
            const bool expected = !out && !queue.empty();
            EXPECT_EQ(taken, expected) << fail("poll");
            EXPECT_EQ(bundle.sender_disconnecting(), ending) << fail("poll");
            if (!taken || !expected)
                return taken;
            EXPECT_EQ(bundle.message(0).sequence_num(), queue.front()) << fail("poll");
            out = queue.front();
            queue.pop_front();
            outBundle = bundle;
            return true;
        };
        // Queued messages, with room for the one out, are many to start
        // with, and the session ends in one case of four.
        const int queueWeight = int(random() % 4);
        const int endAt = random() % 4 == 0 ? int(random() % kSteps) : -1;
        for (int step = 0; step < kSteps * 2; ++step) {
            if (step == endAt) {
                steps << QStringLiteral("the session ends");
                state.BeginDisconnect();
                ending = true;
                if (queue.size() + (out ? 1 : 0) < size_t(SessionState::kCapacity))
                    queue.push_back(next++);  // the notice
                continue;
            }
            const int op = int(random() % (4 + queueWeight));
            if (op >= 3) {
                steps << QStringLiteral("queue");
                const bool expected = !ending && queue.size() + (out ? 1 : 0) < size_t(SessionState::kCapacity);
                ASSERT_EQ(state.QueueMessage(Typed(q4pb::Message::MSG_HEARTBEAT)), expected) << fail("queue");
                if (expected)
                    queue.push_back(next++);
            } else if (op == 0) {
                steps << QStringLiteral("poll");
                poll();
            } else if (op == 1) {
                steps << QStringLiteral("delivered");
                state.Delivered();
                if (out)
                    delivered << *out;
                out.reset();
                outBundle.Clear();
            } else {
                steps << QStringLiteral("given back");
                state.GiveBack(outBundle);
                if (out)
                    queue.push_front(*out);
                out.reset();
                outBundle.Clear();
            }
            ASSERT_EQ(state.QueuedCount(), int(queue.size())) << fail("count");
            if (testing::Test::HasFailure())
                return;
        }
        // Everything queued reaches the client, once and in order.
        state.Delivered();
        if (out)
            delivered << *out;
        out.reset();
        for (;;) {
            if (!poll())
                break;
            state.Delivered();
            delivered << *out;
            out.reset();
        }
        QList<quint32> all;
        for (quint32 n = SessionState::kFirstSequenceNum; n < next; ++n)
            all << n;
        ASSERT_EQ(delivered, all) << fail("delivered");
    }
}

TEST(SessionStatePolls, ANewerPollAnswersTheOlderAtOnceEmpty)
{
    MessengerOptions options = FastOptions();
    options.longPollHoldMs = 20000;
    SessionState state(QUuid::createUuid(), options);
    auto poll = [&] {
        return std::async(std::launch::async, [&] {
            q4pb::MessageBundle bundle;
            state.FillMessageBundle(bundle);
            return bundle;
        });
    };
    // Whichever comes second is the newer: the other answers, one stays held.
    std::future<q4pb::MessageBundle> older = poll();
    std::future<q4pb::MessageBundle> newer = poll();
    std::future<q4pb::MessageBundle>* answered = &older;
    std::future<q4pb::MessageBundle>* held = &newer;
    while (answered->wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        if (held->wait_for(std::chrono::milliseconds(5)) == std::future_status::ready)
            std::swap(answered, held);
    const q4pb::MessageBundle empty = answered->get();
    EXPECT_EQ(empty.message_size(), 0);
    EXPECT_FALSE(empty.sender_disconnecting());
    ASSERT_TRUE(state.QueueMessage(Typed(q4pb::Message::MSG_HEARTBEAT)));
    const q4pb::MessageBundle one = held->get();
    ASSERT_EQ(one.message_size(), 1);
    EXPECT_EQ(one.message(0).sequence_num(), SessionState::kFirstSequenceNum);
}

TEST(SessionStatePolls, WhileAMessageIsOutNoOtherPollTakesOne)
{
    MessengerOptions options = FastOptions();
    options.longPollHoldMs = 20000;
    SessionState state(QUuid::createUuid(), options);
    ASSERT_TRUE(state.QueueMessage(Typed(q4pb::Message::MSG_HEARTBEAT)));
    q4pb::MessageBundle first;
    ASSERT_TRUE(state.FillMessageBundle(first));  // 1001 is out
    std::future<q4pb::MessageBundle> next = std::async(std::launch::async, [&] {
        q4pb::MessageBundle bundle;
        state.FillMessageBundle(bundle);
        return bundle;
    });
    ASSERT_TRUE(state.QueueMessage(Typed(q4pb::Message::MSG_HEARTBEAT)));  // 1002 waits behind it
    state.GiveBack(first);
    const q4pb::MessageBundle again = next.get();
    ASSERT_EQ(again.message_size(), 1);
    EXPECT_EQ(again.message(0).sequence_num(), SessionState::kFirstSequenceNum);
    EXPECT_EQ(state.QueuedCount(), 1);
}
