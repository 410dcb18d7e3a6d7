// The compiled record kinds as a fresh cache registers them: identifiers,
// record type names and column counts of every kind, whole definitions of
// chosen kinds against protobuf text, and that later managers change nothing.

#include "AllRecordKinds.h"
#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "RecordFactory.h"
#include "RecordKindListing.h"
#include "RecordKindsFixture.h"
#include "RegisterAllRecordKinds.h"

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QSet>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <thread>
#include <typeinfo>

namespace {

using google::protobuf::util::MessageDifferencer;

// Identifier literal as the kind table writes it (null for kinds registered
// by noun), record type name, the base kind's column count and the number of
// the kind's own columns, and its noun.
struct KindRow {
    // The key the test uses to find the matching registration through findByClass, and the text
    // that SCOPED_TRACE and the failure messages print. It has to be spelled exactly like the
    // class name the registration reports. A typo makes the look-up return null and shows up as a
    // missing kind, not as a wrong name.
    const char* className;
    // A pointer to the kind's static builder, so one loop can call the builder of every row
    // without knowing the classes at compile time. It returns a reference, and the tests read the
    // definition through that reference without taking a copy.
    const q4pb::RecordMetadata& (*build)();
    // Null does two jobs in the tests: it makes the expected identifier the shared all-ones one,
    // and it makes registeredByNoun the expected way of registration. For the other kinds the
    // letter case is kept as written, because a separate test counts the upper-case literals.
    const char* literal;
    // This is not a unique key. AttachmentRecord, C3AttachmentRecord and OLD_AttachmentRecord all
    // expect "Attachments", and ModuleRecord and N2_ModuleRecord both expect "Module Record". Rows
    // are therefore told apart by class name and identifier, not by this text.
    const char* recordTypeName;
    // Zero for a kind whose columns are all its own. Only the sum with ownColumns is compared, so
    // a wrong split between the two numbers goes unnoticed while the total is right.
    // AttachmentRecord has 5 + 7 = 12 columns and ChecklistRecord has 11 + 10 = 21.
    int baseColumns;
    // Zero for a kind that adds nothing to its base, such as HaldorCWPRecord with 49 + 0 or
    // GenericEntityRecord with 5 + 0. When a column is added to a kind, this number goes up by
    // one. When it is added to a base, baseColumns goes up in the row of each kind built on that
    // base.
    int ownColumns;
    // An empty string means that the registration is expected to report an empty noun. It is never
    // null here, and a kind registered by identifier may still have a noun, as AttachmentRecord
    // has "attachment". The rows with a null literal all carry a noun, since that is what they are
    // registered by.
    const char* noun;
};

// The expected values, written out by hand and independent of the code that builds the
// definitions. Rows are matched to registrations by class name, so their order does not affect a
// test. Of the 162 rows, 21 have a null literal and 141 have an identifier. A new kind needs a row
// here and new totals in the tests below: the row count, the number of registrations, the number
// of listing lines, the split between identifier and noun, and the summary text.
const KindRow kKinds[] = {
    {"AccessGroupMemberRecord", &AccessGroupMemberRecord::BuildMetadata, "{3775f2db-2cf5-44b8-92a5-7c90c0db16a0}", "Access Group Member", 0, 12, ""},
    {"AccessGroupRelationshipRecord", &AccessGroupRelationshipRecord::BuildMetadata, "{12e605c9-2b5c-4b0b-ac9c-a5d0fe99ab3e}", "Access Group Relationship", 0, 3, ""},
    {"AttachmentRecord", &AttachmentRecord::BuildMetadata, "{e41c5b18-a9a4-437b-b056-04a5e04af8fd}", "Attachments", 5, 7, "attachment"},
    {"BrenorAssetRecord", &BrenorAssetRecord::BuildMetadata, "{3e478144-543e-4e91-bcb8-8c48745773e7}", "VRTLNQ Assets", 0, 16, "asset"},
    {"C3AttachmentRecord", &C3AttachmentRecord::BuildMetadata, "{00292301-823e-4938-a98c-485ff75c5f8a}", "Attachments", 0, 6, ""},
    {"C3WorkflowStateRecord", &C3WorkflowStateRecord::BuildMetadata, "{8be5ea3b-94e9-422d-8d30-5f6e84aeb264}", "Workflow State", 0, 10, ""},
    {"C3WorkflowStepRecord", &C3WorkflowStepRecord::BuildMetadata, "{035f1bb1-46a2-4a4b-a8ec-6da4d93f634a}", "Workflow Step", 0, 11, ""},
    {"C7ChecklistQuestionTemplateRecord", &C7ChecklistQuestionTemplateRecord::BuildMetadata, "{4b8154b8-5996-4485-b656-8cd45e206d46}", "Checklist Question", 7, 6, "c7_checklistquestiontemplate"},
    {"C7TableRegistryRecord", &C7TableRegistryRecord::BuildMetadata, "{88f917dc-4f50-419a-99b7-19c0a55c22a6}", "C7 Table Registry", 5, 4, ""},
    {"CertificateCriteriaMapRecord", &CertificateCriteriaMapRecord::BuildMetadata, nullptr, "Certificate Criteria Map", 5, 3, "certificate_criteria_map"},
    {"CertificatePhaseGroupRecord", &CertificatePhaseGroupRecord::BuildMetadata, "{6f280262-a440-4e23-b0d8-54ee922a625b}", "Certificate Phase Group", 5, 4, "certificate_phase_group"},
    {"CertificatePhaseRecord", &CertificatePhaseRecord::BuildMetadata, nullptr, "Certificate Phase Record", 7, 15, "certificatephase"},
    {"CertificatePhaseStatusRecord", &CertificatePhaseStatusRecord::BuildMetadata, "{8d1a9413-f2bf-40d8-beda-640ec997b230}", "Certificate Phase Status", 5, 2, ""},
    {"CertificatePhaseTemplateRecord", &CertificatePhaseTemplateRecord::BuildMetadata, "{6650a15d-0604-46bc-91b7-5a6fe0583c47}", "Certificate Phase Template", 7, 3, "certificatephasetemplate"},
    {"CertificateRecord", &CertificateRecord::BuildMetadata, nullptr, "Certificate Record", 11, 20, "certificate"},
    {"CertificateStatusRecord", &CertificateStatusRecord::BuildMetadata, "{bc8cb3a5-e225-4f85-bb81-8e566b539bf5}", "Certificate Status", 5, 2, ""},
    {"CertificateTemplateRecord", &CertificateTemplateRecord::BuildMetadata, "{a978bd72-4e85-4f0c-97f6-88bcd176e270}", "Certificate Template", 7, 1, "certificatetemplate"},
    {"ChecklistPlaceholderCriteriaMapRecord", &ChecklistPlaceholderCriteriaMapRecord::BuildMetadata, nullptr, "Checklist Placeholder Criteria Map", 5, 3, "checklist_placeholder_criteria_map"},
    {"ChecklistPlaceholderRecord", &ChecklistPlaceholderRecord::BuildMetadata, "{8a61a28f-627d-41c3-b20f-46c6415518e9}", "Checklist Placeholder Record", 6, 1, "checklist_placeholder"},
    {"ChecklistQuestionCategoryRecord", &ChecklistQuestionCategoryRecord::BuildMetadata, "{2c55667d-3394-4cf2-b774-021855a1a975}", "Checklist Question Category", 0, 7, ""},
    {"ChecklistQuestionResponseRecord", &ChecklistQuestionResponseRecord::BuildMetadata, nullptr, "Checklist Question Response", 7, 6, "checklistquestion"},
    {"ChecklistQuestionTemplateRecord", &ChecklistQuestionTemplateRecord::BuildMetadata, "{6737c238-db60-4361-baee-6d550c627f7e}", "Checklist Question", 7, 6, "checklistquestiontemplate"},
    {"ChecklistRecord", &ChecklistRecord::BuildMetadata, nullptr, "Checklist", 11, 10, "checklist"},
    {"ChecklistTemplateClassHistoryRecord", &ChecklistTemplateClassHistoryRecord::BuildMetadata, "{8b0087f9-8204-41b3-9a76-475af00b7b1d}", "Checklist Template Class History", 1, 5, "checklist_template_class_history"},
    {"ChecklistTemplateClassRecord", &ChecklistTemplateClassRecord::BuildMetadata, "{1beb1780-79e9-4cec-b8db-a5dfecd1a171}", "Checklist Template Class", 5, 3, "checklist_template_class"},
    {"ChecklistTemplateRecord", &ChecklistTemplateRecord::BuildMetadata, "{db4ebe1f-6724-4097-89b2-9e6da97ab5f3}", "Checklist Template", 7, 2, "checklisttemplate"},
    {"ColumnValidatorRecord", &ColumnValidatorRecord::BuildMetadata, "{ccf9049b-4c18-4e0e-bb6f-908be8a4d994}", "Column Validator", 5, 3, "columnvalidator"},
    {"ColumnWorkflowConfigRecord", &ColumnWorkflowConfigRecord::BuildMetadata, "{30880cf9-8cd8-4804-9e2c-b743a460836d}", "Column Workflow Config", 5, 9, "column_workflow_config"},
    {"CommentRecord", &CommentRecord::BuildMetadata, "{23db4dc5-dcf4-4baf-b75f-42a09d6846c0}", "Comments", 0, 4, "comment"},
    {"ConnectableEntityRecord", &ConnectableEntityRecord::BuildMetadata, "{c14fd2eb-0793-4473-ae31-4e2c977ef117}", "Connectable Entity Record", 0, 4, ""},
    {"ConnectionRecord", &ConnectionRecord::BuildMetadata, "{69b1808a-aab4-4033-8358-4320bdf456b0}", "Connection Record", 0, 11, ""},
    {"ConnectionSetDefinitionAssignmentRecord", &ConnectionSetDefinitionAssignmentRecord::BuildMetadata, "{d5311eaf-a972-44ef-8586-038b5f80536f}", "Connection Set Definition Assignment Record", 0, 6, ""},
    {"ConnectionSetDefinitionRecord", &ConnectionSetDefinitionRecord::BuildMetadata, "{ac6d8f8d-f46b-420d-8a2f-05118f87f830}", "Connection Set Definition Record", 0, 6, ""},
    {"ContextPathRecord", &ContextPathRecord::BuildMetadata, "{95b05484-96c8-487f-9f38-1040959a757e}", "Context Path Record", 0, 7, ""},
    {"CorvaneDocumentAssociationRecord", &CorvaneDocumentAssociationRecord::BuildMetadata, "{ECEDF684-1055-4F4E-BE49-C9C20933B087}", "Document Association", 5, 14, "documentassociation"},
    {"CorvaneDocumentCommentCategoryRecord", &CorvaneDocumentCommentCategoryRecord::BuildMetadata, "{8F22FE04-0E9B-42AA-B387-1F9793CD4509}", "Document Comment Category", 5, 5, "documentcommentcategory"},
    {"CorvaneDocumentMetadataRecord", &CorvaneDocumentMetadataRecord::BuildMetadata, "{5e235841-b221-4230-b48e-9d3fbb2638ea}", "Corvane Document Metadata", 8, 16, "corvanedocumentmetadata"},
    {"CorvaneUserMetadataRecord", &CorvaneUserMetadataRecord::BuildMetadata, "{c3777e2f-954d-45a6-9314-bd12da31effe}", "Corvane User Metadata", 5, 4, "corvaneusermetadata"},
    {"CriteriaConfigurationRecord", &CriteriaConfigurationRecord::BuildMetadata, "{1eaaa482-6537-40ae-b7a4-0b55e3ea0b7f}", "Criteria Configuration", 5, 3, ""},
    {"CriteriaMapRegistryRecord", &CriteriaMapRegistryRecord::BuildMetadata, "{70a947d4-101e-468d-adee-5206e7eac44c}", "Criteria Map Registry", 5, 3, ""},
    {"CxItemPhaseRecord", &CxItemPhaseRecord::BuildMetadata, nullptr, "Cx Item Phase Record", 7, 15, "cxitemphase"},
    {"CxItemPhaseTemplateRecord", &CxItemPhaseTemplateRecord::BuildMetadata, "{a7800d96-50f1-4a85-8738-3832b3af2222}", "Cx Item Phase Template", 7, 1, "cxitemphasetemplate"},
    {"CxItemRecord", &CxItemRecord::BuildMetadata, nullptr, "Cx Item Record", 11, 20, "cxitem"},
    {"CxItemTemplateRecord", &CxItemTemplateRecord::BuildMetadata, "{9a42d186-727a-4468-82bd-97424c9aa7a7}", "Cx Item Template", 7, 1, "cxitemtemplate"},
    {"DTOActionRecord", &DTOActionRecord::BuildMetadata, "{FB89B6A7-7079-438F-8CA8-0A461AA68935}", "DTO Action Record", 5, 3, "dtoactionrecord"},
    {"DTOEstimateRecord", &DTOEstimateRecord::BuildMetadata, "{2ADFCF3D-25E4-46D3-A551-7FCCE6B20844}", "DTO Estimate Record", 5, 5, "dtoestimaterecord"},
    {"DTOFunctionRecord", &DTOFunctionRecord::BuildMetadata, "{A97C2A3A-E603-4C18-AFE9-20B39C25C1D2}", "DTO Function Record", 5, 21, "dtofunctionrecord"},
    {"DTOPlanCWPStructureRecord", &DTOPlanCWPStructureRecord::BuildMetadata, "{2E3BDAEB-46DA-43B3-BE69-6A98C6D3DE00}", "DTO Plan CWP Structure Record", 5, 7, "dtoplancwpstructurerecord"},
    {"DTOPlanIWPRecord", &DTOPlanIWPRecord::BuildMetadata, "{0A1FF367-65A4-4E7B-8747-33F699CCAD8A}", "DTO Plan IWP Record", 5, 8, "dtoplaniwprecord"},
    {"DTOPlanIWPStructureRecord", &DTOPlanIWPStructureRecord::BuildMetadata, "{04C0743F-D83A-4805-8C2B-293BE3688F36}", "DTO Plan IWP Structure Record", 5, 7, "dtoplaniwpstructurerecord"},
    {"DTORecord", &DTORecord::BuildMetadata, "{2C07FA54-72B3-43DE-9229-1451F25780EB}", "DTO Record", 5, 7, "dtorecord"},
    {"DTOSelectorRuleGroupRecord", &DTOSelectorRuleGroupRecord::BuildMetadata, "{15AE002B-BC3E-4289-9BC1-4D597CFE1200}", "DTO Selector Rule Group Record", 5, 3, "dtoselectorrulegrouprecord"},
    {"DTOSelectorRuleRecord", &DTOSelectorRuleRecord::BuildMetadata, "{547647D0-4BAF-47EA-801E-05B16D35E315}", "DTO Selector Rule Record", 5, 7, "dtoselectorrulerecord"},
    {"DailyReportRecord", &DailyReportRecord::BuildMetadata, "{a3b71f75-3848-4fd7-9201-274e9c795b30}", "Daily Report", 0, 16, "dailyreport"},
    {"ElementRecord", &ElementRecord::BuildMetadata, nullptr, "Element Record", 10, 2, "element"},
    {"ExecutableRecord", &ExecutableRecord::BuildMetadata, "{23a8dca3-3502-4bd6-9cc7-8b1c598652d7}", "Executable", 5, 3, "executable"},
    {"ExternalDocumentExecutionRecord", &ExternalDocumentExecutionRecord::BuildMetadata, "{030d7b1d-393a-42a9-af30-df7852bf134f}", "External Document Execution Record", 6, 2, "external_document_execution"},
    {"GenericArchiveMetadataRecord", &GenericArchiveMetadataRecord::BuildMetadata, nullptr, "Generic Archive Metadata Record", 8, 0, "archive_metadata"},
    {"GenericEntityRecord", &GenericEntityRecord::BuildMetadata, nullptr, "Generic Entity Record", 5, 0, "entity"},
    {"GenericInstanceExtensionRecord", &GenericInstanceExtensionRecord::BuildMetadata, nullptr, "Generic Instance Extension Record", 6, 0, "extension"},
    {"GenericInstanceRecord", &GenericInstanceRecord::BuildMetadata, nullptr, "Generic Instance Record", 1, 0, "instance"},
    {"GenericPicklistRecord", &GenericPicklistRecord::BuildMetadata, "{265f73cb-0b1d-461e-8eaa-5313fd4fcb12}", "Generic Picklist", 5, 6, "picklist"},
    {"HaldorCWARecord", &HaldorCWARecord::BuildMetadata, "{42b54ac3-9f9f-4d6f-ad41-f3f1f5546986}", "CWA", 11, 4, "cwa"},
    {"HaldorCWPRecord", &HaldorCWPRecord::BuildMetadata, "{c4a7d31e-7fe2-4391-8ea2-3786a31e6a12}", "CWP", 49, 0, "cwp"},
    {"HaldorIWPRecord", &HaldorIWPRecord::BuildMetadata, "{4749cf14-5976-41a4-be4b-8d679337d2ec}", "IWP", 49, 0, "iwp"},
    {"HaldorMaterialAssociationRecord", &HaldorMaterialAssociationRecord::BuildMetadata, "{7240528c-3c8c-4242-97ee-8f705e015cae}", "Material Association", 11, 5, "material_association"},
    {"HaldorProjectBindingRecord", &HaldorProjectBindingRecord::BuildMetadata, "{3766e1a0-6b53-4f11-88d7-f53c1eaddd23}", "Haldor Project Binding", 5, 4, "hd_binding"},
    {"HaldorUserRecord", &HaldorUserRecord::BuildMetadata, "{7c7cdcc8-d893-41d3-8c3c-6957ff6191b5}", "Haldor User", 0, 4, "haldor_user"},
    {"InspectionDetailRecord", &InspectionDetailRecord::BuildMetadata, nullptr, "Inspection Detail", 6, 8, "inspectionhistoryevent"},
    {"InspectionRecord", &InspectionRecord::BuildMetadata, nullptr, "Inspection Record", 10, 9, "inspection"},
    {"InspectionStatusDefinitionRecord", &InspectionStatusDefinitionRecord::BuildMetadata, "{239fbc7f-98e7-4db3-96dc-c1f3309a0603}", "Inspection Status Definition", 0, 6, ""},
    {"InspectionType", &InspectionType::BuildMetadata, "{2af66f3b-4558-4a1a-af23-c938e5c86426}", "Inspection Type", 0, 3, ""},
    {"InstanceExtensionRecord", &InstanceExtensionRecord::BuildMetadata, "{7ecef7f7-0290-4577-8cc8-bbdc2929a9e8}", "Instance Extensions", 5, 5, "instance_extensions"},
    {"IssueDescriptionTemplateRecord", &IssueDescriptionTemplateRecord::BuildMetadata, "{2f40e630-abe5-4133-a3d1-ba31d493d76b}", "Issue Description Template", 0, 4, ""},
    {"IssueOpenStatusConfigurationRecord", &IssueOpenStatusConfigurationRecord::BuildMetadata, "{4381bda4-30ac-4300-a0c6-30237d45b50e}", "Issue Open Status Configuration", 0, 5, ""},
    {"IssueRecord", &IssueRecord::BuildMetadata, "{46e8c46c-471b-4a88-b7df-1ef07f2c7738}", "Issues", 0, 17, ""},
    {"ItemLinkRecord", &ItemLinkRecord::BuildMetadata, "{31a3300e-9124-4dc1-9eb9-dec9874caf67}", "Item Links", 0, 5, "itemlink"},
    {"ItemResourceRecord", &ItemResourceRecord::BuildMetadata, "{7B810646-D421-4002-8E2F-693B8AEEC951}", "Item Resource", 5, 6, "itemresource"},
    {"LabelColorConfigurationRecord", &LabelColorConfigurationRecord::BuildMetadata, "{ce65736b-8a46-4198-b5ee-8af3e1ce70ca}", "Label Color Configuration", 0, 8, ""},
    {"LinkGraphCacheRecord", &LinkGraphCacheRecord::BuildMetadata, nullptr, "Link Graph Cache", 0, 4, "link_graph_cache"},
    {"LinkGraphCacheRegistryRecord", &LinkGraphCacheRegistryRecord::BuildMetadata, "{02df316a-6d8c-4163-b88c-818a01eb539e}", "Link Cache Registry", 1, 3, "link_graph_cache_registry"},
    {"LinkGraphCacheUpdateVersionRecord", &LinkGraphCacheUpdateVersionRecord::BuildMetadata, "{d6dc6048-5c96-4bf0-8390-ec5af7d75733}", "Link Cache Update Version", 1, 1, "link_graph_cache_update_version"},
    {"MaterialComponentExtensionRecord", &MaterialComponentExtensionRecord::BuildMetadata, "{3fe9156c-dd01-45b0-80f5-da47daa1982b}", "Material Component Data", 6, 15, "material_component_data"},
    {"ModuleComponentRecord", &ModuleComponentRecord::BuildMetadata, "{bcd5ab8a-5edb-4a3e-9e74-8a215dece4ca}", "Module Component Record", 5, 6, ""},
    {"ModuleRecord", &ModuleRecord::BuildMetadata, "{e7147dfe-ec9a-483f-a5df-2d8be3f2e06e}", "Module Record", 5, 3, ""},
    {"ModuleVisibilityRecord", &ModuleVisibilityRecord::BuildMetadata, "{fb80e0a2-7a9e-4d17-805f-c623c0eeea7b}", "Module Visibility Record", 0, 6, ""},
    {"N0_GenericPickListRecord", &N0_GenericPickListRecord::BuildMetadata, "{40291ec0-e39d-4e46-a81a-1c99b519efde}", "Generic Pick List", 0, 5, ""},
    {"N0_InspectionDetailRecord", &N0_InspectionDetailRecord::BuildMetadata, "{464d2996-b2d5-4113-a88f-978a40155ecb}", "Inspection Detail", 0, 14, ""},
    {"N0_InspectionRecord", &N0_InspectionRecord::BuildMetadata, "{51311101-f18a-4fc3-9a5b-679db2b2afc1}", "Inspection Record", 0, 27, ""},
    {"N0_TrackedIssueHistoryRecord", &N0_TrackedIssueHistoryRecord::BuildMetadata, "{e7e040c9-20d4-4d5c-b49b-31c44ff37da8}", "Tracked Issue History", 0, 15, ""},
    {"N0_TrackedIssueRecord", &N0_TrackedIssueRecord::BuildMetadata, "{68d6449a-445f-4709-8045-faf3db32582f}", "Tracked Issue", 0, 40, ""},
    {"N2_ChecklistRecord", &N2_ChecklistRecord::BuildMetadata, nullptr, "N2_Checklist", 11, 9, "n2_checklist"},
    {"N2_ModuleRecord", &N2_ModuleRecord::BuildMetadata, "{76341628-42ae-414d-b5ba-afcd1e74c92c}", "Module Record", 0, 5, ""},
    {"N4_AttachmentRecord", &N4_AttachmentRecord::BuildMetadata, "{5a4e21f9-aee0-44ee-a709-aa2980698448}", "N4_Attachments", 5, 6, "n4_attachment"},
    {"NotificationBlacklistRecord", &NotificationBlacklistRecord::BuildMetadata, "{6e4a6539-7153-4117-927c-526916f42e0b}", "Notification Blacklist", 0, 4, ""},
    {"NotificationDefinitionRecord", &NotificationDefinitionRecord::BuildMetadata, "{71bf00da-3289-4713-8710-cb5ea4343227}", "Notification Definition", 5, 6, "notification"},
    {"NounNodeAssignmentRecord", &NounNodeAssignmentRecord::BuildMetadata, "{d87be4e2-0d80-444d-97fb-1b5605de227b}", "Noun Node Assignment", 1, 4, "noun_node_assignment"},
    {"NounPinRecord", &NounPinRecord::BuildMetadata, "{3c11c9fa-8953-475f-b9c0-d8edacab6a24}", "Noun Pin", 5, 8, ""},
    {"NounScheduleExtensionRecord", &NounScheduleExtensionRecord::BuildMetadata, "{c7b72850-e0a0-48cb-84ca-58f0969b1258}", "Noun Schedule Record", 6, 3, "noun_schedule"},
    {"NounTagAssignmentRecord", &NounTagAssignmentRecord::BuildMetadata, "{d001de52-c8ca-445f-9165-9bc621ba2046}", "Noun Tag Assignment", 1, 4, "noun_tag_assignment"},
    {"NounUniqueIdRecord", &NounUniqueIdRecord::BuildMetadata, "{0effbda4-5d12-437e-be7e-a4dfd009c9eb}", "Noun Unique Id", 5, 4, "unique_id"},
    {"OLD_AttachmentRecord", &OLD_AttachmentRecord::BuildMetadata, "{32facb3b-28dc-4b87-b7ad-9b9c084d25b7}", "Attachments", 0, 7, "old_attachment"},
    {"OLD_ChecklistQuestionRecord", &OLD_ChecklistQuestionRecord::BuildMetadata, "{7c128e5f-3d2b-49ad-bc47-17b181dfe3ac}", "Checklist Question", 0, 10, ""},
    {"OLD_ChecklistQuestionResponseRecord", &OLD_ChecklistQuestionResponseRecord::BuildMetadata, "{835d2808-29d7-4d67-a956-ead846e0241b}", "Checklist Question Response", 0, 12, ""},
    {"OLD_ChecklistRecord", &OLD_ChecklistRecord::BuildMetadata, "{b0f32d5c-7e13-4b0d-873a-5166932e3f7a}", "Checklist", 0, 16, ""},
    {"OLD_ChecklistTemplateRecord", &OLD_ChecklistTemplateRecord::BuildMetadata, "{9674e70b-f666-42df-8389-60114668c509}", "Checklist Template", 0, 7, ""},
    {"OLD_OrvelChecklistRecord", &OLD_OrvelChecklistRecord::BuildMetadata, "{951d2d20-188f-4e2a-8e87-37738c24aeb6}", "OrvelChecklist", 0, 32, ""},
    {"OLD_OrvelCxItemPhaseConfigurationRecord", &OLD_OrvelCxItemPhaseConfigurationRecord::BuildMetadata, "{d878f91e-7bab-4e1f-9f50-5cb24b9d8acd}", "Cx Item Phase Configuration", 0, 13, ""},
    {"OLD_OrvelCxItemPhaseRecord", &OLD_OrvelCxItemPhaseRecord::BuildMetadata, "{b5700571-ca06-4835-bb24-1b5e5128525e}", "Cx Item Phase", 0, 23, ""},
    {"OLD_OrvelCxItemPhaseSetRecord", &OLD_OrvelCxItemPhaseSetRecord::BuildMetadata, "{037291bc-ce09-41dc-b304-ec60232f1d3a}", "Cx Item Phase Set", 0, 6, ""},
    {"OLD_OrvelCxItemRecord", &OLD_OrvelCxItemRecord::BuildMetadata, "{0f9f16c4-a116-41ea-9973-ee02a92c1a43}", "Cx Item", 0, 39, ""},
    {"OrvelUPNRecord", &OrvelUPNRecord::BuildMetadata, "{f9eca18c-bf63-4838-9217-22f5f64cbaf8}", "UPN", 0, 10, ""},
    {"PreservationImportConditionConfigRecord", &PreservationImportConditionConfigRecord::BuildMetadata, "{cc93b670-a011-450d-971b-0ba9107852d3}", "Preservation Import Condition Config", 5, 5, "preservation_import_condition_config"},
    {"PreservationPlanRecord", &PreservationPlanRecord::BuildMetadata, nullptr, "Preservation Plan", 11, 5, "preservation_plan"},
    {"PreservationPlanTemplateConditionRecord", &PreservationPlanTemplateConditionRecord::BuildMetadata, "{59509865-3810-41df-b85c-7dfa5d5dac61}", "Preservation Plan Template Condition", 5, 5, "preservation_plan_template_condition"},
    {"PreservationPlanTemplateRecord", &PreservationPlanTemplateRecord::BuildMetadata, "{3d0814d7-3072-486f-8191-ae6bc47263bd}", "Preservation Plan Template", 7, 5, "preservation_plan_template"},
    {"ProgressRollupRecord", &ProgressRollupRecord::BuildMetadata, "{dd2e9c3a-e159-477e-9e1c-840c3c34fbd6}", "Progress Rollup Record", 1, 1, "progress_rollup"},
    {"ProjectIntegrationRecord", &ProjectIntegrationRecord::BuildMetadata, "{e0c70392-cf6a-4bb6-9220-4942da7bf556}", "Project Integration", 5, 4, "project_integration"},
    {"ProjectPermitRecord", &ProjectPermitRecord::BuildMetadata, "{31851666-cda6-4502-b051-87d1f9cc4510}", "Project Permit", 0, 9, ""},
    {"ProjectResourceRecord", &ProjectResourceRecord::BuildMetadata, "{cdcafc26-1d26-4d1e-82ff-680d8538e081}", "Project Resource", 5, 4, "projectresource"},
    {"ProjectRoleAssignmentRecord", &ProjectRoleAssignmentRecord::BuildMetadata, "{d2300be9-08dc-4ce5-a7e7-2ae6ecbebe3b}", "Project Role Assignment", 0, 7, ""},
    {"ProjectRoleDefinitionRecord", &ProjectRoleDefinitionRecord::BuildMetadata, "{c830f963-9c1f-42bc-b3b5-c7c5c8028be2}", "Project Role Definition", 0, 5, "role"},
    {"ProjectRoleRecord", &ProjectRoleRecord::BuildMetadata, "{1c1ba746-de56-4637-bb9e-2811ffd54831}", "Project Role", 0, 8, ""},
    {"ProjectScheduleConfigurationRecord", &ProjectScheduleConfigurationRecord::BuildMetadata, "{0e066adf-908a-4edb-8f3c-9320071485ad}", "Project Schedule Configuration", 5, 3, "project_schedule_config"},
    {"ProjectSettingRecord", &ProjectSettingRecord::BuildMetadata, "{148433e7-dfd2-470e-84b6-309b80de5414}", "Project Setting", 0, 6, "project_setting"},
    {"ProjectViewConditionSpecRecord", &ProjectViewConditionSpecRecord::BuildMetadata, "{8b225cca-37f2-4fa2-bcb9-6a8ef80e17c4}", "Project View Condition Spec", 5, 4, "project_view_condition_spec"},
    {"ProjectViewRecord", &ProjectViewRecord::BuildMetadata, "{30037b42-4193-498c-994d-4ea88d24afc0}", "Project View", 5, 2, "project_view"},
    {"RecordGraphConstraintRecord", &RecordGraphConstraintRecord::BuildMetadata, "{c322873e-3564-49ca-add7-e2bedc91fec2}", "Record Graph Constraint", 5, 3, "record_graph_constraint"},
    {"RecordHierarchyConstraintRecord", &RecordHierarchyConstraintRecord::BuildMetadata, "{9a226a8c-2b18-4eb4-9f07-a2bad18688a2}", "Record Hierarchy Constraint Record", 5, 4, "record_hierarchy_constraint"},
    {"RecordSelectorRecord", &RecordSelectorRecord::BuildMetadata, "{269bce6e-d5b6-4396-ac50-3039979d4875}", "Record Selector Record", 5, 4, "record_selector"},
    {"ReshaperConfigurationRecord", &ReshaperConfigurationRecord::BuildMetadata, "{4129cbde-b048-434d-80f2-cdd18d947a3a}", "Reshaper Configuration", 5, 3, "reshaper_configuration"},
    {"RollupCompositionRecord", &RollupCompositionRecord::BuildMetadata, "{1a3c86b9-3caf-4090-b3b8-7f9e9c65ad02}", "Rollup Composition Record", 1, 2, "rollup_composition"},
    {"RollupReportRecord", &RollupReportRecord::BuildMetadata, "{d2d6c517-69d1-4812-b4f5-3b2063690875}", "Rollup Report Record", 1, 3, "rollup_report"},
    {"SavedQuery", &SavedQuery::BuildMetadata, "{7afc65d3-fd2a-4261-bb5e-80bef035d706}", "SavedQuery", 0, 5, ""},
    {"ScheduleRecord", &ScheduleRecord::BuildMetadata, "{8f39e04a-037c-4e51-b243-9b1dcaf0c9e1}", "Schedule", 5, 6, "schedule"},
    {"ScheduledExecutableRecord", &ScheduledExecutableRecord::BuildMetadata, "{40035688-d013-4fe0-be6f-5e36536c3717}", "Scheduled Executable", 5, 12, "scheduled_executable"},
    {"ServiceBusTenantRecord", &ServiceBusTenantRecord::BuildMetadata, "{8f9f6534-510a-4dd2-a389-869da99d641b}", "Service Bus Tenant", 5, 11, "service_bus_tenant"},
    {"SliceRecord", &SliceRecord::BuildMetadata, nullptr, "Slice", 1, 1, "slice"},
    {"SlicingConfigurationRecord", &SlicingConfigurationRecord::BuildMetadata, "{892d2ad4-7519-4747-9975-b939056ae5db}", "Slicing Configuration", 5, 3, "slicing_config"},
    {"SlicingRegistryRecord", &SlicingRegistryRecord::BuildMetadata, "{b0a31a3c-670d-4238-9fac-35eea2d14769}", "Slicing Registry", 5, 5, "slicing_registry"},
    {"SpatialDocumentRecord", &SpatialDocumentRecord::BuildMetadata, "{ae9c305e-fb65-4e01-9e08-1fa8bb415c40}", "Spatial Document", 5, 9, ""},
    {"SpatialHierarchyRecord", &SpatialHierarchyRecord::BuildMetadata, "{cca23a32-e6be-46d5-a27f-8d9614a94c52}", "Spatial Hierarchy", 0, 6, ""},
    {"SpiidComponentRecord", &SpiidComponentRecord::BuildMetadata, "{946a8aa7-e21c-4cf0-b78b-9e9f4e3674ae}", "Spiid Component", 0, 7, ""},
    {"StaticExtensionRecord", &StaticExtensionRecord::BuildMetadata, "{bc7fb5f6-9343-4cd3-a8eb-6d48a4e2bdd3}", "Static Extensions", 5, 5, "static_extensions"},
    {"TagSelectorRecord", &TagSelectorRecord::BuildMetadata, "{6403ce3d-01f5-490c-b7bb-bf0a9e8807ca}", "Tag Selector", 1, 5, ""},
    {"TaskDependencyRecord", &TaskDependencyRecord::BuildMetadata, "{75C83AE0-1E66-428D-AD08-511363AFF95F}", "Task Dependency", 0, 8, "taskdependency"},
    {"TrackedIssueHistoryRecord", &TrackedIssueHistoryRecord::BuildMetadata, nullptr, "Tracked Issue History", 6, 9, "issuehistoryevent"},
    {"TrackedIssueRecord", &TrackedIssueRecord::BuildMetadata, nullptr, "Tracked Issue", 10, 14, "issue"},
    {"TriggeredExecutableRecord", &TriggeredExecutableRecord::BuildMetadata, "{79ad0443-cfb7-45d0-8f38-77d08ef7e4d3}", "Triggered Executable", 5, 6, "triggered_executable"},
    {"UserInputValidatorApplicationRecord", &UserInputValidatorApplicationRecord::BuildMetadata, "{f8884648-c187-4d11-ad1f-9774cf0ed6f1}", "User Input Validator Applications", 0, 4, "user_input_validator_application"},
    {"UserInputValidatorDefinitionRecord", &UserInputValidatorDefinitionRecord::BuildMetadata, "{81a85c89-ddb4-4eee-ab5d-a2ca35a55f21}", "User Input Validator Definitions", 0, 4, "user_input_validator_definition"},
    {"WorkflowColumnOutputStateConfigRecord", &WorkflowColumnOutputStateConfigRecord::BuildMetadata, "{7aa8ab7a-a5da-4610-9b77-959eac9fe4f8}", "Workflow Column Output State Config", 0, 12, "workflow_column_output_state_config"},
    {"WorkflowDecisionGateRecord", &WorkflowDecisionGateRecord::BuildMetadata, "{360238f5-44a8-415d-9e43-87bb61c599c6}", "Workflow Decision Gate", 0, 7, "workflow_decision_gate"},
    {"WorkflowGateRecord", &WorkflowGateRecord::BuildMetadata, "{0A625763-43C2-4EDC-B36A-F1FFEB9B696F}", "Workflow Gate", 5, 4, "workflow_gate"},
    {"WorkflowInputStateConfigRecord", &WorkflowInputStateConfigRecord::BuildMetadata, "{16df92e0-a1ac-45a5-b338-642d5eb8039b}", "Workflow Input State Config", 0, 15, "workflow_input_state_config"},
    {"WorkflowRecordFieldMapRecord", &WorkflowRecordFieldMapRecord::BuildMetadata, "{f3d68b16-70c2-4d07-9264-0757b6c7e3db}", "Workflow Record Field Map Record", 5, 8, "workflow_record_field_map"},
    {"WorkflowRecordOutputStateConfigRecord", &WorkflowRecordOutputStateConfigRecord::BuildMetadata, "{e4883c04-c1e7-4df0-8b2b-be012937fe31}", "Workflow Record Output State Config", 0, 9, "workflow_record_output_state_config"},
    {"WorkflowStateRecord", &WorkflowStateRecord::BuildMetadata, "{817d3e82-598b-4d96-b59e-45d5099c7a0c}", "Workflow State", 0, 12, "workflow_state"},
    {"WorkflowStateValidatorRecord", &WorkflowStateValidatorRecord::BuildMetadata, "{1418cd96-63fb-4451-a4ac-3647c5a6edf5}", "Workflow State Validator", 0, 10, ""},
    {"WorkflowStepConfigRecord", &WorkflowStepConfigRecord::BuildMetadata, "{717dbac8-ed99-4129-9e1d-4fec41fac50c}", "Workflow Step Config", 0, 9, "workflow_step_config"},
    {"WorkflowStepGateRecord", &WorkflowStepGateRecord::BuildMetadata, "{79CA8BC1-A1A4-4A26-9848-74E5659D3964}", "Workflow Step Gate", 5, 2, "workflow_step_gate"},
    {"WorkflowStepRecord", &WorkflowStepRecord::BuildMetadata, "{943f01e4-57db-4a24-a879-a53b03be81a6}", "Workflow Step", 0, 10, "workflow_step"},
};

// Walks the table and checks each kind twice: first the definition its builder returns, then the
// registration that the fixture's manager caused. For AttachmentRecord this means the parsed
// identifier, the name "Attachments", 5 + 7 = 12 columns numbered 0 to 11, UI entries that agree
// with those columns, and a registration by identifier with the noun "attachment". The five kinds
// of the core are not in the table, so this test does not look at them.
TEST_F(RecordKindsTest, EveryKindHasItsIdentifierNameColumnsAndRegistration)
{
    // Kept in a local for the whole test because findByClass returns a pointer to an element of
    // the list it is given. Passing the result of the call straight to findByClass could leave
    // that pointer dangling at the end of the statement.
    const QList<RecordKindRegistration> registered = RecordFactory::Registrations();
    // Guards the table itself: a row that is dropped or added by accident would otherwise only
    // make the loop shorter or longer. The core's five kinds come on top of this number, which
    // gives the 167 registrations the next test expects.
    ASSERT_EQ(std::size(kKinds), 162u);
    for (const KindRow& row : kKinds) {
        // Adds the class name to each failure inside this pass of the loop. Without it a failed
        // check such as the column count would show two numbers and no hint which of the 162 kinds
        // is meant.
        SCOPED_TRACE(row.className);
        // A reference to the definition, not a copy. The same object is compared with the table
        // row, with its own UI entries and finally with what the registration holds.
        const q4pb::RecordMetadata& metadata = row.build();
        // The definition stores its identifier as a protobuf message. It is turned into a QUuid
        // once, and this value serves both the comparison with the literal and the one with the
        // registration's tableId further down.
        const QUuid id = GuidHelper::FromProto(metadata.id());
        if (row.literal) {
            // Compares the values, so the letter case of the literal does not matter here: parsing
            // "{7B810646-...}" and "{7b810646-...}" gives equal identifiers.
            EXPECT_EQ(id, QUuid::fromString(QLatin1String(row.literal)));
            // Compares the text form as well, since QUuid prints lower-case digits with braces.
            // This also covers a literal that cannot be parsed: fromString would return the null
            // identifier, which could equal an unset id above, but its printed zeros would not
            // match the literal.
            EXPECT_EQ(id.toString(), QString::fromLatin1(row.literal).toLower());
        } else {
            // Kinds registered by noun have no identifier of their own and share one placeholder
            // with all bits set. The identifier therefore says nothing about which of these kinds
            // a definition belongs to; the noun does.
            EXPECT_EQ(id, GuidHelper::kAllOnesId);
        }
        // One side is a std::string and the other a C string, so this compares the characters and
        // not the addresses.
        EXPECT_EQ(metadata.record_type_name(), row.recordTypeName);
        // An ASSERT, not an EXPECT, because the column count is the base for the index checks that
        // follow. With a wrong count they would only add follow-up failures that hide the real
        // cause. HaldorMaterialAssociationRecord, for example, must have 11 + 5 = 16 columns.
        ASSERT_EQ(metadata.field_metadata_size(), row.baseColumns + row.ownColumns);
        // Each column's index must equal its position in the list. Other parts of a definition
        // name columns by this number, such as the primary key, the index columns and the UI
        // entries, and the check on the UI entries below uses it directly as a subscript. A gap or
        // a swap of two columns would make those numbers point to the wrong column.
        for (int i = 0; i < metadata.field_metadata_size(); ++i)
            EXPECT_EQ(metadata.field_metadata(i).index(), i);
        // Tests presence explicitly because reading an unset protobuf sub-message yields an empty
        // default instance. The loop over the UI entries would then run zero times and pass
        // without having checked anything.
        EXPECT_TRUE(metadata.has_default_ruid());
        // The same presence check for the table information, which holds the primary key among
        // other things. Its contents are compared only for the chosen kinds in the
        // whole-definition test; here it is enough that the part was set.
        EXPECT_TRUE(metadata.has_record_table_info());
        // A UI entry carries its own full copy of the column it shows, so the two copies could
        // drift apart. The loop runs over the entries and not over the columns, because a kind may
        // leave columns out of its UI: SpatialHierarchyRecord has 6 columns and 5 entries.
        for (const q4pb::FieldUIDescriptor& entry : metadata.default_ruid().field_ui_descriptor()) {
            // Has to come before the next check, which uses this index as a subscript into the
            // column list. An index past the end stops the test here, before the list is read out
            // of range.
            ASSERT_LT(entry.fmd().index(), metadata.field_metadata_size());
            // Compares every field of the two copies, not just the index. A changed storage type,
            // name or string capacity in only one of them is reported, together with the name of
            // the column.
            EXPECT_TRUE(MessageDifferencer::Equals(entry.fmd(),
                                                   metadata.field_metadata(entry.fmd().index())))
                << entry.fmd().field_name();
            // Asks whether the flag was set, not whether it is true. An entry with read_only
            // written as false and one without the flag read the same through the accessor, but
            // MessageDifferencer::Equals treats them as different, so each entry must state the
            // flag.
            EXPECT_TRUE(entry.has_read_only());
        }

        // From here on the registration is checked against the same row. The look-up goes by class
        // name because the identifier cannot tell the kinds registered by noun apart.
        const RecordKindRegistration* kind = findByClass(registered, row.className);
        // Stops the test for a kind that was never registered. The checks below dereference the
        // pointer, so carrying on after a failure would crash instead of reporting it.
        ASSERT_NE(kind, nullptr);
        // Ties the way of registration to the row: a null literal must mean registered by noun,
        // any other literal registered by identifier. ChecklistRecord expects true;
        // ChecklistTemplateRecord, which has a literal and a noun, expects false.
        EXPECT_EQ(kind->registeredByNoun, row.literal == nullptr);
        // Rows without a noun hold an empty string, so for them this checks that the registration
        // has none either.
        EXPECT_EQ(kind->noun, QLatin1String(row.noun));
        // The registration keeps the identifier separately from the definition, so the two have to
        // be compared. For kinds by noun both are the all-ones identifier.
        EXPECT_EQ(kind->tableId, id);
        // The registration must hold the same definition that the builder returns, field by field.
        // Together with the checks above, this carries the findings on the built definition over
        // to the registered one.
        EXPECT_TRUE(MessageDifferencer::Equals(kind->metadata, metadata));
    }
}

// Looks at the registrations alone, without the table, and so includes the core's five kinds.
// Identifiers must be unique among the kinds registered by identifier, and non-empty nouns must be
// unique across all kinds. The kinds by noun are left out of the identifier check because they
// share the all-ones value on purpose.
TEST_F(RecordKindsTest, NoIdentifierOrNounIsShared)
{
    const QList<RecordKindRegistration> registered = RecordFactory::Registrations();
    // Filled only from kinds registered by identifier. Adding the others would report a duplicate
    // at the second kind by noun, since all 21 carry the same identifier.
    QSet<QUuid> ids;
    // One set for both ways of registration, so a noun used by a kind with an identifier also
    // blocks a kind registered by that noun. "checklist" and "checklisttemplate", for example, end
    // up in the same set although their kinds are registered differently.
    QSet<QString> nouns;
    // Counted in the loop and compared at the end. It also shows that both branches below were
    // taken, which the uniqueness checks alone would not.
    int byNoun = 0;
    for (const RecordKindRegistration& kind : registered) {
        // The class name is the only useful label here: a failure about an identifier would
        // otherwise show just the result of a set look-up.
        SCOPED_TRACE(kind.className.toStdString());
        // The two branches hold the rules for the two ways of registration. A kind by noun needs a
        // noun to be found at all; a kind by identifier needs a real identifier that no other kind
        // has.
        if (kind.registeredByNoun) {
            ++byNoun;
            // The noun is what tells these kinds apart, as their identifiers are all the same. An
            // empty one would leave the kind with nothing of its own to be looked up by.
            EXPECT_FALSE(kind.noun.isEmpty());
        } else {
            // The look-up must come before the insert below. With the order reversed each
            // identifier would find itself in the set and every kind would fail.
            EXPECT_FALSE(ids.contains(kind.tableId));
            // The all-ones value is reserved as the placeholder of the kinds by noun. A kind by
            // identifier that used it could not be told from them by its identifier.
            EXPECT_NE(kind.tableId, GuidHelper::kAllOnesId);
            // A null identifier is what QUuid yields for a literal it cannot parse. This catches a
            // malformed literal even for a kind of the core that has no row in the table above.
            EXPECT_FALSE(kind.tableId.isNull());
            ids.insert(kind.tableId);
        }
        // Many kinds have no noun, and their empty strings would all count as duplicates of each
        // other. Only real nouns take part in the uniqueness check, again with the look-up before
        // the insert.
        if (!kind.noun.isEmpty()) {
            EXPECT_FALSE(nouns.contains(kind.noun));
            nouns.insert(kind.noun);
        }
    }
    // This library's kinds and the core's five.
    EXPECT_EQ(registered.size(), 167);
    // The same 21 as the rows with a null literal, so the core's five kinds are all registered by
    // identifier. That leaves 167 - 21 = 146 kinds with an identifier of their own, the number the
    // listing test expects.
    EXPECT_EQ(byNoun, 21);
    // Counted by a separate function and not taken from the list above. The summary line of the
    // listing must show the same number as "base-kinds-marked=13".
    EXPECT_EQ(MarkedBaseRecordKindCount(), 13);
}

// Shows that the letter case of an identifier in the source has no effect on its value or on its
// printed form. One kind is checked in full, then every row of the table with an upper-case
// literal is parsed in both forms and the two results are compared.
TEST_F(RecordKindsTest, UpperCaseLiteralsEqualTheirLowerCaseParse)
{
    // ItemResourceRecord stands in for the upper-case kinds: its row in the table holds
    // "{7B810646-D421-4002-8E2F-693B8AEEC951}", while the expected text here is in lower case.
    EXPECT_EQ(ItemResourceRecord::kTableId,
              QUuid::fromString(QLatin1String("{7b810646-d421-4002-8e2f-693b8aeec951}")));
    // Equality of the values would hold whatever the text form looks like, so the printed form is
    // checked separately. The listing prints this identifier in lower case too, both in braces and
    // with underscores in the table name.
    EXPECT_EQ(ItemResourceRecord::kTableId.toString(),
              QLatin1String("{7b810646-d421-4002-8e2f-693b8aeec951}"));
    // Counts the rows that really reach the comparison. Without the count the loop would also pass
    // if no upper-case literal were left in the table.
    int upperCase = 0;
    for (const KindRow& row : kKinds) {
        // Skips two sorts of rows: those without a literal, and those whose literal does not
        // change when lowered. What remains are literals with at least one upper-case digit.
        if (!row.literal || QString::fromLatin1(row.literal).toLower() == QLatin1String(row.literal))
            continue;
        ++upperCase;
        // The literal is parsed once lowered and once as written, and the class name is printed if
        // the two values differ.
        EXPECT_EQ(QUuid::fromString(QString::fromLatin1(row.literal).toLower()),
                  QUuid::fromString(QLatin1String(row.literal)))
            << row.className;
    }
    // Made up of the nine DTO kinds, CorvaneDocumentAssociationRecord,
    // CorvaneDocumentCommentCategoryRecord, ItemResourceRecord, TaskDependencyRecord,
    // WorkflowGateRecord and WorkflowStepGateRecord. Rewriting one of these literals in lower case
    // in the table changes this number although the identifier stays the same.
    EXPECT_EQ(upperCase, 15);  // of this library's kinds
}

// One kind whose complete definition is compared with protobuf text. The identifier is kept apart
// from the text, so the texts stay free of its binary protobuf form and the test adds it after
// parsing.
struct WholeDefinition {
    // Called by the test for the definition that the text is compared with, in the same way as in
    // KindRow.
    const q4pb::RecordMetadata& (*build)();
    // A reference and not a copy, so the value is read when the test runs. A copy would be taken
    // while this table is being initialised, which can happen before a static identifier defined
    // in another source file has its value. It must therefore refer to an object that lives as
    // long as the program, such as a static member.
    const QUuid& id;
    // Protobuf text format in a raw string. Line breaks and spacing have no meaning there, but the
    // order of repeated entries does, as the comparison treats them as lists.
    const char* text;  // everything but the id
};

// Thirteen kinds, eight with their own identifier and five with the shared all-ones one. Between
// them they cover cases the column counts cannot show: columns without a UI entry
// (SpatialHierarchyRecord, WorkflowStateValidatorRecord), string capacities and a missing instance
// index (LinkGraphCacheRecord), keys of two columns, a unique table index (HaldorCWPRecord), a
// descending order (N0_InspectionDetailRecord) and group names listed twice
// (MaterialComponentExtensionRecord). The repeated group names are part of the expected value;
// removing the repetition in the text makes the comparison fail.
const WholeDefinition kWholeDefinitions[] = {
    {&ProjectSettingRecord::BuildMetadata, ProjectSettingRecord::kTableId, R"pb(
record_type_name: "Project Setting"
field_metadata { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" }
field_metadata { index: 1 value_storage_type: STRING field_name: "FMD_SETTING_CATEGORY" }
field_metadata { index: 2 value_storage_type: STRING field_name: "FMD_SETTING_NAME" }
field_metadata { index: 3 value_storage_type: STRING field_name: "FMD_SETTING_VALUE" }
field_metadata { index: 4 value_storage_type: GUID field_name: "FMD_LAST_UPDATED_BY" }
field_metadata { index: 5 value_storage_type: TIMESTAMP field_name: "FMD_LAST_UPDATED_DATE" }
default_ruid {
  field_ui_descriptor { fmd { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" } column_index: 0 field_display_name: "Instance Id" read_only: true }
  field_ui_descriptor { fmd { index: 1 value_storage_type: STRING field_name: "FMD_SETTING_CATEGORY" } column_index: 1 field_display_name: "Category" read_only: false }
  field_ui_descriptor { fmd { index: 2 value_storage_type: STRING field_name: "FMD_SETTING_NAME" } column_index: 2 field_display_name: "Setting Name" read_only: false }
  field_ui_descriptor { fmd { index: 3 value_storage_type: STRING field_name: "FMD_SETTING_VALUE" } column_index: 3 field_display_name: "Setting Value" read_only: false }
  field_ui_descriptor { fmd { index: 4 value_storage_type: GUID field_name: "FMD_LAST_UPDATED_BY" } column_index: 4 field_display_name: "Updated By" read_only: true guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 5 value_storage_type: TIMESTAMP field_name: "FMD_LAST_UPDATED_DATE" } column_index: 5 field_display_name: "Updated Date" read_only: true }
}
record_table_info {
  primary_key: 0
  record_table_type_hint: PROJECT_SETTING_LIST
  default_result_order { column { index: 1 value_storage_type: STRING field_name: "FMD_SETTING_CATEGORY" } order: ASC }
  default_result_order { column { index: 2 value_storage_type: STRING field_name: "FMD_SETTING_NAME" } order: ASC }
}
field_index_instance_id: 0
field_index_modified_by_user_id: 4
field_index_modified_timestamp: 5
)pb"},
    {&SpatialHierarchyRecord::BuildMetadata, SpatialHierarchyRecord::kTableId, R"pb(
record_type_name: "Spatial Hierarchy"
field_metadata { index: 0 value_storage_type: STRING field_name: "FMD_NAME" }
field_metadata { index: 1 value_storage_type: STRING field_name: "FMD_DESCRIPTION" }
field_metadata { index: 2 value_storage_type: BYTES field_name: "FMD_PROTOBUF_BYTES" }
field_metadata { index: 3 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" }
field_metadata { index: 4 value_storage_type: GUID field_name: "FMD_MODIFIED_BY" }
field_metadata { index: 5 value_storage_type: TIMESTAMP field_name: "FMD_MODIFIED_DATE" }
default_ruid {
  field_ui_descriptor { fmd { index: 0 value_storage_type: STRING field_name: "FMD_NAME" } column_index: 0 field_display_name: "Name" read_only: false }
  field_ui_descriptor { fmd { index: 1 value_storage_type: STRING field_name: "FMD_DESCRIPTION" } column_index: 1 field_display_name: "Description" read_only: false }
  field_ui_descriptor { fmd { index: 3 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" } column_index: 3 field_display_name: "Instance Id" read_only: true }
  field_ui_descriptor { fmd { index: 4 value_storage_type: GUID field_name: "FMD_MODIFIED_BY" } column_index: 4 field_display_name: "Modified By" read_only: true guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 5 value_storage_type: TIMESTAMP field_name: "FMD_MODIFIED_DATE" } column_index: 5 field_display_name: "Modified Date" read_only: false }
}
record_table_info {
  primary_key: 3
  group_name: "admin"
  group_name: "config"
  record_table_type_hint: SPATIAL_HIERARCHY_LIST
  default_result_order { column { index: 0 value_storage_type: STRING field_name: "FMD_NAME" } order: ASC }
}
field_index_instance_id: 3
field_index_modified_by_user_id: 4
field_index_modified_timestamp: 5
)pb"},
    {&WorkflowStateValidatorRecord::BuildMetadata, WorkflowStateValidatorRecord::kTableId, R"pb(
record_type_name: "Workflow State Validator"
field_metadata { index: 0 value_storage_type: STRING field_name: "FMD_CATEGORY" }
field_metadata { index: 1 value_storage_type: STRING field_name: "FMD_CONTEXT" }
field_metadata { index: 2 value_storage_type: GUID field_name: "FMD_STATE_ID" }
field_metadata { index: 3 value_storage_type: STRING field_name: "FMD_DESCRIPTION" }
field_metadata { index: 4 value_storage_type: STRING field_name: "FMD_VALIDATOR_TYPE" }
field_metadata { index: 5 value_storage_type: STRING field_name: "FMD_VALIDATOR_NAME" }
field_metadata { index: 6 value_storage_type: BYTES field_name: "FMD_RECORD_QUERY_BYTES" }
field_metadata { index: 7 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" }
field_metadata { index: 8 value_storage_type: GUID field_name: "FMD_MODIFIED_BY" }
field_metadata { index: 9 value_storage_type: TIMESTAMP field_name: "FMD_MODIFIED_DATE" }
default_ruid {
  field_ui_descriptor { fmd { index: 0 value_storage_type: STRING field_name: "FMD_CATEGORY" } column_index: 0 field_display_name: "Category" read_only: false }
  field_ui_descriptor { fmd { index: 1 value_storage_type: STRING field_name: "FMD_CONTEXT" } column_index: 1 field_display_name: "Context" read_only: false }
  field_ui_descriptor { fmd { index: 2 value_storage_type: GUID field_name: "FMD_STATE_ID" } column_index: 2 field_display_name: "State Id" read_only: false }
  field_ui_descriptor { fmd { index: 3 value_storage_type: STRING field_name: "FMD_DESCRIPTION" } column_index: 3 field_display_name: "Description" read_only: false }
  field_ui_descriptor { fmd { index: 4 value_storage_type: STRING field_name: "FMD_VALIDATOR_TYPE" } column_index: 4 field_display_name: "Validator Type" read_only: false }
  field_ui_descriptor { fmd { index: 5 value_storage_type: STRING field_name: "FMD_VALIDATOR_NAME" } column_index: 5 field_display_name: "Validator Name" read_only: false }
  field_ui_descriptor { fmd { index: 7 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" } column_index: 7 field_display_name: "Instance Id" read_only: true }
  field_ui_descriptor { fmd { index: 8 value_storage_type: GUID field_name: "FMD_MODIFIED_BY" } column_index: 8 field_display_name: "Modified By" read_only: true guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 9 value_storage_type: TIMESTAMP field_name: "FMD_MODIFIED_DATE" } column_index: 9 field_display_name: "Modified Date" read_only: true }
}
record_table_info {
  primary_key: 7
  record_table_type_hint: WORKFLOW_STATE_VALIDATOR_LIST
  default_result_order { column { index: 0 value_storage_type: STRING field_name: "FMD_CATEGORY" } order: ASC }
  default_result_order { column { index: 1 value_storage_type: STRING field_name: "FMD_CONTEXT" } order: ASC }
  default_result_order { column { index: 2 value_storage_type: GUID field_name: "FMD_STATE_ID" } order: ASC }
  default_result_order { column { index: 4 value_storage_type: STRING field_name: "FMD_VALIDATOR_TYPE" } order: ASC }
  default_result_order { column { index: 5 value_storage_type: STRING field_name: "FMD_VALIDATOR_NAME" } order: ASC }
}
field_index_instance_id: 7
field_index_modified_by_user_id: 8
field_index_modified_timestamp: 9
)pb"},
    {&MaterialComponentExtensionRecord::BuildMetadata, MaterialComponentExtensionRecord::kTableId, R"pb(
record_type_name: "Material Component Data"
field_metadata { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" }
field_metadata { index: 1 value_storage_type: TIMESTAMP field_name: "FMD_CREATED_DATE" }
field_metadata { index: 2 value_storage_type: GUID field_name: "FMD_CREATED_BY" }
field_metadata { index: 3 value_storage_type: TIMESTAMP field_name: "FMD_LAST_MODIFIED_DATE" }
field_metadata { index: 4 value_storage_type: GUID field_name: "FMD_LAST_MODIFIED_BY" }
field_metadata { index: 5 value_storage_type: STRING field_name: "FMD_CORE_INSTANCE_TYPE" }
field_metadata { index: 6 value_storage_type: INT field_name: "FMD_ID" }
field_metadata { index: 7 value_storage_type: STRING field_name: "FMD_PLATFORM_NAME" }
field_metadata { index: 8 value_storage_type: INT field_name: "FMD_INACTIVE" }
field_metadata { index: 9 value_storage_type: INT field_name: "FMD_CREATED_HD_USER_ID" }
field_metadata { index: 10 value_storage_type: INT field_name: "FMD_MODIFIED_HD_USER_ID" }
field_metadata { index: 11 value_storage_type: INT field_name: "FMD_PROJECT_ID" }
field_metadata { index: 12 value_storage_type: DOUBLE field_name: "FMD_QUANTITY" }
field_metadata { index: 13 value_storage_type: INT field_name: "FMD_UOM_ID" }
field_metadata { index: 14 value_storage_type: INT field_name: "FMD_LEVEL_ID" }
field_metadata { index: 15 value_storage_type: INT field_name: "FMD_CONSTRUCTION_COMMODITY_ID" }
field_metadata { index: 16 value_storage_type: LARGE_TEXT field_name: "FMD_DESCRIPTION" }
field_metadata { index: 17 value_storage_type: LARGE_TEXT field_name: "FMD_COMMENTS" }
field_metadata { index: 18 value_storage_type: DOUBLE field_name: "FMD_PERCENT_COMPLETE" }
field_metadata { index: 19 value_storage_type: STRING field_name: "FMD_LINE" }
field_metadata { index: 20 value_storage_type: STRING field_name: "FMD_TAG_NUMBER" }
default_ruid {
  field_ui_descriptor { fmd { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" } column_index: 0 field_display_name: "Instance Id" read_only: true }
  field_ui_descriptor { fmd { index: 1 value_storage_type: TIMESTAMP field_name: "FMD_CREATED_DATE" } column_index: 1 field_display_name: "Created Date" read_only: false }
  field_ui_descriptor { fmd { index: 2 value_storage_type: GUID field_name: "FMD_CREATED_BY" } column_index: 2 field_display_name: "Created By" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 3 value_storage_type: TIMESTAMP field_name: "FMD_LAST_MODIFIED_DATE" } column_index: 3 field_display_name: "Last Modified Date" read_only: false }
  field_ui_descriptor { fmd { index: 4 value_storage_type: GUID field_name: "FMD_LAST_MODIFIED_BY" } column_index: 4 field_display_name: "Last Modified By" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 5 value_storage_type: STRING field_name: "FMD_CORE_INSTANCE_TYPE" } column_index: 5 field_display_name: "Core Instance Type" read_only: false }
  field_ui_descriptor { fmd { index: 6 value_storage_type: INT field_name: "FMD_ID" } column_index: 6 field_display_name: "Id" read_only: false }
  field_ui_descriptor { fmd { index: 7 value_storage_type: STRING field_name: "FMD_PLATFORM_NAME" } column_index: 7 field_display_name: "Platform Name" read_only: false }
  field_ui_descriptor { fmd { index: 8 value_storage_type: INT field_name: "FMD_INACTIVE" } column_index: 8 field_display_name: "Inactive" read_only: false }
  field_ui_descriptor { fmd { index: 9 value_storage_type: INT field_name: "FMD_CREATED_HD_USER_ID" } column_index: 9 field_display_name: "Created Haldor User Id" read_only: false }
  field_ui_descriptor { fmd { index: 10 value_storage_type: INT field_name: "FMD_MODIFIED_HD_USER_ID" } column_index: 10 field_display_name: "Modified Haldor User Id" read_only: false }
  field_ui_descriptor { fmd { index: 11 value_storage_type: INT field_name: "FMD_PROJECT_ID" } column_index: 11 field_display_name: "Project Id" read_only: false }
  field_ui_descriptor { fmd { index: 12 value_storage_type: DOUBLE field_name: "FMD_QUANTITY" } column_index: 12 field_display_name: "Quantity" read_only: false }
  field_ui_descriptor { fmd { index: 13 value_storage_type: INT field_name: "FMD_UOM_ID" } column_index: 13 field_display_name: "UoM Id" read_only: false }
  field_ui_descriptor { fmd { index: 14 value_storage_type: INT field_name: "FMD_LEVEL_ID" } column_index: 14 field_display_name: "Level Id" read_only: false }
  field_ui_descriptor { fmd { index: 15 value_storage_type: INT field_name: "FMD_CONSTRUCTION_COMMODITY_ID" } column_index: 15 field_display_name: "Construction Commodity Id" read_only: false }
  field_ui_descriptor { fmd { index: 16 value_storage_type: LARGE_TEXT field_name: "FMD_DESCRIPTION" } column_index: 16 field_display_name: "Description" read_only: false }
  field_ui_descriptor { fmd { index: 17 value_storage_type: LARGE_TEXT field_name: "FMD_COMMENTS" } column_index: 17 field_display_name: "Comments" read_only: false }
  field_ui_descriptor { fmd { index: 18 value_storage_type: DOUBLE field_name: "FMD_PERCENT_COMPLETE" } column_index: 18 field_display_name: "Percent Complete" read_only: false }
  field_ui_descriptor { fmd { index: 19 value_storage_type: STRING field_name: "FMD_LINE" } column_index: 19 field_display_name: "Line" read_only: false }
  field_ui_descriptor { fmd { index: 20 value_storage_type: STRING field_name: "FMD_TAG_NUMBER" } column_index: 20 field_display_name: "Tag Number" read_only: false }
}
record_table_info {
  primary_key: 0
  group_name: "admin"
  group_name: "other"
  group_name: "admin"
  group_name: "other"
}
field_index_instance_id: 0
field_index_modified_by_user_id: 2
field_index_modified_timestamp: 3
)pb"},
    {&HaldorCWPRecord::BuildMetadata, HaldorCWPRecord::kTableId, R"pb(
record_type_name: "CWP"
field_metadata { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" }
field_metadata { index: 1 value_storage_type: TIMESTAMP field_name: "FMD_CREATED_DATE" }
field_metadata { index: 2 value_storage_type: GUID field_name: "FMD_CREATED_BY" }
field_metadata { index: 3 value_storage_type: TIMESTAMP field_name: "FMD_LAST_MODIFIED_DATE" }
field_metadata { index: 4 value_storage_type: GUID field_name: "FMD_LAST_MODIFIED_BY" }
field_metadata { index: 5 value_storage_type: INT field_name: "FMD_ID" }
field_metadata { index: 6 value_storage_type: STRING field_name: "FMD_PLATFORM_NAME" }
field_metadata { index: 7 value_storage_type: INT field_name: "FMD_INACTIVE" }
field_metadata { index: 8 value_storage_type: INT field_name: "FMD_CREATED_HD_USER_ID" }
field_metadata { index: 9 value_storage_type: INT field_name: "FMD_MODIFIED_HD_USER_ID" }
field_metadata { index: 10 value_storage_type: INT field_name: "FMD_PROJECT_ID" }
field_metadata { index: 11 value_storage_type: INT field_name: "FMD_WORK_PLAN_NUMBER" }
field_metadata { index: 12 value_storage_type: INT field_name: "FMD_WORK_PLAN_STATUS_ID" }
field_metadata { index: 13 value_storage_type: INT field_name: "FMD_PARENT_WORK_PLAN_ID" }
field_metadata { index: 14 value_storage_type: GUID field_name: "FMD_PARENT_WORK_PLAN_PLATFORM_ID" }
field_metadata { index: 15 value_storage_type: STRING field_name: "FMD_WORK_PLAN_NAME" }
field_metadata { index: 16 value_storage_type: LARGE_TEXT field_name: "FMD_WORK_PLAN_DESC" }
field_metadata { index: 17 value_storage_type: LARGE_TEXT field_name: "FMD_SCOPE_OF_WORK" }
field_metadata { index: 18 value_storage_type: INT field_name: "FMD_ENGINEER_ID" }
field_metadata { index: 19 value_storage_type: INT field_name: "FMD_SUPERINTENDANT_ID" }
field_metadata { index: 20 value_storage_type: TIMESTAMP field_name: "FMD_SCHEDULE_START" }
field_metadata { index: 21 value_storage_type: TIMESTAMP field_name: "FMD_SCHEDULE_FINISH" }
field_metadata { index: 22 value_storage_type: DOUBLE field_name: "FMD_TOTAL_MAN_HOURS" }
field_metadata { index: 23 value_storage_type: INT field_name: "FMD_EARNED_MAN_HOURS" }
field_metadata { index: 24 value_storage_type: INT field_name: "FMD_RISK_ID" }
field_metadata { index: 25 value_storage_type: STRING field_name: "FMD_APPROVED_BY" }
field_metadata { index: 26 value_storage_type: STRING field_name: "FMD_SCORE" }
field_metadata { index: 27 value_storage_type: STRING field_name: "FMD_SCHEDULE_ID" }
field_metadata { index: 28 value_storage_type: INT field_name: "FMD_DISCIPLINE_ID" }
field_metadata { index: 29 value_storage_type: STRING field_name: "FMD_WORK_TYPE" }
field_metadata { index: 30 value_storage_type: STRING field_name: "FMD_ACCOUNT_CODE" }
field_metadata { index: 31 value_storage_type: INT field_name: "FMD_FOREMAN_ID" }
field_metadata { index: 32 value_storage_type: DOUBLE field_name: "FMD_PERCENTAGE_COMPLETE" }
field_metadata { index: 33 value_storage_type: INT field_name: "FMD_FILE_UPLOAD_HISTORY_ID" }
field_metadata { index: 34 value_storage_type: INT field_name: "FMD_CONSTRUCTION_AREA_ID" }
field_metadata { index: 35 value_storage_type: GUID field_name: "FMD_CONSTRUCTION_AREA_PLATFORM_ID" }
field_metadata { index: 36 value_storage_type: LARGE_TEXT field_name: "FMD_SAFETY_DESCRIPTION" }
field_metadata { index: 37 value_storage_type: LARGE_TEXT field_name: "FMD_ENVIRONMENTAL_DESCRIPTION" }
field_metadata { index: 38 value_storage_type: LARGE_TEXT field_name: "FMD_QUALITY_DESCRIPTION" }
field_metadata { index: 39 value_storage_type: LARGE_TEXT field_name: "FMD_EQUIPMENT_DESCRIPTION" }
field_metadata { index: 40 value_storage_type: LARGE_TEXT field_name: "FMD_MATERIALS_DESCRIPTION" }
field_metadata { index: 41 value_storage_type: INT field_name: "FMD_PLANNER_ID" }
field_metadata { index: 42 value_storage_type: STRING field_name: "FMD_LOCATION" }
field_metadata { index: 43 value_storage_type: STRING field_name: "FMD_SCHEDULE_NAME" }
field_metadata { index: 44 value_storage_type: INT field_name: "FMD_SCHEDULE_ACTIVITY_ID" }
field_metadata { index: 45 value_storage_type: DOUBLE field_name: "FMD_PLANNING_HOURS" }
field_metadata { index: 46 value_storage_type: TIMESTAMP field_name: "FMD_PLANNING_START_DATE" }
field_metadata { index: 47 value_storage_type: TIMESTAMP field_name: "FMD_PLANNING_END_DATE" }
field_metadata { index: 48 value_storage_type: DOUBLE field_name: "FMD_PLANNING_PERCENTAGE_COMPLETE" }
default_ruid {
  field_ui_descriptor { fmd { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" } column_index: 0 field_display_name: "Instance Id" read_only: true }
  field_ui_descriptor { fmd { index: 1 value_storage_type: TIMESTAMP field_name: "FMD_CREATED_DATE" } column_index: 1 field_display_name: "Created Date" read_only: false }
  field_ui_descriptor { fmd { index: 2 value_storage_type: GUID field_name: "FMD_CREATED_BY" } column_index: 2 field_display_name: "Created By" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 3 value_storage_type: TIMESTAMP field_name: "FMD_LAST_MODIFIED_DATE" } column_index: 3 field_display_name: "Last Modified Date" read_only: false }
  field_ui_descriptor { fmd { index: 4 value_storage_type: GUID field_name: "FMD_LAST_MODIFIED_BY" } column_index: 4 field_display_name: "Last Modified By" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 5 value_storage_type: INT field_name: "FMD_ID" } column_index: 5 field_display_name: "Id" read_only: false }
  field_ui_descriptor { fmd { index: 6 value_storage_type: STRING field_name: "FMD_PLATFORM_NAME" } column_index: 6 field_display_name: "Platform Name" read_only: false }
  field_ui_descriptor { fmd { index: 7 value_storage_type: INT field_name: "FMD_INACTIVE" } column_index: 7 field_display_name: "Inactive" read_only: false }
  field_ui_descriptor { fmd { index: 8 value_storage_type: INT field_name: "FMD_CREATED_HD_USER_ID" } column_index: 8 field_display_name: "Created Haldor User Id" read_only: false }
  field_ui_descriptor { fmd { index: 9 value_storage_type: INT field_name: "FMD_MODIFIED_HD_USER_ID" } column_index: 9 field_display_name: "Modified Haldor User Id" read_only: false }
  field_ui_descriptor { fmd { index: 10 value_storage_type: INT field_name: "FMD_PROJECT_ID" } column_index: 10 field_display_name: "Project Id" read_only: false }
  field_ui_descriptor { fmd { index: 11 value_storage_type: INT field_name: "FMD_WORK_PLAN_NUMBER" } column_index: 11 field_display_name: "WorkPlanNumber" read_only: false }
  field_ui_descriptor { fmd { index: 12 value_storage_type: INT field_name: "FMD_WORK_PLAN_STATUS_ID" } column_index: 12 field_display_name: "WorkPlanStatusId" read_only: false }
  field_ui_descriptor { fmd { index: 13 value_storage_type: INT field_name: "FMD_PARENT_WORK_PLAN_ID" } column_index: 13 field_display_name: "ParentWorkPlanId" read_only: false }
  field_ui_descriptor { fmd { index: 14 value_storage_type: GUID field_name: "FMD_PARENT_WORK_PLAN_PLATFORM_ID" } column_index: 14 field_display_name: "ParentWorkPlanPlatformId" read_only: false }
  field_ui_descriptor { fmd { index: 15 value_storage_type: STRING field_name: "FMD_WORK_PLAN_NAME" } column_index: 15 field_display_name: "WorkPlanName" read_only: false }
  field_ui_descriptor { fmd { index: 16 value_storage_type: LARGE_TEXT field_name: "FMD_WORK_PLAN_DESC" } column_index: 16 field_display_name: "WorkPlanDesc" read_only: false }
  field_ui_descriptor { fmd { index: 17 value_storage_type: LARGE_TEXT field_name: "FMD_SCOPE_OF_WORK" } column_index: 17 field_display_name: "ScopeOfWork" read_only: false }
  field_ui_descriptor { fmd { index: 18 value_storage_type: INT field_name: "FMD_ENGINEER_ID" } column_index: 18 field_display_name: "EngineerId" read_only: false }
  field_ui_descriptor { fmd { index: 19 value_storage_type: INT field_name: "FMD_SUPERINTENDANT_ID" } column_index: 19 field_display_name: "SuperintendentId" read_only: false }
  field_ui_descriptor { fmd { index: 20 value_storage_type: TIMESTAMP field_name: "FMD_SCHEDULE_START" } column_index: 20 field_display_name: "ScheduleStart" read_only: false }
  field_ui_descriptor { fmd { index: 21 value_storage_type: TIMESTAMP field_name: "FMD_SCHEDULE_FINISH" } column_index: 21 field_display_name: "ScheduleFinish" read_only: false }
  field_ui_descriptor { fmd { index: 22 value_storage_type: DOUBLE field_name: "FMD_TOTAL_MAN_HOURS" } column_index: 22 field_display_name: "TotalManHours" read_only: false }
  field_ui_descriptor { fmd { index: 23 value_storage_type: INT field_name: "FMD_EARNED_MAN_HOURS" } column_index: 23 field_display_name: "EarnedManHours" read_only: false }
  field_ui_descriptor { fmd { index: 24 value_storage_type: INT field_name: "FMD_RISK_ID" } column_index: 24 field_display_name: "RiskId" read_only: false }
  field_ui_descriptor { fmd { index: 25 value_storage_type: STRING field_name: "FMD_APPROVED_BY" } column_index: 25 field_display_name: "ApprovedBy" read_only: false }
  field_ui_descriptor { fmd { index: 26 value_storage_type: STRING field_name: "FMD_SCORE" } column_index: 26 field_display_name: "Score" read_only: false }
  field_ui_descriptor { fmd { index: 27 value_storage_type: STRING field_name: "FMD_SCHEDULE_ID" } column_index: 27 field_display_name: "ScheduleId" read_only: false }
  field_ui_descriptor { fmd { index: 28 value_storage_type: INT field_name: "FMD_DISCIPLINE_ID" } column_index: 28 field_display_name: "DisciplineId" read_only: false }
  field_ui_descriptor { fmd { index: 29 value_storage_type: STRING field_name: "FMD_WORK_TYPE" } column_index: 29 field_display_name: "WorkType" read_only: false }
  field_ui_descriptor { fmd { index: 30 value_storage_type: STRING field_name: "FMD_ACCOUNT_CODE" } column_index: 30 field_display_name: "AccountCode" read_only: false }
  field_ui_descriptor { fmd { index: 31 value_storage_type: INT field_name: "FMD_FOREMAN_ID" } column_index: 31 field_display_name: "ForemanId" read_only: false }
  field_ui_descriptor { fmd { index: 32 value_storage_type: DOUBLE field_name: "FMD_PERCENTAGE_COMPLETE" } column_index: 32 field_display_name: "PercentageComplete" read_only: false }
  field_ui_descriptor { fmd { index: 33 value_storage_type: INT field_name: "FMD_FILE_UPLOAD_HISTORY_ID" } column_index: 33 field_display_name: "FileUploadHistoryId" read_only: false }
  field_ui_descriptor { fmd { index: 34 value_storage_type: INT field_name: "FMD_CONSTRUCTION_AREA_ID" } column_index: 34 field_display_name: "ConstructionAreaId" read_only: false }
  field_ui_descriptor { fmd { index: 35 value_storage_type: GUID field_name: "FMD_CONSTRUCTION_AREA_PLATFORM_ID" } column_index: 35 field_display_name: "ConstructionAreaPlatformId" read_only: false }
  field_ui_descriptor { fmd { index: 36 value_storage_type: LARGE_TEXT field_name: "FMD_SAFETY_DESCRIPTION" } column_index: 36 field_display_name: "SafetyDescription" read_only: false }
  field_ui_descriptor { fmd { index: 37 value_storage_type: LARGE_TEXT field_name: "FMD_ENVIRONMENTAL_DESCRIPTION" } column_index: 37 field_display_name: "EnvironmentalDescription" read_only: false }
  field_ui_descriptor { fmd { index: 38 value_storage_type: LARGE_TEXT field_name: "FMD_QUALITY_DESCRIPTION" } column_index: 38 field_display_name: "QualityDescription" read_only: false }
  field_ui_descriptor { fmd { index: 39 value_storage_type: LARGE_TEXT field_name: "FMD_EQUIPMENT_DESCRIPTION" } column_index: 39 field_display_name: "EquipmentDescription" read_only: false }
  field_ui_descriptor { fmd { index: 40 value_storage_type: LARGE_TEXT field_name: "FMD_MATERIALS_DESCRIPTION" } column_index: 40 field_display_name: "MaterialsDescription" read_only: false }
  field_ui_descriptor { fmd { index: 41 value_storage_type: INT field_name: "FMD_PLANNER_ID" } column_index: 41 field_display_name: "PlannerId" read_only: false }
  field_ui_descriptor { fmd { index: 42 value_storage_type: STRING field_name: "FMD_LOCATION" } column_index: 42 field_display_name: "Location" read_only: false }
  field_ui_descriptor { fmd { index: 43 value_storage_type: STRING field_name: "FMD_SCHEDULE_NAME" } column_index: 43 field_display_name: "ScheduleName" read_only: false }
  field_ui_descriptor { fmd { index: 44 value_storage_type: INT field_name: "FMD_SCHEDULE_ACTIVITY_ID" } column_index: 44 field_display_name: "ScheduleActivityId" read_only: false }
  field_ui_descriptor { fmd { index: 45 value_storage_type: DOUBLE field_name: "FMD_PLANNING_HOURS" } column_index: 45 field_display_name: "PlanningHours" read_only: false }
  field_ui_descriptor { fmd { index: 46 value_storage_type: TIMESTAMP field_name: "FMD_PLANNING_START_DATE" } column_index: 46 field_display_name: "PlanningStartDate" read_only: false }
  field_ui_descriptor { fmd { index: 47 value_storage_type: TIMESTAMP field_name: "FMD_PLANNING_END_DATE" } column_index: 47 field_display_name: "PlanningEndDate" read_only: false }
  field_ui_descriptor { fmd { index: 48 value_storage_type: DOUBLE field_name: "FMD_PLANNING_PERCENTAGE_COMPLETE" } column_index: 48 field_display_name: "PlanningPercentageComplete" read_only: false }
}
record_table_info {
  primary_key: 0
  group_name: "Work Packages"
  table_index { index_name: "HD_ID" column_id: 5 is_unique: true }
}
field_index_instance_id: 0
field_index_modified_by_user_id: 2
field_index_modified_timestamp: 3
)pb"},
    {&LinkGraphCacheRecord::BuildMetadata, GuidHelper::kAllOnesId, R"pb(
record_type_name: "Link Graph Cache"
field_metadata { index: 0 value_storage_type: STRING field_name: "FMD_KEY_TYPE" string_column_capacity: 64 }
field_metadata { index: 1 value_storage_type: GUID field_name: "FMD_KEY_ID" }
field_metadata { index: 2 value_storage_type: STRING field_name: "FMD_LINK_TYPE" string_column_capacity: 64 }
field_metadata { index: 3 value_storage_type: GUID field_name: "FMD_LINK_ID" }
default_ruid {
  field_ui_descriptor { fmd { index: 0 value_storage_type: STRING field_name: "FMD_KEY_TYPE" string_column_capacity: 64 } column_index: 0 field_display_name: "Key Type" read_only: false }
  field_ui_descriptor { fmd { index: 1 value_storage_type: GUID field_name: "FMD_KEY_ID" } column_index: 1 field_display_name: "Key Id" read_only: false }
  field_ui_descriptor { fmd { index: 2 value_storage_type: STRING field_name: "FMD_LINK_TYPE" string_column_capacity: 64 } column_index: 2 field_display_name: "Link Type" read_only: false }
  field_ui_descriptor { fmd { index: 3 value_storage_type: GUID field_name: "FMD_LINK_ID" } column_index: 3 field_display_name: "Link Id" read_only: false }
}
record_table_info {
  primary_key: 1
  primary_key: 3
  table_index { index_name: "KEY_INDEX" column_id: 0 column_id: 1 }
}
)pb"},
    {&SliceRecord::BuildMetadata, GuidHelper::kAllOnesId, R"pb(
record_type_name: "Slice"
field_metadata { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" }
field_metadata { index: 1 value_storage_type: STRING field_name: "FMD_DISPLAY_NAME" }
default_ruid {
  field_ui_descriptor { fmd { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" } column_index: 0 field_display_name: "Instance Id" read_only: true }
  field_ui_descriptor { fmd { index: 1 value_storage_type: STRING field_name: "FMD_DISPLAY_NAME" } column_index: 1 field_display_name: "Display Name" read_only: false }
}
record_table_info {
  primary_key: 0
  group_name: "admin"
  group_name: "slice"
}
field_index_instance_id: 0
)pb"},
    {&BrenorAssetRecord::BuildMetadata, BrenorAssetRecord::kTableId, R"pb(
record_type_name: "VRTLNQ Assets"
field_metadata { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" }
field_metadata { index: 1 value_storage_type: STRING field_name: "FMD_UNIQUE_ID" }
field_metadata { index: 2 value_storage_type: STRING field_name: "FMD_BUILDING" }
field_metadata { index: 3 value_storage_type: STRING field_name: "FMD_LEVEL" }
field_metadata { index: 4 value_storage_type: STRING field_name: "FMD_ROOM" }
field_metadata { index: 5 value_storage_type: STRING field_name: "FMD_SYSTEM" }
field_metadata { index: 6 value_storage_type: STRING field_name: "FMD_COMPONENT" }
field_metadata { index: 7 value_storage_type: STRING field_name: "FMD_MANUFACTURER" }
field_metadata { index: 8 value_storage_type: STRING field_name: "FMD_MODEL" }
field_metadata { index: 9 value_storage_type: STRING field_name: "FMD_SERIAL_NUMBER" }
field_metadata { index: 10 value_storage_type: LARGE_TEXT field_name: "FMD_NOTES" }
field_metadata { index: 11 value_storage_type: GUID field_name: "FMD_THUMBNAIL_ID" }
field_metadata { index: 12 value_storage_type: GUID field_name: "FMD_CREATED_BY" }
field_metadata { index: 13 value_storage_type: TIMESTAMP field_name: "FMD_CREATED_DATE" }
field_metadata { index: 14 value_storage_type: GUID field_name: "FMD_SPATIAL_HIERARCHY" }
field_metadata { index: 15 value_storage_type: GUID field_name: "FMD_SPATIAL_NODE_LOCATION" }
default_ruid {
  field_ui_descriptor { fmd { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" } column_index: 0 field_display_name: "Instance Id" read_only: true }
  field_ui_descriptor { fmd { index: 1 value_storage_type: STRING field_name: "FMD_UNIQUE_ID" } column_index: 1 field_display_name: "Unique ID" read_only: false }
  field_ui_descriptor { fmd { index: 2 value_storage_type: STRING field_name: "FMD_BUILDING" } column_index: 2 field_display_name: "Building" read_only: false }
  field_ui_descriptor { fmd { index: 3 value_storage_type: STRING field_name: "FMD_LEVEL" } column_index: 3 field_display_name: "Level" read_only: false }
  field_ui_descriptor { fmd { index: 4 value_storage_type: STRING field_name: "FMD_ROOM" } column_index: 4 field_display_name: "Room" read_only: false }
  field_ui_descriptor { fmd { index: 5 value_storage_type: STRING field_name: "FMD_SYSTEM" } column_index: 5 field_display_name: "System" read_only: false }
  field_ui_descriptor { fmd { index: 6 value_storage_type: STRING field_name: "FMD_COMPONENT" } column_index: 6 field_display_name: "Component" read_only: false }
  field_ui_descriptor { fmd { index: 7 value_storage_type: STRING field_name: "FMD_MANUFACTURER" } column_index: 7 field_display_name: "Manufacturer" read_only: false }
  field_ui_descriptor { fmd { index: 8 value_storage_type: STRING field_name: "FMD_MODEL" } column_index: 8 field_display_name: "Model" read_only: false }
  field_ui_descriptor { fmd { index: 9 value_storage_type: STRING field_name: "FMD_SERIAL_NUMBER" } column_index: 9 field_display_name: "Serial Number" read_only: false }
  field_ui_descriptor { fmd { index: 10 value_storage_type: LARGE_TEXT field_name: "FMD_NOTES" } column_index: 10 field_display_name: "Notes" read_only: false }
  field_ui_descriptor { fmd { index: 11 value_storage_type: GUID field_name: "FMD_THUMBNAIL_ID" } column_index: 11 field_display_name: "Thumbnail Id" read_only: false }
  field_ui_descriptor { fmd { index: 12 value_storage_type: GUID field_name: "FMD_CREATED_BY" } column_index: 12 field_display_name: "Created By" read_only: true guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 13 value_storage_type: TIMESTAMP field_name: "FMD_CREATED_DATE" } column_index: 13 field_display_name: "Created" read_only: true }
  field_ui_descriptor { fmd { index: 14 value_storage_type: GUID field_name: "FMD_SPATIAL_HIERARCHY" } column_index: 14 field_display_name: "Spatial Hierarchy" read_only: true }
  field_ui_descriptor { fmd { index: 15 value_storage_type: GUID field_name: "FMD_SPATIAL_NODE_LOCATION" } column_index: 15 field_display_name: "Location" read_only: false }
}
record_table_info {
  primary_key: 0
  unique_id_tag: 1
  spatial_field: 15
  group_name: "Assets"
  thumbnail_id_field: 11
  record_table_type_hint: ASSET_LIST
  default_result_order { column { index: 1 value_storage_type: STRING field_name: "FMD_UNIQUE_ID" } order: ASC }
}
field_index_instance_id: 0
field_index_modified_by_user_id: 12
field_index_modified_timestamp: 13
)pb"},
    {&ChecklistRecord::BuildMetadata, GuidHelper::kAllOnesId, R"pb(
record_type_name: "Checklist"
field_metadata { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" }
field_metadata { index: 1 value_storage_type: TIMESTAMP field_name: "FMD_CREATED_DATE" }
field_metadata { index: 2 value_storage_type: GUID field_name: "FMD_CREATED_BY" }
field_metadata { index: 3 value_storage_type: TIMESTAMP field_name: "FMD_LAST_MODIFIED_DATE" }
field_metadata { index: 4 value_storage_type: GUID field_name: "FMD_LAST_MODIFIED_BY" }
field_metadata { index: 5 value_storage_type: STRING field_name: "FMD_CREATING_INSTANCE_TYPE" }
field_metadata { index: 6 value_storage_type: GUID field_name: "FMD_CREATING_INSTANCE_ID" }
field_metadata { index: 7 value_storage_type: GUID field_name: "FMD_SPATIAL_HIERARCHY_ID" }
field_metadata { index: 8 value_storage_type: GUID field_name: "FMD_SPATIAL_NODE_ID" }
field_metadata { index: 9 value_storage_type: INT field_name: "FMD_INACTIVE" }
field_metadata { index: 10 value_storage_type: GUID field_name: "FMD_TEMPLATE_ID" }
field_metadata { index: 11 value_storage_type: STRING field_name: "FMD_CATEGORY" }
field_metadata { index: 12 value_storage_type: GUID field_name: "FMD_RESPONSIBLE_PERSON" }
field_metadata { index: 13 value_storage_type: GUID field_name: "FMD_RESPONSIBLE_TEAM" }
field_metadata { index: 14 value_storage_type: STRING field_name: "FMD_SPIID" }
field_metadata { index: 15 value_storage_type: LARGE_TEXT field_name: "FMD_DESCRIPTION" }
field_metadata { index: 16 value_storage_type: STRING field_name: "FMD_PRIORITY" }
field_metadata { index: 17 value_storage_type: STRING field_name: "FMD_STATUS" }
field_metadata { index: 18 value_storage_type: TIMESTAMP field_name: "FMD_RESOLUTION_DATE" }
field_metadata { index: 19 value_storage_type: GUID field_name: "FMD_RESOLVED_BY" }
field_metadata { index: 20 value_storage_type: LARGE_TEXT field_name: "FMD_RESOLUTION_NOTE" }
default_ruid {
  field_ui_descriptor { fmd { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" } column_index: 0 field_display_name: "Instance Id" read_only: true }
  field_ui_descriptor { fmd { index: 1 value_storage_type: TIMESTAMP field_name: "FMD_CREATED_DATE" } column_index: 1 field_display_name: "Created Date" read_only: false }
  field_ui_descriptor { fmd { index: 2 value_storage_type: GUID field_name: "FMD_CREATED_BY" } column_index: 2 field_display_name: "Created By" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 3 value_storage_type: TIMESTAMP field_name: "FMD_LAST_MODIFIED_DATE" } column_index: 3 field_display_name: "Last Modified Date" read_only: false }
  field_ui_descriptor { fmd { index: 4 value_storage_type: GUID field_name: "FMD_LAST_MODIFIED_BY" } column_index: 4 field_display_name: "Last Modified By" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 5 value_storage_type: STRING field_name: "FMD_CREATING_INSTANCE_TYPE" } column_index: 5 field_display_name: "Creating Instance Type" read_only: true }
  field_ui_descriptor { fmd { index: 6 value_storage_type: GUID field_name: "FMD_CREATING_INSTANCE_ID" } column_index: 6 field_display_name: "Creating Instance Id" read_only: true }
  field_ui_descriptor { fmd { index: 7 value_storage_type: GUID field_name: "FMD_SPATIAL_HIERARCHY_ID" } column_index: 7 field_display_name: "Spatial Hierarchy Id" read_only: false }
  field_ui_descriptor { fmd { index: 8 value_storage_type: GUID field_name: "FMD_SPATIAL_NODE_ID" } column_index: 8 field_display_name: "Spatial Node Id" read_only: false }
  field_ui_descriptor { fmd { index: 9 value_storage_type: INT field_name: "FMD_INACTIVE" } column_index: 9 field_display_name: "Inactive" read_only: false }
  field_ui_descriptor { fmd { index: 10 value_storage_type: GUID field_name: "FMD_TEMPLATE_ID" } column_index: 10 field_display_name: "Template Id" read_only: true }
  field_ui_descriptor { fmd { index: 11 value_storage_type: STRING field_name: "FMD_CATEGORY" } column_index: 11 field_display_name: "Category" read_only: false }
  field_ui_descriptor { fmd { index: 12 value_storage_type: GUID field_name: "FMD_RESPONSIBLE_PERSON" } column_index: 12 field_display_name: "Responsible Person" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 13 value_storage_type: GUID field_name: "FMD_RESPONSIBLE_TEAM" } column_index: 13 field_display_name: "Responsible Team" read_only: false guid_subtype: GUID_SUBTYPE_TEAM_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 14 value_storage_type: STRING field_name: "FMD_SPIID" } column_index: 14 field_display_name: "Spiid" read_only: false }
  field_ui_descriptor { fmd { index: 15 value_storage_type: LARGE_TEXT field_name: "FMD_DESCRIPTION" } column_index: 15 field_display_name: "Description" read_only: false }
  field_ui_descriptor { fmd { index: 16 value_storage_type: STRING field_name: "FMD_PRIORITY" } column_index: 16 field_display_name: "Priority" read_only: false }
  field_ui_descriptor { fmd { index: 17 value_storage_type: STRING field_name: "FMD_STATUS" } column_index: 17 field_display_name: "Status" read_only: false }
  field_ui_descriptor { fmd { index: 18 value_storage_type: TIMESTAMP field_name: "FMD_RESOLUTION_DATE" } column_index: 18 field_display_name: "Resolution Date" read_only: false }
  field_ui_descriptor { fmd { index: 19 value_storage_type: GUID field_name: "FMD_RESOLVED_BY" } column_index: 19 field_display_name: "Resolved By" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 20 value_storage_type: LARGE_TEXT field_name: "FMD_RESOLUTION_NOTE" } column_index: 20 field_display_name: "Resolution Note" read_only: false }
}
record_table_info {
  primary_key: 0
  group_name: "Checklists"
  record_table_type_hint: ORVEL_CHECKLIST
  default_result_order { column { index: 10 value_storage_type: GUID field_name: "FMD_TEMPLATE_ID" } order: ASC }
  default_result_order { column { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" } order: ASC }
}
field_index_instance_id: 0
field_index_modified_by_user_id: 2
field_index_modified_timestamp: 3
)pb"},
    {&ChecklistQuestionResponseRecord::BuildMetadata, GuidHelper::kAllOnesId, R"pb(
record_type_name: "Checklist Question Response"
field_metadata { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" }
field_metadata { index: 1 value_storage_type: TIMESTAMP field_name: "FMD_CREATED_DATE" }
field_metadata { index: 2 value_storage_type: GUID field_name: "FMD_CREATED_BY" }
field_metadata { index: 3 value_storage_type: TIMESTAMP field_name: "FMD_LAST_MODIFIED_DATE" }
field_metadata { index: 4 value_storage_type: GUID field_name: "FMD_LAST_MODIFIED_BY" }
field_metadata { index: 5 value_storage_type: GUID field_name: "FMD_PARENT_INSTANCE_ID" }
field_metadata { index: 6 value_storage_type: GUID field_name: "FMD_TEMPLATE_ID" }
field_metadata { index: 7 value_storage_type: STRING field_name: "FMD_SIGNEE_USER_NAME" }
field_metadata { index: 8 value_storage_type: STRING field_name: "FMD_SIGNEE_TEAM_NAME" }
field_metadata { index: 9 value_storage_type: LARGE_TEXT field_name: "FMD_STRING_ANSWER" }
field_metadata { index: 10 value_storage_type: GUID field_name: "FMD_GUID_ANSWER" }
field_metadata { index: 11 value_storage_type: TIMESTAMP field_name: "FMD_DATETIME_ANSWER" }
field_metadata { index: 12 value_storage_type: FLOAT field_name: "FMD_FLOAT_ANSWER" }
default_ruid {
  field_ui_descriptor { fmd { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" } column_index: 0 field_display_name: "Instance Id" read_only: true }
  field_ui_descriptor { fmd { index: 1 value_storage_type: TIMESTAMP field_name: "FMD_CREATED_DATE" } column_index: 1 field_display_name: "Created Date" read_only: false }
  field_ui_descriptor { fmd { index: 2 value_storage_type: GUID field_name: "FMD_CREATED_BY" } column_index: 2 field_display_name: "Created By" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 3 value_storage_type: TIMESTAMP field_name: "FMD_LAST_MODIFIED_DATE" } column_index: 3 field_display_name: "Last Modified Date" read_only: false }
  field_ui_descriptor { fmd { index: 4 value_storage_type: GUID field_name: "FMD_LAST_MODIFIED_BY" } column_index: 4 field_display_name: "Last Modified By" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 5 value_storage_type: GUID field_name: "FMD_PARENT_INSTANCE_ID" } column_index: 5 field_display_name: "Parent Instance Id" read_only: true }
  field_ui_descriptor { fmd { index: 6 value_storage_type: GUID field_name: "FMD_TEMPLATE_ID" } column_index: 6 field_display_name: "Template Id" read_only: true }
  field_ui_descriptor { fmd { index: 7 value_storage_type: STRING field_name: "FMD_SIGNEE_USER_NAME" } column_index: 7 field_display_name: "Signee User Name" read_only: false }
  field_ui_descriptor { fmd { index: 8 value_storage_type: STRING field_name: "FMD_SIGNEE_TEAM_NAME" } column_index: 8 field_display_name: "Signee Team Name" read_only: false }
  field_ui_descriptor { fmd { index: 9 value_storage_type: LARGE_TEXT field_name: "FMD_STRING_ANSWER" } column_index: 9 field_display_name: "String Answer" read_only: false }
  field_ui_descriptor { fmd { index: 10 value_storage_type: GUID field_name: "FMD_GUID_ANSWER" } column_index: 10 field_display_name: "Guid Answer" read_only: false }
  field_ui_descriptor { fmd { index: 11 value_storage_type: TIMESTAMP field_name: "FMD_DATETIME_ANSWER" } column_index: 11 field_display_name: "Date Time Answer" read_only: false }
  field_ui_descriptor { fmd { index: 12 value_storage_type: FLOAT field_name: "FMD_FLOAT_ANSWER" } column_index: 12 field_display_name: "Float Answer" read_only: false }
}
record_table_info {
  primary_key: 0
  group_name: "Checklists"
  table_index { index_name: "PARENT_INSTANCE_ID" column_id: 5 }
  record_table_type_hint: CHECKLIST_QUESTION_RESPONSE
  default_result_order { column { index: 5 value_storage_type: GUID field_name: "FMD_PARENT_INSTANCE_ID" } order: ASC }
  default_result_order { column { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" } order: ASC }
}
field_index_instance_id: 0
field_index_modified_by_user_id: 2
field_index_modified_timestamp: 3
)pb"},
    {&OLD_OrvelChecklistRecord::BuildMetadata, OLD_OrvelChecklistRecord::kTableId, R"pb(
record_type_name: "OrvelChecklist"
field_metadata { index: 0 value_storage_type: GUID field_name: "FMD_TEMPLATE_ID" }
field_metadata { index: 1 value_storage_type: GUID field_name: "FMD_CHECKLIST_ID" }
field_metadata { index: 2 value_storage_type: STRING field_name: "FMD_DESCRIPTION" }
field_metadata { index: 3 value_storage_type: STRING field_name: "FMD_PRIORITY" }
field_metadata { index: 4 value_storage_type: STRING field_name: "FMD_STATUS" }
field_metadata { index: 5 value_storage_type: GUID field_name: "FMD_RESPONSIBLE_TEAM" }
field_metadata { index: 6 value_storage_type: GUID field_name: "FMD_RESPONSIBLE_PERSON" }
field_metadata { index: 7 value_storage_type: GUID field_name: "FMD_READ_ACCESS_GROUP" }
field_metadata { index: 8 value_storage_type: GUID field_name: "FMD_WRITE_ACCESS_GROUP" }
field_metadata { index: 9 value_storage_type: STRING field_name: "FMD_SPIID" }
field_metadata { index: 10 value_storage_type: GUID field_name: "FMD_SPATIAL_HIERARCHY" }
field_metadata { index: 11 value_storage_type: GUID field_name: "FMD_SPATIAL_NODE_LOCATION" }
field_metadata { index: 12 value_storage_type: STRING field_name: "FMD_CATEGORY" }
field_metadata { index: 13 value_storage_type: STRING field_name: "FMD_WORKSPACE" }
field_metadata { index: 14 value_storage_type: STRING field_name: "FMD_MAJOR_DISCIPLINE" }
field_metadata { index: 15 value_storage_type: STRING field_name: "FMD_CORE_UPN" }
field_metadata { index: 16 value_storage_type: STRING field_name: "FMD_DISCIPLINE" }
field_metadata { index: 17 value_storage_type: STRING field_name: "FMD_SUB_UPN" }
field_metadata { index: 18 value_storage_type: STRING field_name: "FMD_CX_ITEM_NUMBER" }
field_metadata { index: 19 value_storage_type: STRING field_name: "FMD_CX_ITEM_DESCRIPTION" }
field_metadata { index: 20 value_storage_type: STRING field_name: "FMD_CAMPUS" }
field_metadata { index: 21 value_storage_type: STRING field_name: "FMD_BUILDING" }
field_metadata { index: 22 value_storage_type: STRING field_name: "FMD_LEVEL" }
field_metadata { index: 23 value_storage_type: STRING field_name: "FMD_ROOM" }
field_metadata { index: 24 value_storage_type: STRING field_name: "FMD_MILESTONE" }
field_metadata { index: 25 value_storage_type: STRING field_name: "FMD_PACKAGE" }
field_metadata { index: 26 value_storage_type: STRING field_name: "FMD_WBS" }
field_metadata { index: 27 value_storage_type: STRING field_name: "FMD_CX_PHASE" }
field_metadata { index: 28 value_storage_type: GUID field_name: "FMD_MODIFIED_BY" }
field_metadata { index: 29 value_storage_type: TIMESTAMP field_name: "FMD_MODIFIED_DATE" }
field_metadata { index: 30 value_storage_type: TIMESTAMP field_name: "FMD_CREATED_AT" }
field_metadata { index: 31 value_storage_type: GUID field_name: "FMD_CREATED_BY" }
default_ruid {
  field_ui_descriptor { fmd { index: 0 value_storage_type: GUID field_name: "FMD_TEMPLATE_ID" } column_index: 0 field_display_name: "Template Id" read_only: false }
  field_ui_descriptor { fmd { index: 1 value_storage_type: GUID field_name: "FMD_CHECKLIST_ID" } column_index: 1 field_display_name: "Checklist Id" read_only: true }
  field_ui_descriptor { fmd { index: 2 value_storage_type: STRING field_name: "FMD_DESCRIPTION" } column_index: 2 field_display_name: "Description" read_only: false }
  field_ui_descriptor { fmd { index: 3 value_storage_type: STRING field_name: "FMD_PRIORITY" } column_index: 3 field_display_name: "Priority" read_only: false }
  field_ui_descriptor { fmd { index: 4 value_storage_type: STRING field_name: "FMD_STATUS" } column_index: 4 field_display_name: "Status" read_only: false }
  field_ui_descriptor { fmd { index: 5 value_storage_type: GUID field_name: "FMD_RESPONSIBLE_TEAM" } column_index: 5 field_display_name: "Responsible Team" read_only: false guid_subtype: GUID_SUBTYPE_TEAM_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 6 value_storage_type: GUID field_name: "FMD_RESPONSIBLE_PERSON" } column_index: 6 field_display_name: "Responsible Person" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 7 value_storage_type: GUID field_name: "FMD_READ_ACCESS_GROUP" } column_index: 7 field_display_name: "Read Access Group" read_only: false }
  field_ui_descriptor { fmd { index: 8 value_storage_type: GUID field_name: "FMD_WRITE_ACCESS_GROUP" } column_index: 8 field_display_name: "Write Access Group" read_only: false }
  field_ui_descriptor { fmd { index: 9 value_storage_type: STRING field_name: "FMD_SPIID" } column_index: 9 field_display_name: "Id" read_only: false }
  field_ui_descriptor { fmd { index: 10 value_storage_type: GUID field_name: "FMD_SPATIAL_HIERARCHY" } column_index: 10 field_display_name: "Spatial Hierarchy" read_only: false }
  field_ui_descriptor { fmd { index: 11 value_storage_type: GUID field_name: "FMD_SPATIAL_NODE_LOCATION" } column_index: 11 field_display_name: "Spatial Node Location" read_only: false }
  field_ui_descriptor { fmd { index: 12 value_storage_type: STRING field_name: "FMD_CATEGORY" } column_index: 12 field_display_name: "Category" read_only: false }
  field_ui_descriptor { fmd { index: 13 value_storage_type: STRING field_name: "FMD_WORKSPACE" } column_index: 13 field_display_name: "Workspace" read_only: false }
  field_ui_descriptor { fmd { index: 14 value_storage_type: STRING field_name: "FMD_MAJOR_DISCIPLINE" } column_index: 14 field_display_name: "Major Discipline" read_only: false }
  field_ui_descriptor { fmd { index: 15 value_storage_type: STRING field_name: "FMD_CORE_UPN" } column_index: 15 field_display_name: "Core UPN" read_only: false }
  field_ui_descriptor { fmd { index: 16 value_storage_type: STRING field_name: "FMD_DISCIPLINE" } column_index: 16 field_display_name: "Discipline" read_only: false }
  field_ui_descriptor { fmd { index: 17 value_storage_type: STRING field_name: "FMD_SUB_UPN" } column_index: 17 field_display_name: "Sub UPN" read_only: false }
  field_ui_descriptor { fmd { index: 18 value_storage_type: STRING field_name: "FMD_CX_ITEM_NUMBER" } column_index: 18 field_display_name: "Cx Item Number" read_only: false }
  field_ui_descriptor { fmd { index: 19 value_storage_type: STRING field_name: "FMD_CX_ITEM_DESCRIPTION" } column_index: 19 field_display_name: "Cx Item Description" read_only: false }
  field_ui_descriptor { fmd { index: 20 value_storage_type: STRING field_name: "FMD_CAMPUS" } column_index: 20 field_display_name: "Campus" read_only: false }
  field_ui_descriptor { fmd { index: 21 value_storage_type: STRING field_name: "FMD_BUILDING" } column_index: 21 field_display_name: "Building" read_only: false }
  field_ui_descriptor { fmd { index: 22 value_storage_type: STRING field_name: "FMD_LEVEL" } column_index: 22 field_display_name: "Level" read_only: false }
  field_ui_descriptor { fmd { index: 23 value_storage_type: STRING field_name: "FMD_ROOM" } column_index: 23 field_display_name: "Room" read_only: false }
  field_ui_descriptor { fmd { index: 24 value_storage_type: STRING field_name: "FMD_MILESTONE" } column_index: 24 field_display_name: "Milestone" read_only: false }
  field_ui_descriptor { fmd { index: 25 value_storage_type: STRING field_name: "FMD_PACKAGE" } column_index: 25 field_display_name: "Package" read_only: false }
  field_ui_descriptor { fmd { index: 26 value_storage_type: STRING field_name: "FMD_WBS" } column_index: 26 field_display_name: "WBS" read_only: false }
  field_ui_descriptor { fmd { index: 27 value_storage_type: STRING field_name: "FMD_CX_PHASE" } column_index: 27 field_display_name: "Cx Phase" read_only: false }
  field_ui_descriptor { fmd { index: 28 value_storage_type: GUID field_name: "FMD_MODIFIED_BY" } column_index: 28 field_display_name: "Modified By" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 29 value_storage_type: TIMESTAMP field_name: "FMD_MODIFIED_DATE" } column_index: 29 field_display_name: "Modified Date" read_only: false }
  field_ui_descriptor { fmd { index: 30 value_storage_type: TIMESTAMP field_name: "FMD_CREATED_AT" } column_index: 30 field_display_name: "Created At" read_only: false }
  field_ui_descriptor { fmd { index: 31 value_storage_type: GUID field_name: "FMD_CREATED_BY" } column_index: 31 field_display_name: "Created By" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
}
record_table_info {
  primary_key: 0
  primary_key: 1
  group_name: "Checklists"
  record_table_type_hint: ORVEL_CHECKLIST
  default_result_order { column { index: 0 value_storage_type: GUID field_name: "FMD_TEMPLATE_ID" } order: ASC }
  default_result_order { column { index: 1 value_storage_type: GUID field_name: "FMD_CHECKLIST_ID" } order: ASC }
}
field_index_instance_id: 1
field_index_modified_by_user_id: 31
field_index_modified_timestamp: 29
)pb"},
    {&N0_InspectionDetailRecord::BuildMetadata, N0_InspectionDetailRecord::kTableId, R"pb(
record_type_name: "Inspection Detail"
field_metadata { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" }
field_metadata { index: 1 value_storage_type: GUID field_name: "FMD_PARENT_INSTANCE_ID" }
field_metadata { index: 2 value_storage_type: STRING field_name: "FMD_SPIID" }
field_metadata { index: 3 value_storage_type: STRING field_name: "FMD_SUMMARY" }
field_metadata { index: 4 value_storage_type: STRING field_name: "FMD_STATUS" }
field_metadata { index: 5 value_storage_type: GUID field_name: "FMD_CREATED_BY" }
field_metadata { index: 6 value_storage_type: TIMESTAMP field_name: "FMD_CREATED_DATE" }
field_metadata { index: 7 value_storage_type: TIMESTAMP field_name: "FMD_LAST_MODIFIED_DATE" }
field_metadata { index: 8 value_storage_type: GUID field_name: "FMD_RESPONSIBLE_TEAM" }
field_metadata { index: 9 value_storage_type: GUID field_name: "FMD_RESPONSIBLE_PERSON" }
field_metadata { index: 10 value_storage_type: TIMESTAMP field_name: "FMD_SCHEDULED_TIME" }
field_metadata { index: 11 value_storage_type: STRING field_name: "FMD_NOTE" }
field_metadata { index: 12 value_storage_type: STRING field_name: "FMD_SIGNEE_TEAM_NAME" }
field_metadata { index: 13 value_storage_type: STRING field_name: "FMD_SIGNEE_USER_NAME" }
default_ruid {
  field_ui_descriptor { fmd { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" } column_index: 0 field_display_name: "Instance Id" read_only: true }
  field_ui_descriptor { fmd { index: 1 value_storage_type: GUID field_name: "FMD_PARENT_INSTANCE_ID" } column_index: 1 field_display_name: "Parent Instance Id" read_only: true }
  field_ui_descriptor { fmd { index: 2 value_storage_type: STRING field_name: "FMD_SPIID" } column_index: 2 field_display_name: "Id" read_only: true }
  field_ui_descriptor { fmd { index: 3 value_storage_type: STRING field_name: "FMD_SUMMARY" } column_index: 3 field_display_name: "Summary" read_only: false }
  field_ui_descriptor { fmd { index: 4 value_storage_type: STRING field_name: "FMD_STATUS" } column_index: 4 field_display_name: "Status" read_only: false }
  field_ui_descriptor { fmd { index: 5 value_storage_type: GUID field_name: "FMD_CREATED_BY" } column_index: 5 field_display_name: "Created By" read_only: true guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 6 value_storage_type: TIMESTAMP field_name: "FMD_CREATED_DATE" } column_index: 6 field_display_name: "Created" read_only: true }
  field_ui_descriptor { fmd { index: 7 value_storage_type: TIMESTAMP field_name: "FMD_LAST_MODIFIED_DATE" } column_index: 7 field_display_name: "Last Modified" read_only: false }
  field_ui_descriptor { fmd { index: 8 value_storage_type: GUID field_name: "FMD_RESPONSIBLE_TEAM" } column_index: 8 field_display_name: "Responsible Team" read_only: false guid_subtype: GUID_SUBTYPE_TEAM_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 9 value_storage_type: GUID field_name: "FMD_RESPONSIBLE_PERSON" } column_index: 9 field_display_name: "Responsible Person" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 10 value_storage_type: TIMESTAMP field_name: "FMD_SCHEDULED_TIME" } column_index: 10 field_display_name: "Scheduled Time" read_only: false }
  field_ui_descriptor { fmd { index: 11 value_storage_type: STRING field_name: "FMD_NOTE" } column_index: 11 field_display_name: "Note" read_only: false }
  field_ui_descriptor { fmd { index: 12 value_storage_type: STRING field_name: "FMD_SIGNEE_TEAM_NAME" } column_index: 12 field_display_name: "Signee Team Name" read_only: false }
  field_ui_descriptor { fmd { index: 13 value_storage_type: STRING field_name: "FMD_SIGNEE_USER_NAME" } column_index: 13 field_display_name: "Signee User Name" read_only: false }
}
record_table_info {
  primary_key: 0
  group_name: "Inspections"
  table_index { index_name: "PARENT_INSTANCE_ID" column_id: 1 }
  record_table_type_hint: INSPECTION_DETAIL_LIST
  default_result_order { column { index: 6 value_storage_type: TIMESTAMP field_name: "FMD_CREATED_DATE" } order: DESC }
}
field_index_instance_id: 0
field_index_modified_by_user_id: 5
field_index_modified_timestamp: 6
)pb"},
    {&CxItemRecord::BuildMetadata, GuidHelper::kAllOnesId, R"pb(
record_type_name: "Cx Item Record"
field_metadata { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" }
field_metadata { index: 1 value_storage_type: TIMESTAMP field_name: "FMD_CREATED_DATE" }
field_metadata { index: 2 value_storage_type: GUID field_name: "FMD_CREATED_BY" }
field_metadata { index: 3 value_storage_type: TIMESTAMP field_name: "FMD_LAST_MODIFIED_DATE" }
field_metadata { index: 4 value_storage_type: GUID field_name: "FMD_LAST_MODIFIED_BY" }
field_metadata { index: 5 value_storage_type: STRING field_name: "FMD_CREATING_INSTANCE_TYPE" }
field_metadata { index: 6 value_storage_type: GUID field_name: "FMD_CREATING_INSTANCE_ID" }
field_metadata { index: 7 value_storage_type: GUID field_name: "FMD_SPATIAL_HIERARCHY_ID" }
field_metadata { index: 8 value_storage_type: GUID field_name: "FMD_SPATIAL_NODE_ID" }
field_metadata { index: 9 value_storage_type: INT field_name: "FMD_INACTIVE" }
field_metadata { index: 10 value_storage_type: GUID field_name: "FMD_TEMPLATE_ID" }
field_metadata { index: 11 value_storage_type: STRING field_name: "FMD_TEMPLATE_NAME" }
field_metadata { index: 12 value_storage_type: GUID field_name: "FMD_RESPONSIBLE_PERSON" }
field_metadata { index: 13 value_storage_type: GUID field_name: "FMD_RESPONSIBLE_TEAM" }
field_metadata { index: 14 value_storage_type: GUID field_name: "FMD_CONTRACTOR_PERSON" }
field_metadata { index: 15 value_storage_type: GUID field_name: "FMD_CONTRACTOR_TEAM" }
field_metadata { index: 16 value_storage_type: GUID field_name: "FMD_SUBCONTRACTOR_PERSON" }
field_metadata { index: 17 value_storage_type: GUID field_name: "FMD_SUBCONTRACTOR_TEAM" }
field_metadata { index: 18 value_storage_type: GUID field_name: "FMD_OWNER_PERSON" }
field_metadata { index: 19 value_storage_type: GUID field_name: "FMD_OWNER_TEAM" }
field_metadata { index: 20 value_storage_type: LARGE_TEXT field_name: "FMD_DESCRIPTION" }
field_metadata { index: 21 value_storage_type: STRING field_name: "FMD_CX_ITEM_ID" }
field_metadata { index: 22 value_storage_type: STRING field_name: "FMD_CX_ITEM_TYPE" }
field_metadata { index: 23 value_storage_type: STRING field_name: "FMD_DISCIPLINE" }
field_metadata { index: 24 value_storage_type: STRING field_name: "FMD_STATUS" }
field_metadata { index: 25 value_storage_type: TIMESTAMP field_name: "FMD_START_DATE_ESTIMATE" }
field_metadata { index: 26 value_storage_type: TIMESTAMP field_name: "FMD_START_DATE_FORECAST" }
field_metadata { index: 27 value_storage_type: TIMESTAMP field_name: "FMD_START_DATE_ACTUAL" }
field_metadata { index: 28 value_storage_type: TIMESTAMP field_name: "FMD_FINISH_DATE_ESTIMATE" }
field_metadata { index: 29 value_storage_type: TIMESTAMP field_name: "FMD_FINISH_DATE_FORECAST" }
field_metadata { index: 30 value_storage_type: TIMESTAMP field_name: "FMD_FINISH_DATE_ACTUAL" }
default_ruid {
  field_ui_descriptor { fmd { index: 0 value_storage_type: GUID field_name: "FMD_INSTANCE_ID" } column_index: 0 field_display_name: "Instance Id" read_only: true }
  field_ui_descriptor { fmd { index: 1 value_storage_type: TIMESTAMP field_name: "FMD_CREATED_DATE" } column_index: 1 field_display_name: "Created Date" read_only: false }
  field_ui_descriptor { fmd { index: 2 value_storage_type: GUID field_name: "FMD_CREATED_BY" } column_index: 2 field_display_name: "Created By" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 3 value_storage_type: TIMESTAMP field_name: "FMD_LAST_MODIFIED_DATE" } column_index: 3 field_display_name: "Last Modified Date" read_only: false }
  field_ui_descriptor { fmd { index: 4 value_storage_type: GUID field_name: "FMD_LAST_MODIFIED_BY" } column_index: 4 field_display_name: "Last Modified By" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 5 value_storage_type: STRING field_name: "FMD_CREATING_INSTANCE_TYPE" } column_index: 5 field_display_name: "Creating Instance Type" read_only: true }
  field_ui_descriptor { fmd { index: 6 value_storage_type: GUID field_name: "FMD_CREATING_INSTANCE_ID" } column_index: 6 field_display_name: "Creating Instance Id" read_only: true }
  field_ui_descriptor { fmd { index: 7 value_storage_type: GUID field_name: "FMD_SPATIAL_HIERARCHY_ID" } column_index: 7 field_display_name: "Spatial Hierarchy Id" read_only: false }
  field_ui_descriptor { fmd { index: 8 value_storage_type: GUID field_name: "FMD_SPATIAL_NODE_ID" } column_index: 8 field_display_name: "Spatial Node Id" read_only: false }
  field_ui_descriptor { fmd { index: 9 value_storage_type: INT field_name: "FMD_INACTIVE" } column_index: 9 field_display_name: "Inactive" read_only: false }
  field_ui_descriptor { fmd { index: 10 value_storage_type: GUID field_name: "FMD_TEMPLATE_ID" } column_index: 10 field_display_name: "Template Id" read_only: true }
  field_ui_descriptor { fmd { index: 11 value_storage_type: STRING field_name: "FMD_TEMPLATE_NAME" } column_index: 11 field_display_name: "Template Name" read_only: false }
  field_ui_descriptor { fmd { index: 12 value_storage_type: GUID field_name: "FMD_RESPONSIBLE_PERSON" } column_index: 12 field_display_name: "Responsible Person" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 13 value_storage_type: GUID field_name: "FMD_RESPONSIBLE_TEAM" } column_index: 13 field_display_name: "Responsible Team" read_only: false guid_subtype: GUID_SUBTYPE_TEAM_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 14 value_storage_type: GUID field_name: "FMD_CONTRACTOR_PERSON" } column_index: 14 field_display_name: "Contractor Person" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 15 value_storage_type: GUID field_name: "FMD_CONTRACTOR_TEAM" } column_index: 15 field_display_name: "Contractor Team" read_only: false guid_subtype: GUID_SUBTYPE_TEAM_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 16 value_storage_type: GUID field_name: "FMD_SUBCONTRACTOR_PERSON" } column_index: 16 field_display_name: "Subcontractor Person" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 17 value_storage_type: GUID field_name: "FMD_SUBCONTRACTOR_TEAM" } column_index: 17 field_display_name: "Subcontractor Team" read_only: false guid_subtype: GUID_SUBTYPE_TEAM_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 18 value_storage_type: GUID field_name: "FMD_OWNER_PERSON" } column_index: 18 field_display_name: "Owner Person" read_only: false guid_subtype: GUID_SUBTYPE_USER_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 19 value_storage_type: GUID field_name: "FMD_OWNER_TEAM" } column_index: 19 field_display_name: "Owner Team" read_only: false guid_subtype: GUID_SUBTYPE_TEAM_ID use_guid_to_name_service: true }
  field_ui_descriptor { fmd { index: 20 value_storage_type: LARGE_TEXT field_name: "FMD_DESCRIPTION" } column_index: 20 field_display_name: "Description" read_only: false }
  field_ui_descriptor { fmd { index: 21 value_storage_type: STRING field_name: "FMD_CX_ITEM_ID" } column_index: 21 field_display_name: "Cx Item Id" read_only: false }
  field_ui_descriptor { fmd { index: 22 value_storage_type: STRING field_name: "FMD_CX_ITEM_TYPE" } column_index: 22 field_display_name: "Cx Item Type" read_only: false }
  field_ui_descriptor { fmd { index: 23 value_storage_type: STRING field_name: "FMD_DISCIPLINE" } column_index: 23 field_display_name: "Discipline" read_only: false }
  field_ui_descriptor { fmd { index: 24 value_storage_type: STRING field_name: "FMD_STATUS" } column_index: 24 field_display_name: "Status" read_only: false }
  field_ui_descriptor { fmd { index: 25 value_storage_type: TIMESTAMP field_name: "FMD_START_DATE_ESTIMATE" } column_index: 25 field_display_name: "Start Date Estimate" read_only: false }
  field_ui_descriptor { fmd { index: 26 value_storage_type: TIMESTAMP field_name: "FMD_START_DATE_FORECAST" } column_index: 26 field_display_name: "Start Date Forecast" read_only: false }
  field_ui_descriptor { fmd { index: 27 value_storage_type: TIMESTAMP field_name: "FMD_START_DATE_ACTUAL" } column_index: 27 field_display_name: "Start Date Actual" read_only: false }
  field_ui_descriptor { fmd { index: 28 value_storage_type: TIMESTAMP field_name: "FMD_FINISH_DATE_ESTIMATE" } column_index: 28 field_display_name: "Finish Date Estimate" read_only: false }
  field_ui_descriptor { fmd { index: 29 value_storage_type: TIMESTAMP field_name: "FMD_FINISH_DATE_FORECAST" } column_index: 29 field_display_name: "Finish Date Forecast" read_only: false }
  field_ui_descriptor { fmd { index: 30 value_storage_type: TIMESTAMP field_name: "FMD_FINISH_DATE_ACTUAL" } column_index: 30 field_display_name: "Finish Date Actual" read_only: false }
}
record_table_info {
  primary_key: 0
  group_name: "Commissioning"
  record_table_type_hint: CX_ITEM_LIST
  default_result_order { column { index: 10 value_storage_type: GUID field_name: "FMD_TEMPLATE_ID" } order: ASC }
  default_result_order { column { index: 23 value_storage_type: STRING field_name: "FMD_DISCIPLINE" } order: ASC }
  default_result_order { column { index: 21 value_storage_type: STRING field_name: "FMD_CX_ITEM_ID" } order: ASC }
}
field_index_instance_id: 0
field_index_modified_by_user_id: 2
field_index_modified_timestamp: 3
)pb"},
};

// For each chosen kind the text is parsed into a message, the identifier is added, and the result
// is compared with what the builder returns. Every field counts, including unset ones:
// LinkGraphCacheRecord's text has no field_index_instance_id, so a definition that set it would
// fail. A change to a column or a caption of these kinds therefore has to be made in the text as
// well, and in both copies of the column where it has a UI entry.
TEST_F(RecordKindsTest, WholeDefinitionsMatchTheirText)
{
    // Runs by index because the index is what the parse failure below prints: at that point no
    // definition has been built whose name could be shown.
    for (size_t i = 0; i < std::size(kWholeDefinitions); ++i) {
        // A new message in each pass, so nothing of the previous kind can remain in it.
        q4pb::RecordMetadata expected;
        google::protobuf::TextFormat::Parser parser;
        // By default the text parser refuses a message in which a required field is missing. This
        // setting accepts the texts without their identifier, and it would also accept another
        // missing required field; the comparison with the built definition then reports it.
        parser.AllowPartialMessage(true);  // the id is set below
        // A syntax error, or a field or enum name the message type does not know, makes this
        // false. The test stops there, because comparing a half-filled message would only print a
        // long list of misleading differences.
        ASSERT_TRUE(parser.ParseFromString(kWholeDefinitions[i].text, &expected)) << i;
        // mutable_id creates the sub-message if it is not there yet, so the text needs no empty id
        // of its own. This must happen before the comparison, or each kind would differ in its id.
        GuidHelper::ToProto(kWholeDefinitions[i].id, expected.mutable_id());
        // Built only after the expected side is complete. The reference is used for the comparison
        // and for the record type name in the failure message.
        const q4pb::RecordMetadata& built = kWholeDefinitions[i].build();
        // Declared before the differencer, which keeps a pointer to it and writes to it during
        // Compare. In this order the string also outlives the differencer.
        std::string differences;
        // An object and not the static Equals used elsewhere, since only an object can be told to
        // report where two messages differ. With definitions of up to 49 columns a bare "not
        // equal" would be of little use.
        MessageDifferencer differencer;
        // Has to be called before Compare, which does the writing. If the messages are equal the
        // string stays empty.
        differencer.ReportDifferencesToString(&differences);
        // The expected message is passed first, so the report reads from the text to the code:
        // "added" names something only the built definition has, "deleted" something only the text
        // has.
        EXPECT_TRUE(differencer.Compare(expected, built))
            << built.record_type_name() << ":\n" << differences;
    }
    // A few facts the texts hold, spelled out.
    const q4pb::RecordUIDescriptor& spatial = SpatialHierarchyRecord::BuildMetadata().default_ruid();
    // Collected in the order of the UI entries, so the comparison below checks their order as well
    // as their values.
    std::vector<int> columnIndexes;
    // Goes over the entries that exist. The kind has six columns, and the one without an entry
    // simply does not turn up here.
    for (const q4pb::FieldUIDescriptor& entry : spatial.field_ui_descriptor())
        columnIndexes.push_back(entry.column_index());
    // Column 2, FMD_PROTOBUF_BYTES, has no UI entry, and the entries after it keep the number of
    // their column instead of closing the gap. The entry at position 2 therefore shows column 3.
    // Code that took the position of an entry for its column would be off by one from there on.
    EXPECT_EQ(columnIndexes, (std::vector<int>{0, 1, 3, 4, 5}));
    // The highest index in the text is 48. All of these columns come from the base, as the kind's
    // row in the table says 49 + 0.
    EXPECT_EQ(HaldorCWPRecord::BuildMetadata().field_metadata_size(), 49);
    // The 11 columns of the base, 0 to 10, are followed by the kind's own 10, which are 11 to 20.
    EXPECT_EQ(ChecklistRecord::BuildMetadata().field_metadata_size(), 21);
}

// Shows the practical difference between the two ways of registration. The prototype of a kind by
// noun cannot tell from its identifier which definition is meant, and NewRecord gives an empty
// plain Record; only when the metadata is handed in does a record of the kind come out. The
// prototype of a kind by identifier makes a record of its own class without such help. Code that
// creates records from a prototype has to pass the metadata for kinds by noun.
TEST_F(RecordKindsTest, AKindByNounMakesPlainRecordsFromNewRecord)
{
    // Must stay alive to the end of the test: both pointers found below, and the prototypes and
    // metadata reached through them, belong to elements of this list.
    const QList<RecordKindRegistration> registered = RecordFactory::Registrations();
    const RecordKindRegistration* slice = findByClass(registered, "SliceRecord");
    // The pointer is dereferenced in each of the next steps, so a missing registration has to end
    // the test here.
    ASSERT_NE(slice, nullptr);
    // The precondition for what follows. If the kind were given an identifier of its own, the
    // expectations about plain records would no longer apply to it, and another kind by noun would
    // have to take its place.
    EXPECT_TRUE(slice->registeredByNoun);
    // The same placeholder that the other kinds by noun carry, which is why the identifier alone
    // cannot lead back to the slice.
    EXPECT_EQ(slice->tableId, GuidHelper::kAllOnesId);

    // Nothing but the prototype goes into this call. No metadata is passed, and for a kind by noun
    // the result has no columns.
    const RecordPtr plain = slice->prototype->NewRecord();
    // Uses typeid because the exact class matters. A SliceRecord is a Record too, so a
    // dynamic_cast to Record would succeed for both and prove nothing.
    EXPECT_EQ(typeid(*plain), typeid(Record));
    // An empty record, although the slice has two columns. Writing to column 0 or 1 of such a
    // record would be outside its fields.
    EXPECT_EQ(plain->FieldCount(), 0);
    // The same prototype, but now with the definition from its own registration. This is the call
    // that turns a kind by noun into a record with the right class and columns.
    const RecordPtr ofKind = slice->prototype->NewRecordWithMetadata(slice->metadata);
    // The cast gives null unless the object is a SliceRecord or derived from one, so the class is
    // checked without relying on the identifier.
    EXPECT_NE(dynamic_cast<const SliceRecord*>(ofKind.data()), nullptr);
    // One column from the base and one of its own, 1 + 1, as in the slice's row of the table. The
    // plain record above had none.
    EXPECT_EQ(ofKind->FieldCount(), 2);
    // Even the complete record reports the shared placeholder. Its class and its metadata tell
    // what it is; its table identifier does not.
    EXPECT_EQ(ofKind->TableId(), GuidHelper::kAllOnesId);

    // A kind by identifier makes records of its own class from both.
    const RecordKindRegistration* setting = findByClass(registered, "ProjectSettingRecord");
    // As with the slice, the pointer is used right below, and a null one has to stop the test
    // first.
    ASSERT_NE(setting, nullptr);
    // The same call that gave an empty plain record for the slice, again without metadata.
    const RecordPtr record = setting->prototype->NewRecord();
    // Here the result is of the kind's own class. This is the contrast the test is about: the same
    // method on the prototype, with a different outcome depending on how the kind is registered.
    EXPECT_NE(dynamic_cast<const ProjectSettingRecord*>(record.data()), nullptr);
    // The record carries the kind's own identifier, so unlike a slice it can be matched to its
    // table by the identifier alone.
    EXPECT_EQ(record->TableId(), ProjectSettingRecord::kTableId);
}

// Captions looked up by identifier and column index are ambiguous for the kinds by noun, since 21
// kinds share one identifier: each definition built later replaces the caption of an earlier one
// at the same index. The captions inside a kind's own UI entries are not affected. To show the
// caption of a kind by noun, read it from the UI entry. For a kind by identifier the look-up is
// reliable, as the check on ProjectSettingRecord at the end shows.
TEST_F(RecordKindsTest, PlaceholderCaptionsAreTheLastBuildersWhileUiEntriesKeepTheirOwn)
{
    // Index 1 under the all-ones identifier: the last kind in the order of
    // registration to build a column 1 there is an entity kind, yet the slice
    // (by noun) keeps its own caption in its UI entry.
    q4pb::FieldMetadata column1;
    // Only the index is set, with no name and no storage type. That the look-up still finds a
    // caption shows that the identifier and the index are enough for it.
    column1.set_index(1);
    // The slice has "Display Name" at index 1 and LinkGraphCacheRecord has "Key Id", yet the
    // caption returned is that of a kind whose column 1 holds the creation date. This depends on
    // the order in which the definitions are built: if a kind with another column 1 were built
    // last, the expected text would change with it.
    EXPECT_EQ(GetFieldDisplayName(GuidHelper::kAllOnesId, column1), QStringLiteral("Created Date"));
    // Reads the UI part of the same kind whose caption was lost in the shared look-up, to compare
    // both sources for column 1.
    const q4pb::RecordUIDescriptor& slice = SliceRecord::BuildMetadata().default_ruid();
    // Both columns of the slice have a UI entry, so entry 1 belongs to column 1. The ASSERT
    // protects the access by position in the next line.
    ASSERT_EQ(slice.field_ui_descriptor_size(), 2);
    // The caption is stored in the definition itself, so later builders with the same identifier
    // cannot replace it.
    EXPECT_EQ(slice.field_ui_descriptor(1).field_display_name(), "Display Name");
    // Own columns of a kind by identifier are captioned under its identifier.
    EXPECT_EQ(GetFieldDisplayName(ProjectSettingRecord::kTableId,
                                  ProjectSettingRecord::FMD_SETTING_NAME),
              QStringLiteral("Setting Name"));
}

// Every definition, its named field definitions and the listing, as bytes.
std::map<std::string, std::string> snapshot()
{
    // A std::map keeps its keys sorted, so two snapshots can be compared directly whatever the
    // order of registration. Three sorts of keys go in: "metadata" plus the class, the class plus
    // a column name, and "listing".
    std::map<std::string, std::string> all;
    // Bytes are stored and not references, because the point is to notice a later change to the
    // object itself. The partial form is used since it also accepts a message with required fields
    // missing; the ordinary one would complain about it.
    for (const RecordKindRegistration& kind : RecordFactory::Registrations())
        all["metadata " + kind.className.toStdString()] = kind.metadata.SerializePartialAsString();
// Adds one entry for each named column of a kind K. The class name is turned into text by the
// preprocessor, so FMD_SETTING_NAME of ProjectSettingRecord gets the key "ProjectSettingRecord
// FMD_SETTING_NAME". The class is needed in the key because names such as FMD_INSTANCE_ID occur in
// many kinds and would overwrite each other. The named column is a separate object from the one
// inside the metadata, hence its own entry.
#define ME_SNAPSHOT_NAMED(K, COLUMNS) \
    for (const NamedColumn& column : ME_NAMED_COLUMNS_OF(K, COLUMNS)) \
        all[std::string(#K " ") + column.fieldName] = column.named->SerializePartialAsString();
    // Expands the macro above once per kind, giving one loop after another in this function. The
    // macro is undefined again right after it, as it relies on the local map by name and would
    // make no sense elsewhere.
    ME_FOR_EVERY_KIND_WITH_COLUMNS(ME_SNAPSHOT_NAMED)
#undef ME_SNAPSHOT_NAMED
    all["listing"] = (RecordKindListingLines().join('\n') + '\n' + RecordKindListingSummary())
                         .toStdString();
    // By now the listing has been added as a single text with its summary at the end, so a
    // changed, missing or moved line shows up as a difference under one key.
    return all;
}

// Creating managers again must not alter what the first one set up, as definitions and
// registrations are shared by the whole process. Three cases are tried against one snapshot: a
// manager on another thread with another folder, a second manager on the fixture's own folder, and
// a direct call of the registration function. A registration that appended instead of recognising
// a known kind would change the listing and fail here.
TEST_F(RecordKindsTest, LaterManagersChangeNoDefinitionAndNoListingLine)
{
    // Taken after the fixture has made its manager and before any other is made in this test, so
    // it is the state that the later ones must leave alone.
    const std::map<std::string, std::string> before = snapshot();

    // A separate folder, so this manager starts with a fresh cache while the fixture's manager
    // keeps its own open. It is declared before the thread, which holds a reference to it, and is
    // removed at the end of the test.
    QTemporaryDir otherFolder;
    // Without a valid folder the manager would be given an unusable path, and a failure would say
    // nothing about registrations.
    ASSERT_TRUE(otherFolder.isValid());
    // The manager is both created and destroyed inside the lambda, so its whole life is spent on
    // the other thread. This also runs the registration from a thread other than the one that did
    // it first.
    std::thread other([&otherFolder] {
        PersistenceManager_SQL manager(otherFolder.path(), false, QString(), false, nullptr);
    });
    // Waits for the manager to be gone before the definitions are read again, so the snapshot does
    // not run at the same time as a registration. It is needed in any case: destroying a
    // std::thread that has not been joined ends the program.
    other.join();
    // Compared as a plain condition, so a failure does not print two maps full of binary data. It
    // says only that something changed; the loop at the end of the test names the key.
    EXPECT_TRUE(before == snapshot());

    // Opened on the folder that the fixture's manager is still using, so this one meets an
    // existing cache and not a fresh one. It runs on the test's own thread, unlike the manager
    // before it.
    auto again = std::make_unique<PersistenceManager_SQL>(s_folder->path(), false, QString(), false,
                                                          nullptr);
    // Destroyed at once, so the snapshot below also covers what taking a manager down might do to
    // the shared registrations.
    again.reset();
    // Calls the registration directly, without a manager around it. The kinds are all known by
    // now, so the call must leave everything as it is.
    RegisterAllRecordKinds();
    // One snapshot for both of the last steps. A difference found below may come from the second
    // manager or from the direct call.
    const std::map<std::string, std::string> after = snapshot();
    // Equal sizes rule out added keys. As the loop then finds each old key in the new map, the two
    // sets of keys are the same.
    ASSERT_EQ(before.size(), after.size());
    // Goes key by key, so a failure names the definition, column or listing that changed. A key
    // that has vanished makes at() throw, which GoogleTest reports as a failure of this test.
    for (const auto& [key, bytes] : before)
        EXPECT_EQ(bytes, after.at(key)) << key;
}

// Checks the listing as text: one line per registration, nine cells separated by tabs, sorted by
// class name. The cells are the way of registration, the identifier, the noun, two cells that are
// empty in the lines checked here, the class, the record type name, the number of columns and the
// table name. Two full lines and the summary are then compared literally. In GoogleTest's default
// order the test above has run before, so the count also shows that repeated registration adds no
// lines.
TEST_F(RecordKindsTest, ListingShowsEveryKindSortedByClass)
{
    const QStringList lines = RecordKindListingLines();
    // The 162 kinds of the table plus the core's five. An ASSERT, as the totals below mean nothing
    // if lines are missing.
    ASSERT_EQ(lines.size(), 167);
    // Keeps the classes in the order of the lines, for the comparison with a sorted copy below.
    QStringList classes;
    // A set, so its final size is the number of different table names. Two kinds with the same
    // name would make it smaller than the number of lines that went in.
    QSet<QString> tablesById;
    // Kept apart from the first set because a different rule holds here: kinds by noun may share a
    // table name, as two of them do.
    QSet<QString> tablesByNoun;
    for (const QString& line : lines) {
        // Empty cells are kept by split unless it is told otherwise, so a line without a noun
        // still has its later cells in the same positions.
        const QStringList cells = line.split(QLatin1Char('\t'));
        // Guards the accesses to cells 5, 0 and 8 below. It also catches a tab inside a name,
        // which would move all cells after it; the whole line is printed so that can be seen.
        ASSERT_EQ(cells.size(), 9) << line.toStdString();
        // Cell 5 is the class name, counted from 0. The next step picks the set by cell 0, which
        // is "id" or "noun", and adds the table name from cell 8.
        classes.append(cells.at(5));
        (cells.at(0) == QLatin1String("id") ? tablesById : tablesByNoun).insert(cells.at(8));
    }
    // Every kind by identifier has a table name of its own; the kinds by noun
    // share the all-ones identifier, and the two generic instance kinds even
    // share their name's first 16 characters.
    EXPECT_EQ(tablesById.size(), 146);
    // There are 21 kinds by noun but only 20 names. "Generic Instance Record" and "Generic
    // Instance Extension Record" both begin with "Generic Instance", which is exactly 16
    // characters, and the identifier that follows is the same for both.
    EXPECT_EQ(tablesByNoun.size(), 20);
    // The name shared by the two generic instance kinds. It shows how a table name is put
    // together: the first 16 characters of the record type name, an underscore, then the
    // identifier without braces, with spaces and hyphens turned into underscores. Since the
    // identifier is the same for all kinds by noun, only these 16 characters can keep their tables
    // apart.
    EXPECT_TRUE(tablesByNoun.contains(QStringLiteral("Generic_Instance_ffffffff_ffff_ffff_ffff_ffffffffffff")));
    // Sorting works in place, so a copy is sorted and the original order is kept to compare with.
    QStringList sorted = classes;
    // Uses QString's own order, which goes by character code and not by language rules. Capitals
    // and digits therefore come before small letters: DTORecord stands before DailyReportRecord,
    // and N0_InspectionRecord before NotificationBlacklistRecord.
    std::sort(sorted.begin(), sorted.end());
    // Fails if the listing is in order of registration, or sorted in some way that ignores case.
    EXPECT_EQ(classes, sorted);
    // The five kinds that make 162 into 167. They have no rows in the table above, so this is the
    // place where their class names are checked.
    for (const char* core : {"BasicObjectProperty", "RevitParameter", "SensorData", "RuidRecord",
                             "TableRegistryRecord"})
        EXPECT_TRUE(classes.contains(QLatin1String(core))) << core;
    // A complete line for a kind by identifier. It has 5 + 6 = 11 columns, and its type name "Item
    // Resource" has 13 characters, so it goes into the table name uncut. The identifier appears in
    // lower case although the kind's literal is in upper case.
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "id\t{7b810646-d421-4002-8e2f-693b8aeec951}\titemresource\t\t\tItemResourceRecord\t"
        "Item Resource\t11\tItem_Resource_7b810646_d421_4002_8e2f_693b8aeec951")));
    // The matching line for a kind by noun, with the all-ones identifier in its second cell and in
    // the table name. The slice has 1 + 1 = 2 columns.
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "noun\t{ffffffff-ffff-ffff-ffff-ffffffffffff}\tslice\t\t\tSliceRecord\tSlice\t2\t"
        "Slice_ffffffff_ffff_ffff_ffff_ffffffffffff")));
    // The figures fit the earlier checks: 146 + 21 = 167 kinds, and 13 marked bases as counted in
    // the test on identifiers and nouns. The numbers of nouns and relations are checked only here,
    // so a kind that gains a noun, a parent or a template needs this text updated.
    EXPECT_EQ(RecordKindListingSummary(),
              QStringLiteral("total kinds=167 by-identifier=146 by-noun=21 nouns=111 "
                             "parent-relations=10 template-relations=8 base-kinds-marked=13"));
}

}  // namespace
