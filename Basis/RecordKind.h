#pragma once

// Thin classes over RecordKindTable::Kind. Every kind stays a class of its
// own, because the record factory creates records from prototypes and
// callers find the mixins by run-time class; the class carries nothing but
// its table (a static Table()), its named field definitions and, where it
// has mixins, the nouns its constructor installs.
//
//   class ProjectSettingRecord : public RecordKind<ProjectSettingRecord> {
//   public:
//       using RecordKind::RecordKind;
//       static inline q4pb::FieldMetadata FMD_INSTANCE_ID;
//       ...
//       static const RecordKindTable::Kind& Table();
//   };

#include "Record.h"
#include "RecordFactory.h"
#include "RecordKindTable.h"
#include "RecordMixins.h"

#include <type_traits>

// The builders of a kind over its table, named as every kind names them.
template <class Self, class Base>
class RecordKindBuilders : public Base {
public:
    using Base::Base;

    static void BuildColumns(q4pb::RecordMetadata& metadata)
    {
        RecordKindTable::BuildColumns(Self::Table(), metadata);
    }
    static void BuildUIDescriptor(q4pb::RecordUIDescriptor& descriptor)
    {
        RecordKindTable::BuildUIDescriptor(Self::Table(), descriptor);
    }
    static void BuildTableInfo(q4pb::RecordTableInfo& info)
    {
        RecordKindTable::BuildTableInfo(Self::Table(), info);
    }
};

// An abstract base kind: its columns, UI builder and table information come
// from Self::Table(); it is never registered with the factory, and its
// RegisterKind only sets its flag.
template <class Self, class Base>
class AbstractRecordKind : public RecordKindBuilders<Self, Base> {
public:
    using RecordKindBuilders<Self, Base>::RecordKindBuilders;

    static void RegisterKind()
    {
        std::lock_guard<std::recursive_mutex> locker(RecordKindDefinitionLock());
        s_registered = true;
    }
    static bool IsRegistered()
    {
        std::lock_guard<std::recursive_mutex> locker(RecordKindDefinitionLock());
        return s_registered;
    }

private:
    static inline bool s_registered = false;
};

// A concrete kind. Self must be constructible from a q4pb::RecordMetadata
// (`using RecordKind::RecordKind;`) and provide `static const
// RecordKindTable::Kind& Table()`.
template <class Self, class Base = Record>
class RecordKind : public RecordKindBuilders<Self, Base> {
public:
    // The Record part from a copy of the metadata; a mixin that comes with
    // the base kind gets the noun from the table. (A kind that declares a
    // mixin itself sets its noun in its own constructor.)
    explicit RecordKind(const q4pb::RecordMetadata& metadata)
        : RecordKindBuilders<Self, Base>(metadata)
    {
        if constexpr (std::is_base_of_v<TemplatedRecord, Base>)
            this->SetTemplateNounName(Self::Table().TemplateNounText());
        if constexpr (std::is_base_of_v<DependentRecord, Base>)
            this->SetParentNounName(Self::Table().ParentNounText());
    }

    RecordPtr NewRecordWithMetadata(const q4pb::RecordMetadata& metadata) const override
    {
        return RecordPtr(new Self(metadata));
    }

    // Kinds registered by noun keep Record's (a new empty plain record).
    RecordPtr NewRecord() const override
    {
        if (Self::Table().IsRegisteredByNoun())
            return Record::NewRecord();
        return RecordPtr(new Self(this->Metadata()));
    }

    // The kind's static definition, built on first call and kept for the
    // process.
    static const q4pb::RecordMetadata& BuildMetadata()
    {
        std::lock_guard<std::recursive_mutex> locker(RecordKindDefinitionLock());
        if (!s_metadata)
            s_metadata = new q4pb::RecordMetadata(RecordKindTable::BuildMetadata(Self::Table()));
        return *s_metadata;
    }

    // Defines the kind and registers a prototype with the record factory,
    // once per process.
    static void RegisterKind()
    {
        std::lock_guard<std::recursive_mutex> locker(RecordKindDefinitionLock());
        if (s_registered)
            return;
        RegisterPrototype();
        s_registered = true;
    }

    static bool IsRegistered()
    {
        std::lock_guard<std::recursive_mutex> locker(RecordKindDefinitionLock());
        return s_registered;
    }

protected:
    // Registers a fresh prototype made from the static definition, replacing
    // the factory's earlier entry. Call with the definition lock held.
    static void RegisterPrototype()
    {
        const RecordKindTable::Kind& kind = Self::Table();
        const q4pb::RecordMetadata& metadata = Self::BuildMetadata();
        const RecordPtr prototype(new Self(metadata));
        if (kind.IsRegisteredByNoun()) {
            RecordFactory::RegisterRecordKindByNoun(metadata, prototype, kind.NounText(),
                                                    kind.ParentNounText(), kind.TemplateNounText());
        } else {
            RecordFactory::RegisterRecordKindById(kind.TableId(), metadata, prototype,
                                                  kind.NounText(), kind.ParentNounText(),
                                                  kind.TemplateNounText());
        }
    }

private:
    static inline bool s_registered = false;
    static inline const q4pb::RecordMetadata* s_metadata = nullptr;
};
