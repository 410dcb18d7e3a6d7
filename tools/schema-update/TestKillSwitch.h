#pragma once

// For the crash tests only: makes SchemaUpdate kill itself (SIGKILL) at a
// named moment that an outside kill cannot hit reliably. Nothing happens
// unless one of these is set in the environment:
//
//   SCHEMA_UPDATE_TEST_KILL_AFTER_LINE=<text>
//       right after printing the first progress line that starts with text;
//   SCHEMA_UPDATE_TEST_KILL_IN_COMMIT=<file-name prefix>
//       inside the first commit of a database whose file name starts with
//       the prefix ("*": any database), once its pages are written and
//       while its rollback journal is still hot (just before SQLite deletes
//       the journal);
//   SCHEMA_UPDATE_TEST_KILL_IN_COMMIT_NUMBER=<n>
//       with the above: in the n-th such commit (from 1) instead;
//   SCHEMA_UPDATE_TEST_KILL_ONCE_LINKED=1
//       with the above: counting only the commits made while some file of
//       the database's folder has a second name (a made database published
//       and its temporary name not yet removed);
//   SCHEMA_UPDATE_TEST_STOP_INSTEAD=1
//       with the above: stop (SIGSTOP) there instead, and go on once
//       continued.

namespace TestKillSwitch {

// Call once, before any database is opened.
void InstallFromEnvironment();

}  // namespace TestKillSwitch
