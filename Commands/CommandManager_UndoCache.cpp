// The command manager's undo/redo cache: memory, private files, junk drawer.

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "CommandManager.h"
#include "GuidHelper.h"
#include "JunkPersistence.h"
#include "PersistenceManager.h"
#include "ProtoParse.h"

namespace {

// The project database of the project given.
constexpr int kProjectDatabaseScope = 1;

// File layout: magic, format version (u32), type name length (u32), type
// name, payload length (u64), SHA-256 of type name and payload, payload.
// Integers little-endian.
constexpr char kMagic[4] = {'C', 'M', 'U', 'R'};
// readUndoFile discards a file with any other version, so a change to the layout needs a new
// number here; old files are then dropped, not misread.
constexpr quint32 kFormatVersion = 1;
constexpr quint32 kMaxTypeName = 1024;
constexpr int kDigestBytes = 32;

QByteArray digest(const std::string& typeName, const std::string& payload)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(typeName.data(), int(typeName.size()));
    hash.addData(payload.data(), int(payload.size()));
    return hash.result();
}

// Writes the value's own width, so the template argument at the call fixes the file layout:
// append<quint32> adds 4 bytes, append<quint64> 8.
template <typename T>
void append(std::string& out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Reads a value at the offset and moves past it, or returns false and leaves both untouched. The
// offset must not exceed the size, as the unsigned subtraction would wrap round.
template <typename T>
bool take(const std::string& in, size_t& at, T& value)
{
    if (in.size() - at < sizeof(T))
        return false;
    value = qFromLittleEndian<T>(in.data() + at);
    at += sizeof(T);
    return true;
}

QString osError() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

QString UndoRedoItemKey::KeyText() const
{
    return diffId.toString() + GuidHelper::Xor(itemId, itemVersion).toString();
}

// The junk drawer is keyed by two ids, so item id and version are combined into one.
// GetUndoRedoItem and PersistUndoRedoItems must both use this form, or a stored row is not found
// again.
QUuid UndoRedoItemKey::JunkVersion() const { return GuidHelper::Xor(itemId, itemVersion); }

// Spells out all three ids, so items whose id and version combine to the same junk version stay
// apart in memory and on disk. Also serves as the file name: three braced ids of 38 characters
// make 114, with no slash among them.
QString UndoRedoItemKey::CacheText() const
{
    return diffId.toString() + itemId.toString() + itemVersion.toString();
}

QString CommandManager::UndoRedoFolderPath()
{
    return QDir::tempPath() + QStringLiteral("/corvanemodel-undo-") + QString::number(::getuid());
}

QString CommandManager::UndoRedoFilePath(const UndoRedoItemKey& key)
{
    return UndoRedoFolderPath() + QLatin1Char('/') + key.CacheText();
}

bool CommandManager::IsPrivateUndoFolder(const QString& path, uint uid)
{
    struct stat info;
    // lstat examines a link itself, so a link to a suitable directory fails the S_ISDIR test
    // below.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // The mask keeps the setuid, setgid and sticky bits in the comparison: 01700 is refused just
    // as 0755 is.
    return S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & 07777) == 0700;
}

QString CommandManager::usableUndoFolder()
{
    const QString folder = UndoRedoFolderPath();
    const QByteArray encoded = QFile::encodeName(folder);
    // Creating first and accepting EEXIST leaves no gap between a test for existence and the
    // creation. Whatever already stood there is judged by the check below, which runs on every
    // call; only the warning is limited to one.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        if (!warnedUndoFolder)
            qWarning().noquote() << "CommandManager: cannot create the undo folder" << folder << ":" << osError()
                                 << "- undo items are kept in memory and the database only";
        warnedUndoFolder = true;
        return QString();
    }
    if (!IsPrivateUndoFolder(folder, ::getuid())) {
        if (!warnedUndoFolder)
            qWarning().noquote() << "CommandManager: the undo folder" << folder
                                 << "is not a private directory of this user (mode 0700)"
                                 << "- undo items are kept in memory and the database only";
        warnedUndoFolder = true;
        return QString();
    }
    return folder;
}

