// Protection of user data under a per-user key file in a temporary
// configuration folder.

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "UserDataProtection.h"

namespace {

namespace UDP = UserDataProtection;

// Seals bytes with Protect and opens them again with Unprotect, each test under a key folder in a
// temporary directory. Protect creates the key file on first use and later calls keep using it, so
// the tests can change its mode, length or place between two calls and see what is then refused. A
// blob depends on that key and on the binding given to Protect, and both must match for it to
// open.
struct KeyFolder : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        UDP::SetKeyFolder(folder.path() + QStringLiteral("/config/CorvaneModelExporter"));
    }
    // The key folder is state shared by the whole process; without this reset a later test could
    // inherit the path of a deleted directory.
    void TearDown() override { UDP::SetKeyFolder(QString()); }
    // Gives the permission bits, or 0 when stat fails, so a missing file cannot pass for one of
    // mode 0600.
    static mode_t modeOf(const QString& path)
    {
        struct stat info;
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
    QTemporaryDir folder;
};

const QByteArray kSecret("password=hunter2;token=eyJhbGciOi");
// The length is given because of the NUL inside: 15 + 1 + 8 = 24 bytes. Read as a C string, the
// binding would end after 15 and lose the part that tells users apart.
const QByteArray kBinding("UserCredentials\0ann@acme", 24);

TEST_F(KeyFolder, RoundTripUnderAFreshKeyFileOfMode0600)
{
    QByteArray sealed, opened;
    QString error;
    ASSERT_TRUE(UDP::Protect(kSecret, kBinding, sealed, &error)) << error.toStdString();
    EXPECT_EQ(modeOf(UDP::KeyFilePath()), mode_t(0600));
    EXPECT_EQ(QFile(UDP::KeyFilePath()).size(), UDP::kKeyBytes);
    EXPECT_EQ(modeOf(UDP::KeyFolder()), mode_t(0700));
    // Beside the format byte, nonce and tag, the blob is as long as the data, here 33 bytes, so
    // nothing is padded.
    EXPECT_EQ(sealed.size(), 1 + UDP::kNonceBytes + kSecret.size() + UDP::kTagBytes);
    EXPECT_EQ(sealed.at(0), UDP::kFormat);
    EXPECT_FALSE(sealed.contains("hunter2"));
    ASSERT_TRUE(UDP::Unprotect(sealed, kBinding, opened, &error)) << error.toStdString();
    EXPECT_EQ(opened, kSecret);

    // A nonce of its own per blob; the key file stays as it was.
    QFile keyFile(UDP::KeyFilePath());
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QByteArray key = keyFile.readAll();
    QByteArray again;
    ASSERT_TRUE(UDP::Protect(kSecret, kBinding, again));
    EXPECT_NE(again, sealed);
    QFile keyAfter(UDP::KeyFilePath());
    ASSERT_TRUE(keyAfter.open(QIODevice::ReadOnly));
    EXPECT_EQ(keyAfter.readAll(), key);

    // Empty data is valid input, so success shows in the returned bool and not in whether the
    // output is empty.
    QByteArray empty;
    ASSERT_TRUE(UDP::Protect(QByteArray(), kBinding, sealed));
    ASSERT_TRUE(UDP::Unprotect(sealed, kBinding, empty));
    EXPECT_TRUE(empty.isEmpty());
}

TEST_F(KeyFolder, EveryChangedByteFailsTheTag)
{
    QByteArray sealed;
    ASSERT_TRUE(UDP::Protect(kSecret, kBinding, sealed));
    for (int i = 0; i < sealed.size(); ++i) {
        QByteArray changed = sealed;
        // Flips the lowest bit of one byte per round, so the format byte is covered as well as
        // nonce, data and tag.
        changed[i] = char(changed[i] ^ 0x01);
        // A preset value shows that a failed call leaves its output alone.
        QByteArray opened("untouched");
        QString error;
        EXPECT_FALSE(UDP::Unprotect(changed, kBinding, opened, &error)) << "byte " << i;
        EXPECT_EQ(opened, "untouched");
        EXPECT_FALSE(error.isEmpty());
    }
    QByteArray opened;
    EXPECT_FALSE(UDP::Unprotect(sealed.left(sealed.size() - 1), kBinding, opened));
    EXPECT_FALSE(UDP::Unprotect(kSecret, kBinding, opened)) << "plain bytes are never taken as protected";
    EXPECT_FALSE(UDP::Unprotect(QByteArray(), kBinding, opened));
}

