#pragma once

// The parameter configuration of one source file while the configuration
// dialog edits it: per property category, per parameter name, the
// ParameterSet message (export flag, create-tag flag, optional tag alias). A
// set whose param_key is empty is a placeholder: the host offers the
// parameter, nothing is configured for it.
//
// Categories and parameters are kept in ascending code-point order of their
// names, and every message or file written from a working set follows that
// order, so equal choices always give equal bytes.

#include "SceneGraphExportSettings.pb.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <map>

// Orders texts by Unicode code point (UTF-16 code units compared with the
// surrogates moved above the rest of the basic plane).
struct CodePointLess {
    bool operator()(const QString& a, const QString& b) const;
};

using ParameterSetsByName = std::map<QString, q4pb::ParameterSet, CodePointLess>;
using ParameterWorkingSet = std::map<QString, ParameterSetsByName, CodePointLess>;

namespace ParameterWorkingSets {

// Every category and parameter name the host registered, each with a
// placeholder set.
ParameterWorkingSet FromCategories(const QHash<QString, QSet<QString>>& categories);

// Adds the stored maps in message order: a category that is missing is
// added, and each set is stored under its param_key, replacing a placeholder
// or an earlier set of the same key.
void MergeParameterMaps(ParameterWorkingSet& workingSet,
                        const google::protobuf::RepeatedPtrField<q4pb::ParameterMap>& maps);

// Whether the set configures its parameter: a flag set or an alias given.
bool IsConfigured(bool exportValue, bool createTag, const QString& alias);

// A complete set for `name`; the alias only when it is not empty.
q4pb::ParameterSet MakeSet(const QString& name, bool exportValue, bool createTag, const QString& alias);

// Replaces the settings' parameter maps by one map per category of the
// working set that holds a set, in the working set's order.
void WriteParameterMaps(const ParameterWorkingSet& workingSet, q4pb::SceneGraphExportSettings& settings);

}  // namespace ParameterWorkingSets