CommandManager::CachedItem* CommandManager::touchMemory(const QString& text)
{
    const auto found = memoryIndex.find(text);
    if (found == memoryIndex.end())
        return nullptr;
    // splice relinks the node without copying it, so the iterator held in memoryIndex stays valid.
    // The pointer returned lasts until the item is dropped.
    memoryItems.splice(memoryItems.begin(), memoryItems, found.value());
    return &memoryItems.front();
}

void CommandManager::dropMemory(const QString& text)
{
    const auto found = memoryIndex.find(text);
    if (found == memoryIndex.end())
        return;
    memoryTotal -= found.value()->cost;
    // The text passed in may be this item's own string, as when SetUndoRedoItem evicts the last
    // item. It dies with the node, so the index entry is removed through the iterator already
    // found, not by looking the text up again.
    memoryItems.erase(found.value());
    memoryIndex.erase(found);
}

bool CommandManager::writeUndoFile(const UndoRedoItemKey& key, const google::protobuf::Message& message)
{
    const QString folder = usableUndoFolder();
    if (folder.isEmpty())
        return false;
    std::string payload;
    // The partial form accepts a message whose required fields are not all set; the readers parse
    // with the partial form too.
    if (!message.SerializePartialToString(&payload)) {
        qWarning().noquote() << "CommandManager::SetUndoRedoItem()  Could not serialize the item";
        return false;
    }
    const std::string typeName = message.GetDescriptor()->full_name();
    // With a type name of 20 bytes the payload starts at byte 72: 4 magic, 4 version, 4 name
    // length, 20 name, 8 payload length, 32 digest.
    std::string bytes(kMagic, sizeof kMagic);
    append<quint32>(bytes, kFormatVersion);
    append<quint32>(bytes, quint32(typeName.size()));
    bytes += typeName;
    append<quint64>(bytes, quint64(payload.size()));
    bytes += digest(typeName, payload).toStdString();
    bytes += payload;

    // A fresh, exclusively created name in the private folder, renamed over
    // the item's path: a link or file already at that path is replaced,
    // never followed or written through.
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.write-XXXXXX"));
    // mkostemp writes the chosen name into the pattern in place, so from here on the pattern is
    // the path to rename or unlink. The file is created readable and writable by its owner only.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        qWarning().noquote() << "CommandManager::SetUndoRedoItem()  Could not create a file in" << folder << ":"
                             << osError();
        return false;
    }
    QFile out;
    bool written = out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    // QFile buffers, so a full disk may show only at the flush; without it a truncated file could
    // be renamed into place.
    written = written && out.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size()) && out.flush();
    // Once open, the QFile owns the descriptor and closes it; if the open failed, it has to be
    // closed by hand.
    if (out.isOpen())
        out.close();
    else
        ::close(fd);
    // Both names are in the same folder, so the rename replaces the old file in one step and a
    // reader finds either the old item or the complete new one.
    if (!written ||
        ::rename(pattern.constData(), QFile::encodeName(UndoRedoFilePath(key)).constData()) != 0) {
        qWarning().noquote() << "CommandManager::SetUndoRedoItem()  Could not write" << UndoRedoFilePath(key) << ":"
                             << osError();
        ::unlink(pattern.constData());
        return false;
    }
    return true;
}

