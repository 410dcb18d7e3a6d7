#pragma once

// The one place where the persistence module libraries plug into the
// manager: RegisterPersistenceModules fills PersistenceModuleRegistry with
// each module's factory and item routes. It runs once when the process
// loads (this library is linked whole through the "Persistence" target);
// calling it again changes nothing.

void RegisterPersistenceModules();

// True once the table has been filled in this process.
bool PersistenceModulesRegistered();
