#pragma once

// The text listing of the record factory's registrations: one tab-separated
// line per registered kind, sorted by class name (then by table identifier
// and noun, so equal classes keep one order):
//
//   id|noun  {table id}  noun  parent noun  template noun  class  record type name  columns  table
//
// the table being the kind's record-table name without a version (kinds
// registered by noun all carry the all-ones identifier, so two of them may
// share a name), and a summary line
//
//   total kinds=N by-identifier=N by-noun=N nouns=N parent-relations=N
//   template-relations=N base-kinds-marked=N
//
// (one line). Definitions only: no record value is read or printed.

#include "RecordFactory.h"

#include <QList>
#include <QString>
#include <QStringList>

// The factory's registrations in the order of the listing.
QList<RecordKindRegistration> SortedRecordKindRegistrations();
QStringList RecordKindListingLines();
QString RecordKindListingSummary();
