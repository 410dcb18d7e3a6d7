// The read budget and a session's message queue against small reference
// models: a few hundred generated sequences of operations each, from a
// fixed seed; a mismatch prints the sequence that led to it. Then the
// hand-overs between long polls of one session, on threads.

#include "MessageChannel.h"
#include "MessengerTestSupport.h"
#include "ReadBudget.h"
#include "SessionState.h"

#include "Message.pb.h"
#include "ProtoParseSize.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QUuid>

#include <algorithm>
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

namespace {

// A body a reader may get, with what the model knows of it.
struct ModelBody {
    QString name;
    QByteArray body;   // gzip
    qint64 raw = 0;    // what it decompresses to
    qint64 cost = 0;   // the parse estimate
    int messages = 0;
    bool readable = true;
};

QList<ModelBody> ModelBodies()
{
    QList<ModelBody> bodies;
    for (const auto& shape : {std::pair<int, int>{200, 40}, {2000, 10}, {3000, 100}, {6000, 60}, {9000, 20}}) {
        const q4pb::MessageBundle bundle = PaddedBundle(shape.first, shape.second);
        const std::string raw = bundle.SerializeAsString();
        ModelBody b;
        b.name = QStringLiteral("%1 messages of %2 bytes").arg(shape.first).arg(shape.second);
        b.body = GzipOf(bundle);
        b.raw = qint64(raw.size());
        b.cost = qint64(*ProtoParse::EstimateParsedBytes(bundle, raw.data(), raw.size(), size_t(1) << 40));
        b.messages = shape.first;
        bodies << b;
    }
    ModelBody cut = bodies.last();
    cut.name += QStringLiteral(", cut short");
    cut.body.chop(cut.body.size() / 3);
    cut.readable = false;
    bodies << cut;
    return bodies;
}

}  // namespace

