/*
 * Encrypts data with AES-256-GCM under a random key kept in a file of the user, and decrypts it
 * again. Both directions load the key from that file on each call, creating it when it is missing,
 * and wipe their copy on return. Protected data is laid out as format byte, nonce, ciphertext and
 * tag. The caller's binding is authenticated but not stored, so decryption needs the same binding
 * again. The result argument is assigned only on success. The chosen key folder is shared between
 * calls under a mutex.
 */
#include "UserDataProtection.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace UserDataProtection {

namespace {

std::mutex folderMutex;
QString chosenFolder;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The key, wiped when it goes out of scope.
struct Key {
    unsigned char bytes[kKeyBytes];
    // OPENSSL_cleanse is not optimised away, as a plain memset on a dying object may be. Being in
    // the destructor, it also covers the early failure returns.
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Repeats a read or write until `size` bytes went through; false on an
// error or an early end.
template <class Byte, class Transfer>
bool transferAll(int fd, Byte* data, size_t size, Transfer transfer)
{
    // One call may move fewer bytes than asked: with size 32 and 20 bytes moved first, the next
    // call starts at data + 20 and asks for 12.
    size_t done = 0;
    while (done < size) {
        const ssize_t n = transfer(fd, data + done, size - done);
        // An interrupted call moved nothing and is repeated. A result of 0 counts as failure, so a
        // file that ends early cannot cause an endless loop.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool readAll(int fd, unsigned char* out, size_t size) { return transferAll(fd, out, size, ::read); }
bool writeAll(int fd, const unsigned char* data, size_t size) { return transferAll(fd, data, size, ::write); }

// Writes a new random key to a fresh 0600 file and links it into place;
// losing the race to another process is no failure (its key is used).
bool createKeyFile(const QByteArray& path, QString* error)
{
    // The temporary file lies beside the final path because a hard link cannot cross file systems.
    // mkstemp writes the real name into this buffer, which link and unlink then use.
    QByteArray pattern = path + ".new-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        setError(error, QStringLiteral("the user-data key file cannot be created: ") +
                            QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    Key key;
    // The key is flushed to disk before the file gets its final name, so a crash should not leave
    // an empty or partial key under that name.
    const bool written = RAND_bytes(key.bytes, kKeyBytes) == 1 && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
                         writeAll(fd, key.bytes, kKeyBytes) && ::fsync(fd) == 0;
    ::close(fd);
    bool placed = false;
    // Unlike rename, link does not replace an existing file. Replacing a key that another process
    // has just placed would make data already protected with it unreadable.
    if (written)
        placed = ::link(pattern.constData(), path.constData()) == 0 || errno == EEXIST;
    ::unlink(pattern.constData());
    if (!placed)
        setError(error, QStringLiteral("the user-data key file cannot be written"));
    return placed;
}

// Fills the key from its file, creating folder and file when absent. After a false return the key
// bytes may be unset or partly read and must not be used.
bool loadKey(Key& key, QString* error)
{
    const QString folder = KeyFolder();
    if (!QDir(folder).exists()) {
        if (!QDir().mkpath(folder)) {
            setError(error, QStringLiteral("the folder of the user-data key cannot be created: ") + folder);
            return false;
        }
        // Only a folder made here gets owner-only permissions; an existing one keeps its mode.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray path = QFile::encodeName(KeyFilePath());
    int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Only a missing file leads to a new key. A symbolic link at the path fails with another error
    // because of O_NOFOLLOW, and is reported below.
    if (fd < 0 && errno == ENOENT) {
        if (!createKeyFile(path, error))
            return false;
        // The key is read back from the path, not taken from the creation step, since the file in
        // place may be another process's.
        fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        setError(error, QStringLiteral("the user-data key file cannot be opened: ") +
                            QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat info;
    // The checks use the open descriptor, so they concern the very file that is read even if the
    // path changes meanwhile.
    bool usable = ::fstat(fd, &info) == 0;
    if (usable && (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())) {
        setError(error, QStringLiteral("the user-data key file is not a file of this user"));
        usable = false;
    } else if (usable && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        setError(error, QStringLiteral(
                            "the user-data key file may be read or changed by other users (its mode must be 0600)"));
        usable = false;
    } else if (usable && info.st_size != kKeyBytes) {
        setError(error, QStringLiteral("the user-data key file does not hold a key"));
        usable = false;
    } else if (usable && !readAll(fd, key.bytes, kKeyBytes)) {
        setError(error, QStringLiteral("the user-data key file cannot be read"));
        usable = false;
    }
    ::close(fd);
    return usable;
}

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// The authenticated data: the format byte, then the binding.
QByteArray associatedData(const QByteArray& binding)
{
    // With the format byte included, data relabelled with another format fails the tag check.
    return QByteArray(1, kFormat) + binding;
}

}  // namespace

// An empty folder restores the default location. Data protected under one folder's key does not
// open with the key of another.
void SetKeyFolder(const QString& folder)
{
    std::lock_guard<std::mutex> lock(folderMutex);
    chosenFolder = folder;
}

QString KeyFolder()
{
    {
        std::lock_guard<std::mutex> lock(folderMutex);
        if (!chosenFolder.isEmpty())
            return chosenFolder;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/CorvaneModelExporter");
}

QString KeyFilePath()
{
    return KeyFolder() + QStringLiteral("/user-data.key");
}

bool Protect(const QByteArray& plain, const QByteArray& binding, QByteArray& protectedBytes, QString* error)
{
    Key key;
    if (!loadKey(key, error))
        return false;
    // GCM ciphertext is as long as the plain text, so the whole layout is sized up front and
    // filled in place; empty input still gives format byte, nonce and tag.
    QByteArray out(1 + kNonceBytes + plain.size() + kTagBytes, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    bytes[0] = static_cast<unsigned char>(kFormat);
    unsigned char* nonce = bytes + 1;
    unsigned char* cipher = nonce + kNonceBytes;
    unsigned char* tag = cipher + plain.size();
    const QByteArray aad = associatedData(binding);
    Context context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The order matters: the nonce length is set before the nonce, the associated data goes in
    // (null output) before the plain text, and the tag exists only after the final step. Each call
    // draws a new nonce, because repeating one under the same key breaks GCM.
    const bool sealed =
        context && RAND_bytes(nonce, kNonceBytes) == 1 &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes, nonce) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(aad.constData()),
                          aad.size()) == 1 &&
        EVP_EncryptUpdate(context.get(), cipher, &length, reinterpret_cast<const unsigned char*>(plain.constData()),
                          plain.size()) == 1 &&
        EVP_EncryptFinal_ex(context.get(), cipher + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) == 1;
    if (!sealed) {
        setError(error, QStringLiteral("the data cannot be protected"));
        return false;
    }
    protectedBytes = out;
    return true;
}

bool Unprotect(const QByteArray& protectedBytes, const QByteArray& binding, QByteArray& plain, QString* error)
{
    // The format is checked before the key is loaded, so rejected data neither reads nor creates a
    // key file.
    if (protectedBytes.size() >= 1 + kNonceBytes + kTagBytes && protectedBytes.at(0) == kUnboundFormat) {
        setError(error, QStringLiteral("the data is protected in the earlier format, which binds it to no record"));
        return false;
    }
    if (protectedBytes.size() < 1 + kNonceBytes + kTagBytes || protectedBytes.at(0) != kFormat) {
        setError(error, QStringLiteral("the data is not protected user data"));
        return false;
    }
    Key key;
    if (!loadKey(key, error))
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(protectedBytes.constData());
    const unsigned char* nonce = bytes + 1;
    const unsigned char* cipher = nonce + kNonceBytes;
    // The size check above keeps this from going negative; it is zero for protected empty data.
    const int cipherSize = protectedBytes.size() - 1 - kNonceBytes - kTagBytes;
    const unsigned char* tag = cipher + cipherSize;
    QByteArray out(cipherSize, Qt::Uninitialized);
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    const QByteArray aad = associatedData(binding);
    Context context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The decrypted bytes are unverified until the final step has compared the tag, which must be
    // set before it.
    const bool opened =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes, nonce) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(aad.constData()),
                          aad.size()) == 1 &&
        EVP_DecryptUpdate(context.get(), target, &length, cipher, cipherSize) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, const_cast<unsigned char*>(tag)) == 1 &&
        EVP_DecryptFinal_ex(context.get(), target + length, &length) == 1;
    if (!opened) {
        // Unverified plain text is wiped, and the caller's output stays as it was.
        OPENSSL_cleanse(out.data(), size_t(out.size()));
        setError(error, QStringLiteral("the protected data was changed, or was protected for another user or "
                                       "another record"));
        return false;
    }
    plain = out;
    return true;
}

}  // namespace UserDataProtection
