#pragma once

// The export parameters file ("*.ine"): the parameter configuration of the
// configuration dialog as an XML document, so that one source file's choice
// of exported properties, tags and tag aliases can be applied to another.
//
//   <corvane>
//    <exporter>
//     <parameters>
//      <category name="Walls">
//       <parameter name="Fire Rating" tagAlias="FR">
//        <tag>true</tag>
//        <export>true</export>
//       </parameter>
//      </category>
//     </parameters>
//    </exporter>
//   </corvane>
//
// UTF-8, no XML declaration, one blank of indentation per level. A flag that
// is not set has no element; "tagAlias" is written only when the alias is not
// empty. Categories and parameters follow the working set's code-point order.

#include "ParameterWorkingSet.h"

#include <QByteArray>
#include <QString>

namespace ExportParametersFile {

// Files larger than this are refused unread.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
// Documents whose elements nest deeper than this (the format itself uses
// six levels) are refused as malformed.
constexpr int kMaxNesting = 64;

// The document of the configured sets of `collected` (sets that configure
// nothing and categories without a configured set are left out).
QByteArray Write(const ParameterWorkingSet& collected);

// Applies the document to `workingSet`, which normally holds the host's
// categories with placeholders: every "category" element with a non-empty
// "name", anywhere in the document, adds its category when missing and, for
// every child node, the parameter of the child's "name" with the flags of its
// "export" and "tag" children (set only by the exact text "true") and its
// "tagAlias" when not empty. False, with the reason ("line L, column C: ...")
// and `workingSet` unchanged, when the bytes are not well-formed XML or nest
// deeper than kMaxNesting.
bool Read(const QByteArray& bytes, ParameterWorkingSet& workingSet, QString* error = nullptr);

}  // namespace ExportParametersFile
