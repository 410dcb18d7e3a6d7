#pragma once

// Protection of user data at rest (stored credentials) bound to the current
// user: on Windows the platform's data-protection service does this; here
// it is AES-256-GCM (OpenSSL EVP) under a 32-byte key kept per user in a
// file of mode 0600 in the user's configuration folder, never in the cache.
//
// A protected blob is: one format byte (kFormat), a random 12-byte nonce,
// the ciphertext, and the 16-byte authentication tag. The format byte and a
// binding the caller gives (the record the data belongs to, not stored in
// the blob) are authenticated too, so a blob opens only under the binding
// it was protected with: copied to another record it does not unprotect.
// Unprotect fails for a changed blob, a blob protected under another key or
// another binding, a blob of the earlier unbound format (kUnboundFormat),
// or anything that is not such a blob; it never hands back unauthenticated
// bytes.
//
// The key file is made on first use: written to a fresh file created
// exclusively with mode 0600 and linked into place, so that two processes
// never see a partial key. A key file that is not a regular file owned by
// the user, that group or others may read or write, or that does not hold
// exactly 32 bytes is refused, and nothing is protected or unprotected.
//
// Error texts describe the failure only; no key or data byte reaches them.

#include <QByteArray>
#include <QString>

namespace UserDataProtection {

constexpr char kFormat = 2;
// The format byte of blobs made before bindings; they are not opened.
constexpr char kUnboundFormat = 1;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
constexpr int kKeyBytes = 32;

// The folder of the key file: "<user configuration folder>/CorvaneModelExporter"
// unless set; an empty text restores that default. Tests point it at a
// folder of their own.
void SetKeyFolder(const QString& folder);
QString KeyFolder();
// KeyFolder() + "/user-data.key".
QString KeyFilePath();

bool Protect(const QByteArray& plain, const QByteArray& binding, QByteArray& protectedBytes,
             QString* error = nullptr);
bool Unprotect(const QByteArray& protectedBytes, const QByteArray& binding, QByteArray& plain,
               QString* error = nullptr);

}  // namespace UserDataProtection
