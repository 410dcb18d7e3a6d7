/*
 * Lets a test visit the record kinds at compile time without writing their names itself. The test
 * defines a macro taking a kind and that kind's column list and passes it to
 * ME_FOR_EVERY_KIND_WITH_COLUMNS, which expands it once per row. Inside that macro,
 * ME_NAMED_COLUMNS_OF turns the two arguments into a vector of NamedColumn, pairing the address of
 * each named definition with its identifier as text. The rows are kept by hand, so a new kind with
 * columns of its own is not visited until it gets a row here.
 */
#pragma once

// Test helpers over every compiled kind of the record-kind themes: the list
// of kinds with own columns (so that a test can reach every named field
// definition through the kinds' own column lists) and the kinds' headers.

#include "AccessAndHaldorKinds.h"
#include "AttachmentKinds.h"
#include "DocumentKinds.h"
#include "DtoKinds.h"
#include "ExecutableKinds.h"
#include "ExtensionKinds.h"
#include "LinkGraphCacheKinds.h"
#include "ModuleKinds.h"
#include "NounAssignmentKinds.h"
#include "ProjectSettingKinds.h"
#include "SlicingKinds.h"
#include "WorkflowConfigurationKinds.h"
#include "WorkflowKinds.h"

#include <vector>

// One named field definition with the field name its kind gives it.
struct NamedColumn {
    // Points at the kind's own static member and owns nothing, so it must not be deleted. It stays
    // valid for the whole run of the program, and two entries hold the same address exactly when
    // they name the same definition object, which lets a test compare definitions by identity as
    // well as by content. Taking the address does not read the object. If the definitions are
    // initialized at run time, their contents should be read from a test body and not from another
    // static initializer, because the order of initialization between source files is not fixed.
    const q4pb::FieldMetadata* named;
    // The C++ identifier of the member, made into a string literal by the preprocessor. It does
    // not come from the definition's own field_name(), so the two are independent and a test can
    // compare them. Renaming the member in its column list changes this text with it, while a name
    // stored inside the definition stays as it was. The literal lives as long as the program and
    // is never freed. Compare it as text, for example through std::string, because comparing two
    // const char pointers compares addresses.
    const char* fieldName;
};

// Column lists call this once per column. The variadic part swallows whatever else a list passes,
// since the name alone matters here. A list with columns x and y becomes NamedColumn{&Self::x,
// "x"}, NamedColumn{&Self::y, "y"}, and the comma after the last entry is allowed in a braced
// list. Self is not defined here: the lambda in ME_NAMED_COLUMNS_OF declares it as the kind,
// because a column list hands over names without their class. A list's macro name can travel as an
// argument because a function-like macro expands only when parentheses follow it.
#define ME_NAMED_COLUMN(name, ...) NamedColumn{&Self::name, #name},
// The named definitions of kind K, in column order.
#define ME_NAMED_COLUMNS_OF(K, COLUMNS) \
    [] { \
        using Self = K; \
        return std::vector<NamedColumn>{COLUMNS(ME_NAMED_COLUMN)}; \
    }()

