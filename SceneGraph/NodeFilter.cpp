/*
 * Decides which nodes pass a filter and converts filters to and from their message. FilterNodes
 * puts a list through Matches, which asks the rules in turn and stops as soon as one answer
 * settles the result. The rules look at a node's guid, its type or, by way of its root and the
 * dynamic tag manager, its tags. The filter holds clones of its rules, so the caller's rule may go
 * away once it has been added.
 */
#include "NodeFilter.h"

#include "Basis/GuidHelper.h"
#include "DynamicTagManager.h"
#include "FilterRule.pb.h"
#include "NodeFilter.pb.h"
#include "SceneGraphRootNode.h"

FilterRule::~FilterRule() = default;
NodeFilter::~NodeFilter() = default;

bool FilterRule_GuidList::Matches(SceneGraphNode* node) const
{
    return guids.contains(node->GetGuid());
}

bool FilterRule_NodeType::Matches(SceneGraphNode* node) const
{
    return node->NodeType() == nodeType;
}

// The first tag found present decides. With tags A and B and a node that carries B, the answer is
// true, or false under passIfNotMatch. An empty tag list gives passIfNotMatch itself.
bool FilterRule_Tag::Matches(SceneGraphNode* node) const
{
    SceneGraphRootNode* root = node->GetRoot();
    if (!root)
        return false;
    QSet<InternedTag> carried;
    root->CollectInheritedTags(node, carried);
    DynamicTagManager& dynamic = DynamicTagManager::Instance();
    for (const InternedTag& tag : tags) {
        const bool present = dynamic.IsDynamicTag(tag) ? dynamic.IsNodeInDynamicTag(tag, node->GetGuid())
                                                       : carried.contains(tag);
        if (present)
            return !passIfNotMatch;
    }
    return passIfNotMatch;
}

BasicFilter::BasicFilter(const FilterRule& rule)
    : id(QUuid::createUuid()), name(QStringLiteral("unnamed filter"))
{
    rules.append(rule.Clone());
}

BasicFilter::~BasicFilter()
{
    while (!rules.isEmpty())
        delete rules.takeLast();
}

void BasicFilter::FilterNodes(const QList<SceneGraphNode*>& in, QList<SceneGraphNode*>& out) const
{
    for (SceneGraphNode* node : in)
        if (Matches(node))
            out.append(node);
}

// With no decisive rule the loops fall through: AND gives true, OR gives false. SetFilterMode
// takes any int, and a mode that is neither of the two passes no node.
bool BasicFilter::Matches(SceneGraphNode* node) const
{
    if (mode == Boolean_AND) {
        for (const FilterRule* rule : rules)
            if (!rule->Matches(node))
                return false;
        return true;
    }
    if (mode == Boolean_OR) {
        for (const FilterRule* rule : rules)
            if (rule->Matches(node))
                return true;
        return false;
    }
    return false;
}

// Tag and node type rules keep the base answer false, so one of them makes the filter non-empty;
// guid lists count as empty when they hold no guid.
bool BasicFilter::IsEmpty() const
{
    for (const FilterRule* rule : rules)
        if (!rule->IsEmpty())
            return false;
    return true;
}

void BasicFilter::AddRule(const FilterRule& rule)
{
    rules.append(rule.Clone());
}

const FilterRule* BasicFilter::GetRule(int index) const
{
    if (index < 0 || index >= rules.size())
        return nullptr;
    return rules[index];
}

// Rules other than tag and guid-list rules are left out, so a filter read back can hold fewer
// rules. A mode the enum doesn't know is left unset.
void BasicFilter::ToProto(q4pb::NodeFilter* message) const
{
    message->set_name(name.toStdString());
    GuidHelper::ToProto(id, message->mutable_id());
    if (q4pb::NodeFilter_FilterMode_IsValid(mode))
        message->set_filter_mode(static_cast<q4pb::NodeFilter_FilterMode>(mode));
    for (const FilterRule* rule : rules) {
        if (rule->GetRuleType() == q4pb::FilterRule::TAG) {
            const auto* tagRule = static_cast<const FilterRule_Tag*>(rule);
            q4pb::FilterRule* out = message->add_filter_rule();
            out->set_filter_rule_type(q4pb::FilterRule::TAG);
            out->set_pass_if_not_match(tagRule->PassIfNotMatch());
            for (const InternedTag& tag : tagRule->Tags())
                tag.ToProto(out->add_tag());
        } else if (rule->GetRuleType() == q4pb::FilterRule::GUID_LIST) {
            const auto* guidRule = static_cast<const FilterRule_GuidList*>(rule);
            q4pb::FilterRule* out = message->add_filter_rule();
            out->set_filter_rule_type(q4pb::FilterRule::GUID_LIST);
            out->set_pass_if_not_match(false);
            for (const QUuid& guid : guidRule->Guids())
                GuidHelper::ToProto(guid, out->add_guid());
        }
    }
}

// Name, id and mode are replaced, while the rules read are added after those the filter already
// holds.
void BasicFilter::FromProto(const q4pb::NodeFilter& message)
{
    name = QString::fromStdString(message.name());
    id = GuidHelper::FromProto(message.id());
    mode = message.filter_mode();
    for (const q4pb::FilterRule& rule : message.filter_rule()) {
        if (rule.filter_rule_type() == q4pb::FilterRule::TAG) {
            QList<InternedTag> tags;
            for (const q4pb::StaticTag& tag : rule.tag())
                tags.append(InternedTag(tag));
            AddRule(FilterRule_Tag(tags, rule.pass_if_not_match()));
        } else if (rule.filter_rule_type() == q4pb::FilterRule::GUID_LIST) {
            QSet<QUuid> guids;
            for (const q4pb::Guid& guid : rule.guid())
                guids.insert(GuidHelper::FromProto(guid));
            AddRule(FilterRule_GuidList(guids));
        }
    }
}
