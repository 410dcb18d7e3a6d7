#pragma once

// The registration of every compiled record kind with the record factory, in
// one fixed order, and the marking of the abstract base kinds. The
// persistence manager runs it on every construction (the archive installs it
// at load through PersistenceModuleRegistry); the first run builds and
// registers every kind, later runs find every once flag set and change
// nothing.

void RegisterAllRecordKinds();

// The number of steps of the registration (kinds and base-kind marks).
int RecordKindStepCount();
// How many of the abstract base kinds are marked as registered.
int MarkedBaseRecordKindCount();
