#pragma once

// Mixins that a kind declares itself, on a base that has none, over columns
// of its own. The kind derives from RecordKind<Self, Base> and from one of
// these, and defines the columns the mixin names as its own named field
// definitions (Self::FMD_...), so the accessors address the kind's own
// positions, never a base kind's definitions of the same names.
//
//   class DailyReportRecord : public RecordKind<DailyReportRecord>,
//                             public OwnCreatedColumns<DailyReportRecord> { ... };

#include "Record.h"
#include "RecordMixins.h"

// CreatedRecord over Self::FMD_CREATING_INSTANCE_TYPE (text) and
// Self::FMD_CREATING_INSTANCE_ID (identifier).
template <class Self>
class OwnCreatedColumns : public CreatedRecord {
public:
    bool GetCreatingInstanceType(QString& out) const override
    {
        return RecordColumns::ReadText(self(), Self::FMD_CREATING_INSTANCE_TYPE, out);
    }
    void SetCreatingInstanceType(const QString& type) override
    {
        RecordColumns::WriteText(self(), Self::FMD_CREATING_INSTANCE_TYPE, type);
    }
    bool GetCreatingInstanceId(QUuid& out) const override
    {
        return RecordColumns::ReadGuid(self(), Self::FMD_CREATING_INSTANCE_ID, out);
    }
    void SetCreatingInstanceId(const QUuid& id) override
    {
        RecordColumns::WriteGuid(self(), Self::FMD_CREATING_INSTANCE_ID, id);
    }

private:
    const Self& self() const { return static_cast<const Self&>(*this); }
    Self& self() { return static_cast<Self&>(*this); }
};

// DependentRecord over Self::FMD_PARENT_INSTANCE_ID, with the parent noun of
// the kind's table (which may be given without a noun of the kind's own).
template <class Self>
class OwnParentColumn : public DependentRecord {
public:
    OwnParentColumn() { SetParentNounName(Self::Table().ParentNounText()); }

    bool GetParentInstanceId(QUuid& out) const override
    {
        return RecordColumns::ReadGuid(self(), Self::FMD_PARENT_INSTANCE_ID, out);
    }
    void SetParentInstanceId(const QUuid& id) override
    {
        RecordColumns::WriteGuid(self(), Self::FMD_PARENT_INSTANCE_ID, id);
    }

private:
    const Self& self() const { return static_cast<const Self&>(*this); }
    Self& self() { return static_cast<Self&>(*this); }
};
