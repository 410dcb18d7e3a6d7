/*
 * Declares a tree of record classes in which each passes itself and its parent to
 * AbstractRecordKind, adding a static Table() and static field definitions. The definitions are
 * inline statics, one object per program, so records of the kinds on a base share them and hold no
 * copy. CreatedRecord, TemplatedRecord and DependentRecord are mixins that let a caller reach a
 * column without knowing which base defines it. A change to a base's columns must be made both
 * here and in its Table(), and the position list below kept in step.
 */
#pragma once

// The abstract base kinds. Each puts its columns at the front of every
// table built on it, so all kinds on one base share their leading columns
// at the same positions; some contribute UI entries, table information and
// the mixin accessors. Each column has a named field definition per base
// (bases that define a column of the same name keep separate ones), filled
// when a kind on the base is first built.
//
//   InstanceRecord                 0 instance id
//   EntityRecord                   1-4 created and modified date and user
//   PrimaryNounRecord              5-9 creating instance, spatial node, inactive
//   TemplatedPrimaryNounRecord     10 template id
//   DependentNounRecord            5 parent instance id
//   TemplatedDependentNounRecord   6 template id
//   TemplateRecord                 5 template name
//   PrimaryTemplateRecord          6 inactive
//   DependentTemplateRecord        6 parent instance id
//   AbstractInstanceExtensionRecord 5 core instance type
//   AbstractArchiveMetadataRecord  5-7 archive entity type, id, version
//   HaldorEntityRecord             5-10 sibling-platform entity columns
//   HaldorWorkPlanRecord           11-48 sibling-platform work plan columns

#include "RecordKind.h"

// Sits directly on Record, and the other classes here descend from it, so a record of any of them
// starts with the instance id.
class InstanceRecord : public AbstractRecordKind<InstanceRecord, Record> {
public:
    using AbstractRecordKind::AbstractRecordKind;
    static const RecordKindTable::Kind& Table();

    // Table() also names this column in the instance id role. The extension, archive and
    // sibling-platform bases use it as their primary key.
    static inline q4pb::FieldMetadata FMD_INSTANCE_ID;
};

// Adds no mixin: the dates and users have field definitions here but no accessors of their own.
class EntityRecord : public AbstractRecordKind<EntityRecord, InstanceRecord> {
public:
    using AbstractRecordKind::AbstractRecordKind;
    static const RecordKindTable::Kind& Table();

    static inline q4pb::FieldMetadata FMD_CREATED_DATE;
    static inline q4pb::FieldMetadata FMD_CREATED_BY;
    // Table() gives this column the modified timestamp role.
    static inline q4pb::FieldMetadata FMD_LAST_MODIFIED_DATE;
    static inline q4pb::FieldMetadata FMD_LAST_MODIFIED_BY;
};

// The overrides implement the CreatedRecord interface, so a caller holding that interface can read
// or set the creating instance of a noun of any kind on this base.
class PrimaryNounRecord : public AbstractRecordKind<PrimaryNounRecord, EntityRecord>,
                          public CreatedRecord {
public:
    using AbstractRecordKind::AbstractRecordKind;
    static const RecordKindTable::Kind& Table();

    bool GetCreatingInstanceType(QString& out) const override;
    void SetCreatingInstanceType(const QString& type) override;
    bool GetCreatingInstanceId(QUuid& out) const override;
    void SetCreatingInstanceId(const QUuid& id) override;

    // Names the kind of the creating instance as text; FMD_CREATING_INSTANCE_ID holds its GUID,
    // and the two have separate setters.
    static inline q4pb::FieldMetadata FMD_CREATING_INSTANCE_TYPE;
    static inline q4pb::FieldMetadata FMD_CREATING_INSTANCE_ID;
    static inline q4pb::FieldMetadata FMD_SPATIAL_HIERARCHY_ID;
    static inline q4pb::FieldMetadata FMD_SPATIAL_NODE_ID;
    // An INT column, not a boolean one. PrimaryTemplateRecord and HaldorEntityRecord have columns
    // of the same name at positions 6 and 7, against 9 here.
    static inline q4pb::FieldMetadata FMD_INACTIVE;
};

// Carries two mixins, CreatedRecord through its parent and TemplatedRecord directly, so a record
// answers for both its creating instance and its template.
class TemplatedPrimaryNounRecord
    : public AbstractRecordKind<TemplatedPrimaryNounRecord, PrimaryNounRecord>,
      public TemplatedRecord {
public:
    using AbstractRecordKind::AbstractRecordKind;
    static const RecordKindTable::Kind& Table();

    // A record of this base class with the metadata; the template noun empty.
    RecordPtr NewRecordWithMetadata(const q4pb::RecordMetadata& metadata) const override;

    bool GetTemplateId(QUuid& out) const override;
    void SetTemplateId(const QUuid& id) override;

    // Position 10, after the ten columns of PrimaryNounRecord.
    static inline q4pb::FieldMetadata FMD_TEMPLATE_ID;
};

