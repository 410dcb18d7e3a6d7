#pragma once

// The firm-directory steps (internal to the updater): the kind's dispatch
// table and the steps that tests and the document-cache code reach by name.

#include <vector>

#include "DatabaseSchemaSteps.h"

namespace DatabaseSchemaSteps {

// Every stored firm-directory version with a step of its own.
std::vector<StepEntry> FirmDirectorySteps();

// Moves the rendered images of the firm's render requests into the document
// cache (DatabaseSchemaUpdater_DocumentCache.cpp).
PersistenceManagerResult update_FirmDirectory_v6_to_v7(StepContext& context);

}  // namespace DatabaseSchemaSteps
