#pragma once

// Per-thread bookkeeping of PersistenceManager_SQL. The thread serial also
// tells modules one thread from another: unlike a thread identifier, it is
// never handed to a later thread.

#include <QtGlobal>

class PersistenceManager_SQL;

namespace PersistenceManagerThreads {

// A serial of the calling thread, unique for the life of the process.
quint64 CurrentThreadSerial();
// Records that the manager holds resources of the calling thread, which it
// releases when the thread ends.
void NoteThreadUse(PersistenceManager_SQL* manager);
// Registers the record kinds this build compiles when no full registration
// was installed.
void RegisterExistingRecordKinds();

}  // namespace PersistenceManagerThreads
