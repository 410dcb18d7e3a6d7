#pragma once

// The waits and limits of one messaging endpoint. The product always uses
// the defaults; tests shorten them so that time-outs take milliseconds.
// Every connection, thread, server and session state of a Messenger reads
// them from the Messenger that made it.

namespace KIV_Messaging {

class ReadBudget;

struct MessengerOptions {
    // Client: the longest wait for the server's session id and for each
    // synchronous reply.
    int replyWaitMs = 180000;
    // Client: a long poll without an answer after this long reports a
    // connection error (and again every period until it ends).
    int pollWatchdogMs = 310000;
    // Client: after an unreadable long-poll answer the next poll follows
    // after this pause instead of at once.
    int unreadablePollRetryMs = 1000;
    // Client: the out queue is looked at again after this long while a
    // bundle post is in flight.
    int outQueueRetryMs = 200;
    // Client teardown: the longest wait for the farewell post's answer, then
    // for each thread to end.
    int farewellWaitMs = 3000;
    int threadEndWaitMs = 5000;

    // Server: a whole request (request line, headers, body) must arrive
    // within this time.
    int requestDeadlineMs = 15000;
    // Server: how long a reply may take to leave before the socket is closed.
    int disconnectWaitMs = 10000;
    // Server: after its reply, how long a connection waits for the peer to
    // close before it is closed from this side. The wait takes no pool
    // thread.
    int closeWaitMs = 1000;
    // Server: how long a long poll is held while its session has nothing
    // queued.
    int longPollHoldMs = 30000;
    // Server: a held poll that a newer poll of its session supersedes
    // takes nothing more and answers, empty, this long after (or at the
    // end of its hold, when that comes first). Two clients of one session
    // that poll again at once after every answer so make one answer per
    // period between them, not one per round trip.
    int supersededPollHoldMs = 1000;
    // Server: sessions without a long poll for longer than this are removed
    // by the sweep, which runs every reaperPeriodMs.
    int idleLimitSeconds = 1200;
    int reaperPeriodMs = 1200000;
    // Server: how long a message waits for room in a full session queue
    // (the disconnect notice never waits: a full queue drops it).
    int queueSlotWaitMs = 10000;
    // Server: removing sessions waits once, up to this long, for the
    // operations on all of them (long polls picking up the notice) to end.
    int pickupWaitMs = 2000;
    // Server: the budget that reading request bodies takes room from; null
    // for the process's (ReadBudget::Process()). Not owned: it outlives the
    // Messenger.
    ReadBudget* readBudget = nullptr;
};

}  // namespace KIV_Messaging