TEST(ReadBodyModel, EachReadTakesAllItsRoomAtOnceOrNone)
{
    // Bursts of readers as a server has them: each holds its body as it
    // arrived, then the bodies are read in a random order while messages
    // read before are still held by their handlers, which end at random.
    // A read succeeds exactly when its decompressed bytes and its estimate
    // fit beside everything held at that moment, and a body refused gives
    // its room back at once, so the last of a burst whose others were all
    // refused is read whenever it fits alone.
    const QList<ModelBody> kinds = ModelBodies();
    qint64 largest = 0;
    for (const ModelBody& b : kinds)
        largest = qMax(largest, b.body.size() + b.raw + b.cost);
    std::mt19937 random(67);
    for (int c = 0; c < kCases; ++c) {
        ReadBudget budget(largest / 2 + qint64(random() % quint32(largest)));
        struct Reader {
            const ModelBody* kind = nullptr;
            std::unique_ptr<ReadHold> hold;
            qint64 body = 0;  // the model's: held for the body
            qint64 kept = 0;  // held for the parsed message
            bool read = false;
        };
        std::vector<Reader> readers(size_t(2 + random() % 6));
        qint64 held = 0;
        QStringList steps;
        auto fail = [&] {
            return "case " + std::to_string(c) + ", budget " + std::to_string(budget.Capacity()) + ": after\n  " +
                   steps.join(QStringLiteral("\n  ")).toStdString();
        };
        for (size_t r = 0; r < readers.size(); ++r) {
            Reader& reader = readers[r];
            reader.kind = &kinds[int(random() % quint32(kinds.size()))];
            reader.hold = std::make_unique<ReadHold>(budget, reader.kind->body.size());
            const qint64 bytes = reader.kind->body.size();
            const bool fits = held + bytes <= budget.Capacity();
            steps << QStringLiteral("reader %1 gets %2 (%3 bytes)").arg(r).arg(reader.kind->name).arg(bytes);
            ASSERT_EQ(reader.hold->TakeForBody(bytes), fits) << fail();
            reader.hold->MarkArrived();
            if (fits)
                held += reader.body = bytes;
            else
                reader.read = true;  // refused as it arrived
        }
        std::vector<size_t> order(readers.size());
        for (size_t r = 0; r < order.size(); ++r)
            order[r] = r;
        std::shuffle(order.begin(), order.end(), random);
        for (size_t r : order) {
            Reader& reader = readers[r];
            if (reader.read)
                continue;
            reader.read = true;
            const ModelBody& kind = *reader.kind;
            const bool expected = kind.readable && held + kind.raw + kind.cost <= budget.Capacity();
            // In pieces of random sizes, as blocks arrive.
            QList<QByteArray> pieces;
            for (int at = 0; at < kind.body.size();) {
                const int size = 1 + int(random() % 40000);
                pieces << kind.body.mid(at, size);
                at += size;
            }
            q4pb::MessageBundle bundle;
            QString error;
            size_t parsed = 0;
            const bool got = Channel::ReadBody(pieces, bundle, &error, reader.hold.get(), &parsed);
            steps << QStringLiteral("reader %1 reads, holding %2: %3").arg(r).arg(held).arg(got ? "read" : error);
            ASSERT_EQ(got, expected) << fail();
            // Read or refused, the body goes with its room.
            held -= reader.body;
            reader.body = 0;
            if (got) {
                ASSERT_EQ(bundle.message_size(), kind.messages) << fail();
                ASSERT_EQ(qint64(parsed), kind.cost) << fail();
                held += kind.cost;
                reader.kept = kind.cost;
            }
            ASSERT_EQ(budget.Held(), held) << fail();
            // A handler ends now and then.
            if (random() % 3 == 0) {
                Reader& done = readers[random() % readers.size()];
                if (done.hold && done.read) {
                    steps << QStringLiteral("a handler ends, giving back %1").arg(done.body + done.kept);
                    held -= done.body + done.kept;
                    done.hold.reset();
                    done.body = done.kept = 0;
                    ASSERT_EQ(budget.Held(), held) << fail();
                }
            }
        }
        readers.clear();
        ASSERT_EQ(budget.Held(), 0) << fail();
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

namespace {

// One long poll of `state` on a thread of its own.
std::future<q4pb::MessageBundle> PollAsync(SessionState& state)
{
    return std::async(std::launch::async, [&state] {
        q4pb::MessageBundle bundle;
        state.FillMessageBundle(bundle);
        return bundle;
    });
}

// Waits until one of the two polls has answered; it is then `first`.
void WaitForFirst(std::future<q4pb::MessageBundle>*& first, std::future<q4pb::MessageBundle>*& second)
{
    while (first->wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        if (second->wait_for(std::chrono::milliseconds(5)) == std::future_status::ready)
            std::swap(first, second);
}

}  // namespace

TEST(SessionStatePolls, ANewerPollAnswersTheOlderEmptyAfterTheSupersededHold)
{
    MessengerOptions options = FastOptions();
    options.longPollHoldMs = 20000;
    SessionState state(QUuid::createUuid(), options);
    auto poll = [&] { return PollAsync(state); };
    // Whichever comes second is the newer: the other answers after the
    // superseded-poll hold, one stays held.
    std::future<q4pb::MessageBundle> older = poll();
    std::future<q4pb::MessageBundle> newer = poll();
    std::future<q4pb::MessageBundle>* answered = &older;
    std::future<q4pb::MessageBundle>* held = &newer;
    WaitForFirst(answered, held);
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

TEST(SessionStatePolls, ASupersededPollTakesNothingWhileItWaitsToAnswer)
{
    MessengerOptions options = FastOptions();
    options.longPollHoldMs = 20000;
    options.supersededPollHoldMs = 20000;
    SessionState state(QUuid::createUuid(), options);
    auto poll = [&] { return PollAsync(state); };
    std::future<q4pb::MessageBundle> older = poll();
    std::future<q4pb::MessageBundle> newer = poll();
    // Once both are held, a message goes to the newer alone, whichever it
    // is (a poll that comes in after the message takes it all the same).
    WaitUntil([] { return false; }, 300);
    ASSERT_TRUE(state.QueueMessage(Typed(q4pb::Message::MSG_HEARTBEAT)));
    std::future<q4pb::MessageBundle>* carried = &older;
    std::future<q4pb::MessageBundle>* waiting = &newer;
    WaitForFirst(carried, waiting);
    const q4pb::MessageBundle one = carried->get();
    ASSERT_EQ(one.message_size(), 1);
    state.Delivered();
    // The superseded one answers, empty, only when the session ends.
    EXPECT_EQ(waiting->wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    state.BeginDisconnect();
    const q4pb::MessageBundle ended = waiting->get();
    EXPECT_TRUE(ended.sender_disconnecting());
    EXPECT_EQ(ended.message_size(), 0);
}
