#pragma once

// Node filters: rules combined by AND or OR that decide which nodes pass.
// A BasicFilter is made with one rule and only ever gains rules; it owns a
// copy of each. Filters convert to and from the NodeFilter message (tag and
// guid-list rules only).

#include "InternedTag.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

class SceneGraphNode;

namespace q4pb {
class NodeFilter;
}

class FilterRule
{
public:
    virtual bool Matches(SceneGraphNode* node) const = 0;
    virtual bool IsEmpty() const { return false; }
    virtual FilterRule* Clone() const = 0;
    // The FilterRule.FilterRuleType value.
    virtual int GetRuleType() const = 0;
    virtual ~FilterRule();
};

class FilterRule_GuidList : public FilterRule
{
public:
    explicit FilterRule_GuidList(const QSet<QUuid>& guids) : guids(guids) {}
    bool Matches(SceneGraphNode* node) const override;
    bool IsEmpty() const override { return guids.isEmpty(); }
    FilterRule* Clone() const override { return new FilterRule_GuidList(guids); }
    int GetRuleType() const override { return 1; }
    const QSet<QUuid>& Guids() const { return guids; }

private:
    QSet<QUuid> guids;
};

// Matches nodes that carry or inherit any of its tags (dynamic tags by their
// evaluated nodes); with passIfNotMatch, the nodes that carry none. A node
// without a root never matches.
class FilterRule_Tag : public FilterRule
{
public:
    FilterRule_Tag(const QList<InternedTag>& tags, bool passIfNotMatch = false)
        : tags(tags), passIfNotMatch(passIfNotMatch)
    {
    }
    bool Matches(SceneGraphNode* node) const override;
    FilterRule* Clone() const override { return new FilterRule_Tag(tags, passIfNotMatch); }
    int GetRuleType() const override { return 0; }
    const QList<InternedTag>& Tags() const { return tags; }
    bool PassIfNotMatch() const { return passIfNotMatch; }

private:
    QList<InternedTag> tags;
    bool passIfNotMatch;
};

class FilterRule_NodeType : public FilterRule
{
public:
    explicit FilterRule_NodeType(int nodeType) : nodeType(nodeType) {}
    bool Matches(SceneGraphNode* node) const override;
    FilterRule* Clone() const override { return new FilterRule_NodeType(nodeType); }
    int GetRuleType() const override { return 3; }

private:
    int nodeType;
};

class NodeFilter
{
public:
    enum Mode { Boolean_AND = 0, Boolean_OR = 1 };

    virtual const QUuid& GetId() const = 0;
    virtual void FilterNodes(const QList<SceneGraphNode*>& in, QList<SceneGraphNode*>& out) const = 0;
    virtual bool Matches(SceneGraphNode* node) const = 0;
    virtual bool IsEmpty() const = 0;
    virtual void AddRule(const FilterRule& rule) = 0;
    virtual int GetRuleCount() const = 0;
    virtual const FilterRule* GetRule(int index) const = 0;
    virtual int GetFilterMode() const = 0;
    virtual void SetFilterMode(int mode) = 0;
    virtual QString GetName() const = 0;
    virtual void SetName(const QString& name) = 0;
    virtual void ToProto(q4pb::NodeFilter* message) const = 0;
    virtual void FromProto(const q4pb::NodeFilter& message) = 0;
    virtual ~NodeFilter();
};

class BasicFilter : public NodeFilter
{
public:
    explicit BasicFilter(const FilterRule& rule);
    ~BasicFilter() override;
    BasicFilter(const BasicFilter&) = delete;
    BasicFilter& operator=(const BasicFilter&) = delete;

    const QUuid& GetId() const override { return id; }
    void FilterNodes(const QList<SceneGraphNode*>& in, QList<SceneGraphNode*>& out) const override;
    bool Matches(SceneGraphNode* node) const override;
    bool IsEmpty() const override;
    void AddRule(const FilterRule& rule) override;
    int GetRuleCount() const override { return rules.size(); }
    const FilterRule* GetRule(int index) const override;
    int GetFilterMode() const override { return mode; }
    void SetFilterMode(int newMode) override { mode = newMode; }
    QString GetName() const override { return name; }
    void SetName(const QString& text) override { name = text; }
    void ToProto(q4pb::NodeFilter* message) const override;
    void FromProto(const q4pb::NodeFilter& message) override;

private:
    QUuid id;
    QString name;
    QList<FilterRule*> rules;
    int mode = Boolean_AND;
};