bool CommandManager::readUndoFile(const UndoRedoItemKey& key, const std::string* expectedType, std::string& payload)
{
    const QString folder = usableUndoFolder();
    if (folder.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(UndoRedoFilePath(key));
    // O_NONBLOCK keeps the open from hanging on a named pipe, which the S_ISREG test then rejects.
    // O_NOFOLLOW makes a link fail with ELOOP.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A link planted at the path is not followed; it goes.
        if (errno == ELOOP)
            ::unlink(path.constData());
        return false;
    }
    struct stat info;
    // The fixed fields take 52 bytes (4 + 4 + 4 + 8 + 32), so 64 leaves room for them beside the
    // longest name and payload.
    const qint64 limit = qint64(ProtoParse::kMaxMessageBytes) + kMaxTypeName + 64;
    std::string bytes;
    // Examines the open descriptor, not the path, so the file checked is the file read. The size
    // limit applies before anything is loaded into memory.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= limit;
    QFile in;
    if (ok && in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        bytes = in.readAll().toStdString();
        ok = qint64(bytes.size()) == qint64(info.st_size);
        in.close();
    } else {
        ok = false;
        ::close(fd);
    }

    size_t at = 0;
    quint32 version = 0, nameLength = 0;
    quint64 payloadLength = 0;
    // A file shorter than the magic compares unequal, so the offset set next is used only when at
    // least that many bytes exist.
    ok = ok && bytes.compare(0, sizeof kMagic, kMagic, sizeof kMagic) == 0;
    at = sizeof kMagic;
    ok = ok && take(bytes, at, version) && version == kFormatVersion && take(bytes, at, nameLength) &&
         nameLength <= kMaxTypeName && bytes.size() - at >= nameLength;
    std::string typeName;
    if (ok) {
        typeName = bytes.substr(at, nameLength);
        ok = !expectedType || typeName == *expectedType;
    }
    if (ok) {
        at += nameLength;
        // The length must match exactly, so trailing bytes are refused as well as missing ones. In
        // a file of 172 bytes with a 20-byte name the offset is now 40; 132 bytes remain, and less
        // the digest the payload must be 100.
        ok = take(bytes, at, payloadLength) && bytes.size() - at >= size_t(kDigestBytes) &&
             payloadLength == bytes.size() - at - kDigestBytes;
    }
    if (ok) {
        // The payload is filled before its digest is checked, so callers may use it only when the
        // result is true.
        payload = bytes.substr(at + kDigestBytes);
        ok = digest(typeName, payload) == QByteArray::fromRawData(bytes.data() + at, kDigestBytes);
    }
    // Each failure after a successful open ends here, a type mismatch included. Removing the file
    // keeps later lookups from failing on it again. A file that is simply absent returned earlier,
    // without a warning.
    if (!ok) {
        qWarning().noquote() << "CommandManager::GetUndoRedoItem()  Discarding the unreadable undo file"
                             << UndoRedoFilePath(key);
        ::unlink(path.constData());
    }
    return ok;
}

bool CommandManager::GetUndoRedoItem(const UndoRedoItemKey& key, google::protobuf::Message& message)
{
    if (CachedItem* cached = touchMemory(key.CacheText())) {
        // CopyFrom requires both messages to be of the same type, hence the comparison of
        // descriptors first.
        if (cached->message->GetDescriptor() == message.GetDescriptor()) {
            message.CopyFrom(*cached->message);
            return true;
        }
        qWarning().noquote() << "CommandManager::GetUndoRedoItem()  The cached item is a"
                             << QString::fromStdString(cached->message->GetDescriptor()->full_name()) << ", not a"
                             << QString::fromStdString(message.GetDescriptor()->full_name());
        return false;
    }
    std::string payload;
    const std::string typeName = message.GetDescriptor()->full_name();
    if (readUndoFile(key, &typeName, payload)) {
        if (ProtoParse::PartialFromArray(message, payload.data(), payload.size()))
            return true;
        qWarning().noquote() << "CommandManager::GetUndoRedoItem()  The undo file does not parse:"
                             << UndoRedoFilePath(key);
        ::unlink(QFile::encodeName(UndoRedoFilePath(key)).constData());
    }
    // Without a current project there is no database to ask; asking with a
    // null id would create one.
    if (currentProjectId.isNull())
        return false;
    JunkPersistence* junk = persistenceManager ? persistenceManager->GetJunkPersistence() : nullptr;
    if (!junk)
        return false;
    QByteArray bytes;
    if (!junk->LoadJunk(key.diffId, key.JunkVersion(), bytes, kProjectDatabaseScope, user, currentProjectId).success)
        return false;
    // The junk row holds the bare serialized bytes without a type name, so parsing is the only
    // check on them.
    if (!ProtoParse::PartialFromArray(message, bytes.constData(), size_t(bytes.size()))) {
        qWarning().noquote() << "CommandManager::GetUndoRedoItem()  The stored item" << key.KeyText()
                             << "does not parse as a" << QString::fromStdString(message.GetDescriptor()->full_name());
        message.Clear();
        return false;
    }
    // Refills memory and records the key without writing a file. The result is ignored because the
    // caller already has the item, even if it is too large to keep.
    SetUndoRedoItem(key, message, false);
    return true;
}