// Implements DependentRecord for nouns, as DependentTemplateRecord does for templates. The two
// have no common ancestor below EntityRecord, so code that handles both should go through the
// mixin.
class DependentNounRecord : public AbstractRecordKind<DependentNounRecord, EntityRecord>,
                            public DependentRecord {
public:
    using AbstractRecordKind::AbstractRecordKind;
    static const RecordKindTable::Kind& Table();

    // Gives a DependentNounRecord, which has GetParentInstanceId but not GetTemplateId.
    RecordPtr NewRecordWithMetadata(const q4pb::RecordMetadata& metadata) const override;

    bool GetParentInstanceId(QUuid& out) const override;
    void SetParentInstanceId(const QUuid& id) override;

    static inline q4pb::FieldMetadata FMD_PARENT_INSTANCE_ID;
};

// DependentRecord comes in through the parent, whose accessors still apply because the parent id
// keeps position 5; the template id follows it at 6.
class TemplatedDependentNounRecord
    : public AbstractRecordKind<TemplatedDependentNounRecord, DependentNounRecord>,
      public TemplatedRecord {
public:
    using AbstractRecordKind::AbstractRecordKind;
    static const RecordKindTable::Kind& Table();

    // Replaces the parent's version so that the new record also implements TemplatedRecord.
    RecordPtr NewRecordWithMetadata(const q4pb::RecordMetadata& metadata) const override;

    bool GetTemplateId(QUuid& out) const override;
    void SetTemplateId(const QUuid& id) override;

    static inline q4pb::FieldMetadata FMD_TEMPLATE_ID;
};

// Holds what the primary and dependent templates share. It has neither accessors nor a mixin, so
// code reaches the name through the field definition.
class TemplateRecord : public AbstractRecordKind<TemplateRecord, EntityRecord> {
public:
    using AbstractRecordKind::AbstractRecordKind;
    static const RecordKindTable::Kind& Table();

    static inline q4pb::FieldMetadata FMD_TEMPLATE_NAME;
};

// Counterpart of PrimaryNounRecord on the template side, but without the creating instance and
// spatial columns, and so without CreatedRecord.
class PrimaryTemplateRecord : public AbstractRecordKind<PrimaryTemplateRecord, TemplateRecord> {
public:
    using AbstractRecordKind::AbstractRecordKind;
    static const RecordKindTable::Kind& Table();

    static inline q4pb::FieldMetadata FMD_INACTIVE;
};

// Its parent chain runs through TemplateRecord, so it takes DependentRecord directly and
// implements the accessors again for its own column.
class DependentTemplateRecord
    : public AbstractRecordKind<DependentTemplateRecord, TemplateRecord>,
      public DependentRecord {
public:
    using AbstractRecordKind::AbstractRecordKind;
    static const RecordKindTable::Kind& Table();

    RecordPtr NewRecordWithMetadata(const q4pb::RecordMetadata& metadata) const override;

    bool GetParentInstanceId(QUuid& out) const override;
    void SetParentInstanceId(const QUuid& id) override;

    // Position 6, behind the template name; in DependentNounRecord the column of this name is at
    // 5.
    static inline q4pb::FieldMetadata FMD_PARENT_INSTANCE_ID;
};

// Extension records share the five EntityRecord columns and the instance id key, and put the core
// type at 5.
class AbstractInstanceExtensionRecord
    : public AbstractRecordKind<AbstractInstanceExtensionRecord, EntityRecord> {
public:
    using AbstractRecordKind::AbstractRecordKind;
    static const RecordKindTable::Kind& Table();

    static inline q4pb::FieldMetadata FMD_CORE_INSTANCE_TYPE;
};

// The archived entity's id at 6 is separate from the record's own instance id at 0, so an archive
// record has an identity of its own.
class AbstractArchiveMetadataRecord
    : public AbstractRecordKind<AbstractArchiveMetadataRecord, EntityRecord> {
public:
    using AbstractRecordKind::AbstractRecordKind;
    static const RecordKindTable::Kind& Table();

    static inline q4pb::FieldMetadata FMD_ARCHIVE_ENTITY_TYPE;
    static inline q4pb::FieldMetadata FMD_ARCHIVE_ENTITY_ID;
    // A GUID, not a counter, so versions cannot be put in order by comparing it.
    static inline q4pb::FieldMetadata FMD_ARCHIVE_ENTITY_VERSION;
};