// Runs ME_FOR_KIND(Kind, KIND_COLUMNS) for every kind that has columns of its own.
#define ME_FOR_EVERY_KIND_WITH_COLUMNS(ME_FOR_KIND) \
    ME_FOR_KIND(AccessGroupMemberRecord, ACCESS_GROUP_MEMBER_RECORD_COLUMNS) \
    ME_FOR_KIND(AccessGroupRelationshipRecord, ACCESS_GROUP_RELATIONSHIP_RECORD_COLUMNS) \
    ME_FOR_KIND(AttachmentRecord, ATTACHMENT_RECORD_COLUMNS) \
    ME_FOR_KIND(C3AttachmentRecord, C3_ATTACHMENT_RECORD_COLUMNS) \
    ME_FOR_KIND(C3WorkflowStateRecord, C3_WORKFLOW_STATE_RECORD_COLUMNS) \
    ME_FOR_KIND(C3WorkflowStepRecord, C3_WORKFLOW_STEP_RECORD_COLUMNS) \
    ME_FOR_KIND(C7TableRegistryRecord, C7_TABLE_REGISTRY_RECORD_COLUMNS) \
    ME_FOR_KIND(ColumnValidatorRecord, COLUMN_VALIDATOR_RECORD_COLUMNS) \
    ME_FOR_KIND(ColumnWorkflowConfigRecord, COLUMN_WORKFLOW_CONFIG_RECORD_COLUMNS) \
    ME_FOR_KIND(CommentRecord, COMMENT_RECORD_COLUMNS) \
    ME_FOR_KIND(ConnectableEntityRecord, CONNECTABLE_ENTITY_RECORD_COLUMNS) \
    ME_FOR_KIND(ConnectionSetDefinitionAssignmentRecord, CONNECTION_SET_DEFINITION_ASSIGNMENT_RECORD_COLUMNS) \
    ME_FOR_KIND(ConnectionSetDefinitionRecord, CONNECTION_SET_DEFINITION_RECORD_COLUMNS) \
    ME_FOR_KIND(ContextPathRecord, CONTEXT_PATH_RECORD_COLUMNS) \
    ME_FOR_KIND(CorvaneDocumentAssociationRecord, CORVANE_DOCUMENT_ASSOCIATION_RECORD_COLUMNS) \
    ME_FOR_KIND(CorvaneDocumentCommentCategoryRecord, CORVANE_DOCUMENT_COMMENT_CATEGORY_RECORD_COLUMNS) \
    ME_FOR_KIND(CorvaneDocumentMetadataRecord, CORVANE_DOCUMENT_METADATA_RECORD_COLUMNS) \
    ME_FOR_KIND(CorvaneUserMetadataRecord, CORVANE_USER_METADATA_RECORD_COLUMNS) \
    ME_FOR_KIND(DTOActionRecord, DTO_ACTION_RECORD_COLUMNS) \
    ME_FOR_KIND(DTOEstimateRecord, DTO_ESTIMATE_RECORD_COLUMNS) \
    ME_FOR_KIND(DTOFunctionRecord, DTO_FUNCTION_RECORD_COLUMNS) \
    ME_FOR_KIND(DTOPlanCWPStructureRecord, DTO_PLAN_CWP_STRUCTURE_RECORD_COLUMNS) \
    ME_FOR_KIND(DTOPlanIWPRecord, DTO_PLAN_IWP_RECORD_COLUMNS) \
    ME_FOR_KIND(DTOPlanIWPStructureRecord, DTO_PLAN_IWP_STRUCTURE_RECORD_COLUMNS) \
    ME_FOR_KIND(DTORecord, DTO_RECORD_COLUMNS) \
    ME_FOR_KIND(DTOSelectorRuleGroupRecord, DTO_SELECTOR_RULE_GROUP_RECORD_COLUMNS) \
    ME_FOR_KIND(DTOSelectorRuleRecord, DTO_SELECTOR_RULE_RECORD_COLUMNS) \
    ME_FOR_KIND(ExecutableRecord, EXECUTABLE_RECORD_COLUMNS) \
    ME_FOR_KIND(ExternalDocumentExecutionRecord, EXTERNAL_DOCUMENT_EXECUTION_RECORD_COLUMNS) \
    ME_FOR_KIND(GenericPicklistRecord, GENERIC_PICKLIST_RECORD_COLUMNS) \
    ME_FOR_KIND(HaldorCWARecord, HALDOR_CWA_RECORD_COLUMNS) \
    ME_FOR_KIND(HaldorMaterialAssociationRecord, HALDOR_MATERIAL_ASSOCIATION_RECORD_COLUMNS) \
    ME_FOR_KIND(HaldorProjectBindingRecord, HALDOR_PROJECT_BINDING_RECORD_COLUMNS) \
    ME_FOR_KIND(HaldorUserRecord, HALDOR_USER_RECORD_COLUMNS) \
    ME_FOR_KIND(InstanceExtensionRecord, INSTANCE_EXTENSION_RECORD_COLUMNS) \
    ME_FOR_KIND(ItemLinkRecord, ITEM_LINK_RECORD_COLUMNS) \
    ME_FOR_KIND(ItemResourceRecord, ITEM_RESOURCE_RECORD_COLUMNS) \
    ME_FOR_KIND(LabelColorConfigurationRecord, LABEL_COLOR_CONFIGURATION_RECORD_COLUMNS) \
    ME_FOR_KIND(LinkGraphCacheRecord, LINK_GRAPH_CACHE_RECORD_COLUMNS) \
    ME_FOR_KIND(LinkGraphCacheRegistryRecord, LINK_GRAPH_CACHE_REGISTRY_RECORD_COLUMNS) \
    ME_FOR_KIND(LinkGraphCacheUpdateVersionRecord, LINK_GRAPH_CACHE_UPDATE_VERSION_RECORD_COLUMNS) \
    ME_FOR_KIND(MaterialComponentExtensionRecord, MATERIAL_COMPONENT_EXTENSION_RECORD_COLUMNS) \
    ME_FOR_KIND(ModuleComponentRecord, MODULE_COMPONENT_RECORD_COLUMNS) \
    ME_FOR_KIND(ModuleRecord, MODULE_RECORD_COLUMNS) \
    ME_FOR_KIND(ModuleVisibilityRecord, MODULE_VISIBILITY_RECORD_COLUMNS) \
    ME_FOR_KIND(N0_GenericPickListRecord, N0_GENERIC_PICK_LIST_RECORD_COLUMNS) \
    ME_FOR_KIND(N2_ModuleRecord, N2_MODULE_RECORD_COLUMNS) \
    ME_FOR_KIND(N4_AttachmentRecord, N4_ATTACHMENT_RECORD_COLUMNS) \
    ME_FOR_KIND(NounNodeAssignmentRecord, NOUN_NODE_ASSIGNMENT_RECORD_COLUMNS) \
    ME_FOR_KIND(NounPinRecord, NOUN_PIN_RECORD_COLUMNS) \
    ME_FOR_KIND(NounTagAssignmentRecord, NOUN_TAG_ASSIGNMENT_RECORD_COLUMNS) \
    ME_FOR_KIND(NounUniqueIdRecord, NOUN_UNIQUE_ID_RECORD_COLUMNS) \
    ME_FOR_KIND(OLD_AttachmentRecord, OLD_ATTACHMENT_RECORD_COLUMNS) \
    ME_FOR_KIND(ProgressRollupRecord, PROGRESS_ROLLUP_RECORD_COLUMNS) \
    ME_FOR_KIND(ProjectIntegrationRecord, PROJECT_INTEGRATION_RECORD_COLUMNS) \
    ME_FOR_KIND(ProjectPermitRecord, PROJECT_PERMIT_RECORD_COLUMNS) \
    ME_FOR_KIND(ProjectResourceRecord, PROJECT_RESOURCE_RECORD_COLUMNS) \
    ME_FOR_KIND(ProjectRoleAssignmentRecord, PROJECT_ROLE_ASSIGNMENT_RECORD_COLUMNS) \
    ME_FOR_KIND(ProjectRoleDefinitionRecord, PROJECT_ROLE_DEFINITION_RECORD_COLUMNS) \
    ME_FOR_KIND(ProjectRoleRecord, PROJECT_ROLE_RECORD_COLUMNS) \
    ME_FOR_KIND(ProjectScheduleConfigurationRecord, PROJECT_SCHEDULE_CONFIGURATION_RECORD_COLUMNS) \
    ME_FOR_KIND(ProjectSettingRecord, PROJECT_SETTING_RECORD_COLUMNS) \
    ME_FOR_KIND(ProjectViewConditionSpecRecord, PROJECT_VIEW_CONDITION_SPEC_RECORD_COLUMNS) \
    ME_FOR_KIND(ProjectViewRecord, PROJECT_VIEW_RECORD_COLUMNS) \
    ME_FOR_KIND(RecordGraphConstraintRecord, RECORD_GRAPH_CONSTRAINT_RECORD_COLUMNS) \
    ME_FOR_KIND(RecordHierarchyConstraintRecord, RECORD_HIERARCHY_CONSTRAINT_RECORD_COLUMNS) \
    ME_FOR_KIND(RecordSelectorRecord, RECORD_SELECTOR_RECORD_COLUMNS) \
    ME_FOR_KIND(ReshaperConfigurationRecord, RESHAPER_CONFIGURATION_RECORD_COLUMNS) \
    ME_FOR_KIND(RollupCompositionRecord, ROLLUP_COMPOSITION_RECORD_COLUMNS) \
    ME_FOR_KIND(RollupReportRecord, ROLLUP_REPORT_RECORD_COLUMNS) \
    ME_FOR_KIND(SavedQuery, SAVED_QUERY_COLUMNS) \
    ME_FOR_KIND(ScheduleRecord, SCHEDULE_RECORD_COLUMNS) \
    ME_FOR_KIND(ScheduledExecutableRecord, SCHEDULED_EXECUTABLE_RECORD_COLUMNS) \
    ME_FOR_KIND(ServiceBusTenantRecord, SERVICE_BUS_TENANT_RECORD_COLUMNS) \
    ME_FOR_KIND(SliceRecord, SLICE_RECORD_COLUMNS) \
    ME_FOR_KIND(SlicingConfigurationRecord, SLICING_CONFIGURATION_RECORD_COLUMNS) \
    ME_FOR_KIND(SlicingRegistryRecord, SLICING_REGISTRY_RECORD_COLUMNS) \
    ME_FOR_KIND(SpatialDocumentRecord, SPATIAL_DOCUMENT_RECORD_COLUMNS) \
    ME_FOR_KIND(SpatialHierarchyRecord, SPATIAL_HIERARCHY_RECORD_COLUMNS) \
    ME_FOR_KIND(SpiidComponentRecord, SPIID_COMPONENT_RECORD_COLUMNS) \
    ME_FOR_KIND(StaticExtensionRecord, STATIC_EXTENSION_RECORD_COLUMNS) \
    ME_FOR_KIND(TagSelectorRecord, TAG_SELECTOR_RECORD_COLUMNS) \
    ME_FOR_KIND(TriggeredExecutableRecord, TRIGGERED_EXECUTABLE_RECORD_COLUMNS) \
    ME_FOR_KIND(UserInputValidatorApplicationRecord, USER_INPUT_VALIDATOR_APPLICATION_RECORD_COLUMNS) \
    ME_FOR_KIND(UserInputValidatorDefinitionRecord, USER_INPUT_VALIDATOR_DEFINITION_RECORD_COLUMNS) \
    ME_FOR_KIND(WorkflowColumnOutputStateConfigRecord, WORKFLOW_COLUMN_OUTPUT_STATE_CONFIG_RECORD_COLUMNS) \
    ME_FOR_KIND(WorkflowDecisionGateRecord, WORKFLOW_DECISION_GATE_RECORD_COLUMNS) \
    ME_FOR_KIND(WorkflowGateRecord, WORKFLOW_GATE_RECORD_COLUMNS) \
    ME_FOR_KIND(WorkflowInputStateConfigRecord, WORKFLOW_INPUT_STATE_CONFIG_RECORD_COLUMNS) \
    ME_FOR_KIND(WorkflowRecordFieldMapRecord, WORKFLOW_RECORD_FIELD_MAP_RECORD_COLUMNS) \
    ME_FOR_KIND(WorkflowRecordOutputStateConfigRecord, WORKFLOW_RECORD_OUTPUT_STATE_CONFIG_RECORD_COLUMNS) \
    ME_FOR_KIND(WorkflowStateRecord, WORKFLOW_STATE_RECORD_COLUMNS) \
    ME_FOR_KIND(WorkflowStateValidatorRecord, WORKFLOW_STATE_VALIDATOR_RECORD_COLUMNS) \
    ME_FOR_KIND(WorkflowStepConfigRecord, WORKFLOW_STEP_CONFIG_RECORD_COLUMNS) \
    ME_FOR_KIND(WorkflowStepGateRecord, WORKFLOW_STEP_GATE_RECORD_COLUMNS) \
    ME_FOR_KIND(WorkflowStepRecord, WORKFLOW_STEP_RECORD_COLUMNS)
