#pragma once

// The record tables of the registered kinds, made in a SQLite file of their
// own: for every kind registered by identifier, its table (unversioned name)
// and its table indexes, written by the statements the record-table store
// uses. Kinds registered by noun all carry the all-ones identifier and get
// their tables from generic definitions with identifiers of their own, so
// none is made for them.
//
// Nothing but definitions is read; the file must not exist beforehand, so no
// stored data is ever touched.

#include "PersistenceManagerResult.h"

#include <QString>

// Creates the file and every table and index in one transaction, kinds in the
// listing's order. Fails at the first refused or failing statement with a
// reason naming the kind, its identifier and the statement's error, and then
// removes the file it made; refuses an existing file without opening it.
PersistenceManagerResult CreateRecordKindTables(const QString& databasePath);