// Keeps two sets of user columns: EntityRecord's GUID users at 2 and 4, and INT users at 8 and 9.
class HaldorEntityRecord : public AbstractRecordKind<HaldorEntityRecord, EntityRecord> {
public:
    using AbstractRecordKind::AbstractRecordKind;
    static const RecordKindTable::Kind& Table();

    // The INT id at position 5; Table() builds the HD_ID index on it.
    static inline q4pb::FieldMetadata FMD_ID;
    static inline q4pb::FieldMetadata FMD_PLATFORM_NAME;
    static inline q4pb::FieldMetadata FMD_INACTIVE;
    static inline q4pb::FieldMetadata FMD_CREATED_HD_USER_ID;
    static inline q4pb::FieldMetadata FMD_MODIFIED_HD_USER_ID;
    static inline q4pb::FieldMetadata FMD_PROJECT_ID;
};

// Adds a wide block of columns with no accessors, so each is reached through its field definition.
// Its columns start at 11, so a column added to HaldorEntityRecord would move all 38.
class HaldorWorkPlanRecord : public AbstractRecordKind<HaldorWorkPlanRecord, HaldorEntityRecord> {
public:
    using AbstractRecordKind::AbstractRecordKind;
    static const RecordKindTable::Kind& Table();

    static inline q4pb::FieldMetadata FMD_WORK_PLAN_NUMBER;
    static inline q4pb::FieldMetadata FMD_WORK_PLAN_STATUS_ID;
    static inline q4pb::FieldMetadata FMD_PARENT_WORK_PLAN_ID;
    static inline q4pb::FieldMetadata FMD_PARENT_WORK_PLAN_PLATFORM_ID;
    static inline q4pb::FieldMetadata FMD_WORK_PLAN_NAME;
    static inline q4pb::FieldMetadata FMD_WORK_PLAN_DESC;
    static inline q4pb::FieldMetadata FMD_SCOPE_OF_WORK;
    static inline q4pb::FieldMetadata FMD_ENGINEER_ID;
    static inline q4pb::FieldMetadata FMD_SUPERINTENDANT_ID;
    static inline q4pb::FieldMetadata FMD_SCHEDULE_START;
    static inline q4pb::FieldMetadata FMD_SCHEDULE_FINISH;
    static inline q4pb::FieldMetadata FMD_TOTAL_MAN_HOURS;
    // INT, whereas FMD_TOTAL_MAN_HOURS is DOUBLE, so the two need different typed reads.
    static inline q4pb::FieldMetadata FMD_EARNED_MAN_HOURS;
    static inline q4pb::FieldMetadata FMD_RISK_ID;
    static inline q4pb::FieldMetadata FMD_APPROVED_BY;
    static inline q4pb::FieldMetadata FMD_SCORE;
    // STRING, unlike the INT FMD_SCHEDULE_ACTIVITY_ID.
    static inline q4pb::FieldMetadata FMD_SCHEDULE_ID;
    static inline q4pb::FieldMetadata FMD_DISCIPLINE_ID;
    static inline q4pb::FieldMetadata FMD_WORK_TYPE;
    static inline q4pb::FieldMetadata FMD_ACCOUNT_CODE;
    static inline q4pb::FieldMetadata FMD_FOREMAN_ID;
    static inline q4pb::FieldMetadata FMD_PERCENTAGE_COMPLETE;
    static inline q4pb::FieldMetadata FMD_FILE_UPLOAD_HISTORY_ID;
    static inline q4pb::FieldMetadata FMD_CONSTRUCTION_AREA_ID;
    static inline q4pb::FieldMetadata FMD_CONSTRUCTION_AREA_PLATFORM_ID;
    static inline q4pb::FieldMetadata FMD_SAFETY_DESCRIPTION;
    static inline q4pb::FieldMetadata FMD_ENVIRONMENTAL_DESCRIPTION;
    static inline q4pb::FieldMetadata FMD_QUALITY_DESCRIPTION;
    static inline q4pb::FieldMetadata FMD_EQUIPMENT_DESCRIPTION;
    static inline q4pb::FieldMetadata FMD_MATERIALS_DESCRIPTION;
    static inline q4pb::FieldMetadata FMD_PLANNER_ID;
    static inline q4pb::FieldMetadata FMD_LOCATION;
    static inline q4pb::FieldMetadata FMD_SCHEDULE_NAME;
    static inline q4pb::FieldMetadata FMD_SCHEDULE_ACTIVITY_ID;
    static inline q4pb::FieldMetadata FMD_PLANNING_HOURS;
    static inline q4pb::FieldMetadata FMD_PLANNING_START_DATE;
    static inline q4pb::FieldMetadata FMD_PLANNING_END_DATE;
    // The last column, position 48: 11 inherited plus 38 makes 49 columns, counted from 0.
    static inline q4pb::FieldMetadata FMD_PLANNING_PERCENTAGE_COMPLETE;
};