TEST_F(KeyFolder, ABlobOpensOnlyUnderItsBinding)
{
    QByteArray sealed;
    ASSERT_TRUE(UDP::Protect(kSecret, kBinding, sealed));
    // No binding, another of the same length, one byte more and one byte less: the match has to be
    // exact, not by prefix or length.
    const QByteArray others[] = {QByteArray(), QByteArray("UserCredentials\0bob@acme", 24),
                                 QByteArray("UserCredentials\0ann@acme ", 25), kBinding.left(kBinding.size() - 1)};
    for (const QByteArray& other : others) {
        QByteArray opened("untouched");
        QString error;
        EXPECT_FALSE(UDP::Unprotect(sealed, other, opened, &error)) << other.toStdString();
        EXPECT_EQ(opened, "untouched");
        EXPECT_FALSE(error.isEmpty());
    }
    QByteArray opened;
    ASSERT_TRUE(UDP::Unprotect(sealed, kBinding, opened));
    EXPECT_EQ(opened, kSecret);
    // An empty binding is a binding too.
    ASSERT_TRUE(UDP::Protect(kSecret, QByteArray(), sealed));
    EXPECT_FALSE(UDP::Unprotect(sealed, kBinding, opened));
    ASSERT_TRUE(UDP::Unprotect(sealed, QByteArray(), opened));

    // A blob of the earlier, unbound format is not opened.
    ASSERT_TRUE(UDP::Protect(kSecret, kBinding, sealed));
    // Only the format byte changes, and the refusal has to name the format rather than report a
    // general failure.
    sealed[0] = UDP::kUnboundFormat;
    QString error;
    EXPECT_FALSE(UDP::Unprotect(sealed, kBinding, opened, &error));
    EXPECT_TRUE(error.contains("earlier format")) << error.toStdString();
}

TEST_F(KeyFolder, AnotherUsersKeyFails)
{
    QByteArray sealed, opened;
    ASSERT_TRUE(UDP::Protect(kSecret, kBinding, sealed));
    UDP::SetKeyFolder(folder.path() + QStringLiteral("/other"));
    QString error;
    EXPECT_FALSE(UDP::Unprotect(sealed, kBinding, opened, &error));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(KeyFolder, KeyFilesOthersMayReadOrThatHoldNoKeyAreRefused)
{
    QByteArray sealed, opened;
    ASSERT_TRUE(UDP::Protect(kSecret, kBinding, sealed));
    const QByteArray path = QFile::encodeName(UDP::KeyFilePath());
    struct Case {
        const char* name;
        mode_t mode;
    } modes[] = {{"0644", 0644}, {"0640", 0640}, {"0604", 0604}, {"0620", 0620}};
    for (const Case& c : modes) {
        ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        QString error;
        EXPECT_FALSE(UDP::Unprotect(sealed, kBinding, opened, &error)) << c.name;
        EXPECT_TRUE(error.contains("0600")) << error.toStdString();
        // The output here is the blob that is opened again below, so a refused Protect has to
        // leave it alone.
        EXPECT_FALSE(UDP::Protect(kSecret, kBinding, sealed, &error)) << c.name;
    }
    ASSERT_EQ(::chmod(path.constData(), 0600), 0);
    ASSERT_TRUE(UDP::Unprotect(sealed, kBinding, opened));

    // A short key, and a link in place of the file.
    QFile keyFile(UDP::KeyFilePath());
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QByteArray key = keyFile.readAll();
    keyFile.close();
    // Resizing keeps mode 0600, so the length is what gets the key refused.
    ASSERT_TRUE(keyFile.resize(16));
    EXPECT_FALSE(UDP::Unprotect(sealed, kBinding, opened));
    ASSERT_TRUE(keyFile.remove());
    const QString real = folder.path() + QStringLiteral("/elsewhere.key");
    QFile copy(real);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(key);
    copy.close();
    // A new file's mode follows the umask, so it is set here. With the right key and mode in the
    // target, the link itself is left as the reason for the refusal.
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0600), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), path.constData()), 0);
    EXPECT_FALSE(UDP::Unprotect(sealed, kBinding, opened));
}

}  // namespace
