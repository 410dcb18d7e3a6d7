/*
 * Collects a body of known length into blocks. Append and ReadFrom both fill the last block and
 * open another through startBlock only when it is full, so `received` rises by exactly what was
 * stored, and the body is complete once it reaches the length.
 */
#include "RequestBody.h"

#include "ServerConnection.h"

namespace KIV_Messaging {

RequestBody::RequestBody(ReadBudget& budget, qint64 length) : hold(budget, length), length(length) {}

bool RequestBody::startBlock()
{
    // A body of 20000 bytes gets a block of 16384 and then one of 3616, so the room taken adds up
    // to the length.
    const int size = int(qMin<qint64>(kBlockBytes, length - received));
    if (!hold.TakeForBody(size))
        return false;
    blocks.append(QByteArray());
    blocks.last().reserve(size);
    lastBlockRoom = size;
    return true;
}

RequestBody::Step RequestBody::Append(const QByteArray& bytes)
{
    int offset = 0;
    // Bytes past the length are not stored: with 100 of 120 received, 50 more add 20.
    const int wanted = int(qMin<qint64>(bytes.size(), length - received));
    while (offset < wanted) {
        if (lastBlockFull() && !startBlock())
            return Step::NoRoom;
        QByteArray& block = blocks.last();
        const int n = qMin(wanted - offset, lastBlockRoom - block.size());
        block.append(bytes.constData() + offset, n);
        offset += n;
        received += n;
    }
    return Step::Data;
}

RequestBody::Step RequestBody::ReadFrom(ServerConnection& connection)
{
    // A complete body has no unfilled block, so going on would open one of size 0.
    if (Complete())
        return Step::Data;
    if (lastBlockFull() && !startBlock())
        return Step::NoRoom;
    QByteArray& block = blocks.last();
    const int before = block.size();
    switch (connection.ReadAvailable(block, lastBlockRoom - before)) {
    case ServerConnection::Read::Data:
        received += block.size() - before;
        return Step::Data;
    case ServerConnection::Read::NothingYet:
        return Step::NothingYet;
    case ServerConnection::Read::EndOfStream:
    case ServerConnection::Read::Failed:
        break;
    }
    return Step::Ended;
}

bool RequestBody::lastBlockFull() const
{
    return blocks.isEmpty() || blocks.last().size() >= lastBlockRoom;
}

void RequestBody::Release()
{
    blocks.clear();
    lastBlockRoom = 0;
    hold.GiveBody();
}

QList<QByteArray> RequestBody::TakeBlocks()
{
    QList<QByteArray> taken;
    taken.swap(blocks);
    lastBlockRoom = 0;
    return taken;
}

}  // namespace KIV_Messaging