bool CommandManager::SetUndoRedoItem(const UndoRedoItemKey& key, const google::protobuf::Message& message,
                                     bool writeFile)
{
    const QString text = key.CacheText();
    const qint64 cost = qint64(message.ByteSizeLong());
    // The old copy goes first, so it is not counted twice in the total and no stale version
    // survives when the new one is too large for memory.
    dropMemory(text);
    bool kept = false;
    if (cost > kUndoRedoCacheCapacity) {
        qDebug().noquote() << "CommandManager::SetUndoRedoItem():  Item was larger than entire cache, so will be "
                              "stored on disk only.  Size: "
                           << cost << " bytes";
    } else {
        // Evicts from the least recently used end until the new item fits. For a cost of 3000000
        // the total must fall to 5388608: with 4000000 in front and 2000000 last, the last goes
        // and the new total is 7000000. An empty list always has room, since larger items were
        // turned away above.
        while (!memoryItems.empty() && memoryTotal > kUndoRedoCacheCapacity - cost)
            dropMemory(memoryItems.back().text);
        std::unique_ptr<google::protobuf::Message> copy(message.New());
        copy->CopyFrom(message);
        memoryItems.push_front(CachedItem{text, std::move(copy), cost});
        memoryIndex.insert(text, memoryItems.begin());
        memoryTotal += cost;
        kept = true;
    }
    bool fileWritten = false;
    if (writeFile)
        fileWritten = writeUndoFile(key, message);
    // Recorded once per key, even when neither memory nor file took the item, so that
    // ClearUndoRedoItems can find whatever exists under it.
    if (!undoRedoKeys.contains(key))
        undoRedoKeys.append(key);
    return writeFile ? fileWritten : kept;
}

bool CommandManager::PersistUndoRedoItems(const UndoRedoItemKey& key)
{
    std::string bytes;
    bool found = false;
    // Memory comes first, so an item set without a file can still be stored.
    if (CachedItem* cached = touchMemory(key.CacheText())) {
        found = cached->message->SerializePartialToString(&bytes);
    } else {
        // Whatever type the file names; its digest is still checked.
        found = readUndoFile(key, nullptr, bytes);
    }
    // An item held nowhere is simply not stored.
    if (!found || bytes.empty())
        return false;
    if (currentProjectId.isNull()) {
        qWarning().noquote() << "CommandManager::PersistUndoRedoItems()  Failed to store to database: no current "
                                "project";
        return false;
    }
    JunkPersistence* junk = persistenceManager ? persistenceManager->GetJunkPersistence() : nullptr;
    if (!junk) {
        qWarning().noquote() << "CommandManager::PersistUndoRedoItems()  Failed to store to database: no junk drawer";
        return false;
    }
    const PersistenceManagerResult stored =
        junk->StoreJunk(key.diffId, key.JunkVersion(), QByteArray::fromStdString(bytes), kProjectDatabaseScope, user,
                        currentProjectId, false);
    if (!stored.success) {
        qWarning().noquote() << "CommandManager::PersistUndoRedoItems()  Failed to store to database: "
                             << stored.reason;
        return false;
    }
    return true;
}

void CommandManager::ClearUndoRedoItems(const QUuid& diffId)
{
    QList<UndoRedoItemKey> cleared;
    const QString folder = usableUndoFolder();
    // Clears only keys recorded by this manager; files left by another run are not searched for.
    // When the folder is unusable, the memory copies and records still go.
    for (const UndoRedoItemKey& key : QList<UndoRedoItemKey>(undoRedoKeys)) {
        if (key.diffId != diffId)
            continue;
        dropMemory(key.CacheText());
        // unlink removes a link itself, never its target.
        if (!folder.isEmpty())
            ::unlink(QFile::encodeName(UndoRedoFilePath(key)).constData());
        cleared.append(key);
    }
    // One removal per key is enough, because SetUndoRedoItem never records a key twice.
    for (const UndoRedoItemKey& key : cleared)
        undoRedoKeys.removeOne(key);
}
