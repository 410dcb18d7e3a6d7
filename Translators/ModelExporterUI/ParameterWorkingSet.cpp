/*
 * Builds a nested ordered map from the host's names, lays stored sets over it and writes the
 * result back into the settings message. FromCategories comes first, so that MergeParameterMaps
 * can replace its placeholders while keeping the names without a stored set. CodePointLess is the
 * comparator of both map levels, so the walk in WriteParameterMaps needs no sorting.
 */
#include "ParameterWorkingSet.h"

namespace {

// UTF-16 code units rearranged so that comparing them compares code points:
// surrogates (U+D800..U+DFFF, which make up the code points above U+FFFF)
// go above U+E000..U+FFFF.
inline ushort CodePointRank(ushort unit)
{
    // The two ranges swap places without overlapping: surrogates move to F800..FFFF and E000..FFFF
    // moves to D800..F7FF. For example, U+1F600 starts with D83D, which ranks F83D and so follows
    // U+FFFD, ranked F7FD; the raw units would sort it before.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return ushort(unit + 0x2000);
    if (unit >= 0xE000)
        return ushort(unit - 0x800);
    return unit;
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

}  // namespace

bool CodePointLess::operator()(const QString& a, const QString& b) const
{
    const int common = std::min(a.size(), b.size());
    const QChar* left = a.constData();
    const QChar* right = b.constData();
    for (int i = 0; i < common; ++i) {
        const ushort l = CodePointRank(left[i].unicode());
        const ushort r = CodePointRank(right[i].unicode());
        if (l != r)
            return l < r;
    }
    // With the common part equal, the shorter text comes first; equal texts give false, as
    // std::map requires of its comparator.
    return a.size() < b.size();
}

namespace ParameterWorkingSets {

ParameterWorkingSet FromCategories(const QHash<QString, QSet<QString>>& categories)
{
    ParameterWorkingSet workingSet;
    for (auto category = categories.cbegin(); category != categories.cend(); ++category) {
        ParameterSetsByName& sets = workingSet[category.key()];
        for (const QString& name : category.value())
            sets[name] = q4pb::ParameterSet();
    }
    return workingSet;
}

void MergeParameterMaps(ParameterWorkingSet& workingSet,
                        const google::protobuf::RepeatedPtrField<q4pb::ParameterMap>& maps)
{
    for (const q4pb::ParameterMap& map : maps) {
        ParameterSetsByName& sets = workingSet[QString::fromStdString(map.category_name())];
        for (const q4pb::ParameterSet& set : map.param_set())
            sets[QString::fromStdString(set.param_key())].CopyFrom(set);
    }
}

bool IsConfigured(bool exportValue, bool createTag, const QString& alias)
{
    return exportValue || createTag || !alias.isEmpty();
}

q4pb::ParameterSet MakeSet(const QString& name, bool exportValue, bool createTag, const QString& alias)
{
    q4pb::ParameterSet set;
    set.set_param_key(Utf8(name));
    set.set_export_val(exportValue);
    set.set_create_tag(createTag);
    if (!alias.isEmpty())
        set.set_alias(Utf8(alias));
    return set;
}

void WriteParameterMaps(const ParameterWorkingSet& workingSet, q4pb::SceneGraphExportSettings& settings)
{
    settings.clear_parameter_map();
    for (const auto& [category, sets] : workingSet) {
        if (sets.empty())
            continue;
        q4pb::ParameterMap* map = settings.add_parameter_map();
        map->set_category_name(Utf8(category));
        for (const auto& entry : sets)
            map->add_param_set()->CopyFrom(entry.second);
    }
}

}  // namespace ParameterWorkingSets
