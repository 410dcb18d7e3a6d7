#pragma once

// A request body as the socket server receives it: blocks of one read each,
// every block's room taken from the read budget before its bytes are read,
// so that the body holds only what has arrived (at most one read ahead) and
// nothing for the length it announced. A block that finds no room refuses
// the body at once: its blocks are freed and the request gets its error
// reply. Used by one thread at a time; what it holds goes back to the
// budget when it is destroyed.

#include "ReadBudget.h"

#include <QByteArray>
#include <QList>

namespace KIV_Messaging {

class ServerConnection;

class RequestBody {
public:
    // The most a block (one read) holds.
    static constexpr int kBlockBytes = 16384;

    RequestBody(ReadBudget& budget, qint64 length);

    enum class Step { Data, NothingYet, Ended, NoRoom };
    // Bytes that came with the header block.
    Step Append(const QByteArray& bytes);
    // One read of what has arrived, without waiting. Ended: the stream
    // ended or failed first.
    Step ReadFrom(ServerConnection& connection);
    // Frees the blocks (the body is refused).
    void Release();

    qint64 Length() const { return length; }
    qint64 Received() const { return received; }
    bool Complete() const { return received >= length; }

    // The body is in: it no longer counts among the bodies arriving.
    void MarkArrived() { hold.MarkArrived(); }
    // The blocks, handed over for reading; the hold keeps their room until
    // the reader gives it back.
    QList<QByteArray> TakeBlocks();
    ReadHold& Hold() { return hold; }

private:
    // Room for the next block, and the block; false without room.
    bool startBlock();
    bool lastBlockFull() const;

    ReadHold hold;
    const qint64 length;
    qint64 received = 0;
    QList<QByteArray> blocks;  // each filled to its room before the next one starts
    int lastBlockRoom = 0;     // the room taken for the last block
};

}  // namespace KIV_Messaging
