/*
 * Runs a fixed table of 177 registration steps, one function pointer per kind, and reports how
 * many of the abstract base kinds among them have been marked. At load this code only hands the
 * address of RegisterAllRecordKinds to PersistenceModuleRegistry; the steps run when that hook is
 * called. It keeps no progress of its own: whether a kind is done is known from that kind's flag,
 * which IsRegistered reports. So the walk over kSteps changes state, while the two counting
 * functions merely read, one the table's length and the other the flags of the 13 base kinds.
 */
#include "RegisterAllRecordKinds.h"

#include "AccessAndHaldorKinds.h"
#include "AssetAndNotificationKinds.h"
#include "AttachmentKinds.h"
#include "CertificateKinds.h"
#include "ChecklistKinds.h"
#include "ChecklistTemplateKinds.h"
#include "CommissioningKinds.h"
#include "CriteriaMapKinds.h"
#include "DocumentKinds.h"
#include "DtoKinds.h"
#include "ExecutableKinds.h"
#include "ExtensionKinds.h"
#include "SiteCheckKinds.h"
#include "IssueKinds.h"
#include "LinkGraphCacheKinds.h"
#include "ModuleKinds.h"
#include "NounAssignmentKinds.h"
#include "PreservationKinds.h"
#include "ProjectSettingKinds.h"
#include "SlicingKinds.h"
#include "WorkflowConfigurationKinds.h"
#include "WorkflowKinds.h"
#include "PersistenceModuleRegistry.h"
#include "RuidRecord.h"
#include "TableRegistryRecord.h"

#include <iterator>

namespace {

// Every step registers one kind, or marks one abstract base kind, through its
// own RegisterKind, which takes the kind-definition lock for that step only
// and does nothing once the kind's flag is set. (The first 75 steps are the
// kinds that other code never registers by themselves, and six base kinds.)
// The order is fixed: captions kept under the all-ones identifier (inherited
// columns, kinds registered by noun) are those of the last kind in this order
// that built each column index.
using Step = void (*)();

// Entry order is behaviour here, not style. InspectionDetailRecord is step 67 and InspectionRecord
// step 68, both registered by noun, so at a column index that both build, InspectionRecord's
// caption replaces the other's, until a later such kind builds the same index. A new kind put in
// the middle, or a sorted list, can therefore change captions of kinds it has nothing to do with.
// The list looks alphabetical but is not quite: the Corvane entries stand between
// GenericPicklistRecord and InspectionDetailRecord. The entries are addresses of static functions,
// so the array is ready before any load-time code runs.
const Step kSteps[] = {
    // Steps 1 to 75.
    &AbstractArchiveMetadataRecord::RegisterKind,  // marks only
    &AbstractInstanceExtensionRecord::RegisterKind,  // marks only
    &AccessGroupMemberRecord::RegisterKind,
    &AccessGroupRelationshipRecord::RegisterKind,
    &AttachmentRecord::RegisterKind,
    &C3AttachmentRecord::RegisterKind,
    &C3WorkflowStateRecord::RegisterKind,
    &C3WorkflowStepRecord::RegisterKind,
    &C7ChecklistQuestionTemplateRecord::RegisterKind,
    &C7TableRegistryRecord::RegisterKind,
    &CertificateCriteriaMapRecord::RegisterKind,
    &CertificatePhaseGroupRecord::RegisterKind,
    &CertificatePhaseRecord::RegisterKind,
    &CertificatePhaseStatusRecord::RegisterKind,
    &CertificatePhaseTemplateRecord::RegisterKind,
    &CertificateRecord::RegisterKind,
    &CertificateStatusRecord::RegisterKind,
    &CertificateTemplateRecord::RegisterKind,
    &ChecklistPlaceholderCriteriaMapRecord::RegisterKind,
    &ChecklistPlaceholderRecord::RegisterKind,
    &ChecklistQuestionCategoryRecord::RegisterKind,
    &ChecklistQuestionResponseRecord::RegisterKind,
    &ChecklistQuestionTemplateRecord::RegisterKind,
    &ChecklistRecord::RegisterKind,
    &ChecklistTemplateClassHistoryRecord::RegisterKind,
    &ChecklistTemplateClassRecord::RegisterKind,
    &ChecklistTemplateRecord::RegisterKind,
    &ColumnValidatorRecord::RegisterKind,
    &ColumnWorkflowConfigRecord::RegisterKind,
    &CommentRecord::RegisterKind,
    &ConnectableEntityRecord::RegisterKind,
    &ConnectionRecord::RegisterKind,
    &ConnectionSetDefinitionAssignmentRecord::RegisterKind,
    &ConnectionSetDefinitionRecord::RegisterKind,
    &ContextPathRecord::RegisterKind,
    &CriteriaConfigurationRecord::RegisterKind,
    &CriteriaMapRegistryRecord::RegisterKind,
    &CxItemPhaseRecord::RegisterKind,
    &CxItemPhaseTemplateRecord::RegisterKind,
    &CxItemRecord::RegisterKind,
    &CxItemTemplateRecord::RegisterKind,
    &DailyReportRecord::RegisterKind,
    &DependentNounRecord::RegisterKind,  // marks only
    &DependentTemplateRecord::RegisterKind,  // marks only
    &DTOActionRecord::RegisterKind,
    &DTOEstimateRecord::RegisterKind,
    &DTOFunctionRecord::RegisterKind,
    &DTOPlanCWPStructureRecord::RegisterKind,
    &DTOPlanIWPRecord::RegisterKind,
    &DTOPlanIWPStructureRecord::RegisterKind,
    &DTORecord::RegisterKind,
    &DTOSelectorRuleGroupRecord::RegisterKind,
    &DTOSelectorRuleRecord::RegisterKind,
    &ElementRecord::RegisterKind,
    &EntityRecord::RegisterKind,  // marks only
    &ExecutableRecord::RegisterKind,
    &ExternalDocumentExecutionRecord::RegisterKind,
    &GenericArchiveMetadataRecord::RegisterKind,
    &GenericEntityRecord::RegisterKind,
    &GenericInstanceExtensionRecord::RegisterKind,
    &GenericInstanceRecord::RegisterKind,
    &GenericPicklistRecord::RegisterKind,
    &CorvaneDocumentAssociationRecord::RegisterKind,
    &CorvaneDocumentCommentCategoryRecord::RegisterKind,
    &CorvaneDocumentMetadataRecord::RegisterKind,
    &CorvaneUserMetadataRecord::RegisterKind,
    &InspectionDetailRecord::RegisterKind,
    &InspectionRecord::RegisterKind,
    &InspectionStatusDefinitionRecord::RegisterKind,
    &InspectionType::RegisterKind,
    &InstanceExtensionRecord::RegisterKind,
    &InstanceRecord::RegisterKind,  // marks only
    &OrvelUPNRecord::RegisterKind,
    &IssueDescriptionTemplateRecord::RegisterKind,
    &IssueOpenStatusConfigurationRecord::RegisterKind,

    // Steps 76 to 177.
    &IssueRecord::RegisterKind,
    &ItemLinkRecord::RegisterKind,
    &ItemResourceRecord::RegisterKind,
    &BrenorAssetRecord::RegisterKind,
    &LabelColorConfigurationRecord::RegisterKind,
    &LinkGraphCacheRecord::RegisterKind,
    &LinkGraphCacheRegistryRecord::RegisterKind,
    &LinkGraphCacheUpdateVersionRecord::RegisterKind,
    &MaterialComponentExtensionRecord::RegisterKind,
    &ModuleComponentRecord::RegisterKind,
    &ModuleRecord::RegisterKind,
    &ModuleVisibilityRecord::RegisterKind,
    &N0_GenericPickListRecord::RegisterKind,
    &N0_InspectionDetailRecord::RegisterKind,
    &N0_InspectionRecord::RegisterKind,
    &N0_TrackedIssueHistoryRecord::RegisterKind,
    &N0_TrackedIssueRecord::RegisterKind,
    &N2_ChecklistRecord::RegisterKind,
    &N2_ModuleRecord::RegisterKind,
    &N4_AttachmentRecord::RegisterKind,
    &NotificationBlacklistRecord::RegisterKind,
    &NotificationDefinitionRecord::RegisterKind,
    &NounNodeAssignmentRecord::RegisterKind,
    &NounPinRecord::RegisterKind,
    &NounScheduleExtensionRecord::RegisterKind,
    &NounTagAssignmentRecord::RegisterKind,
    &NounUniqueIdRecord::RegisterKind,
    &OLD_AttachmentRecord::RegisterKind,
    &OLD_ChecklistQuestionRecord::RegisterKind,
    &OLD_ChecklistQuestionResponseRecord::RegisterKind,
    &OLD_ChecklistRecord::RegisterKind,
    &OLD_ChecklistTemplateRecord::RegisterKind,
    &OLD_OrvelChecklistRecord::RegisterKind,
    &OLD_OrvelCxItemPhaseConfigurationRecord::RegisterKind,
    &OLD_OrvelCxItemPhaseRecord::RegisterKind,
    &OLD_OrvelCxItemPhaseSetRecord::RegisterKind,
    &OLD_OrvelCxItemRecord::RegisterKind,
    &PreservationImportConditionConfigRecord::RegisterKind,
    &PreservationPlanRecord::RegisterKind,
    &PreservationPlanTemplateConditionRecord::RegisterKind,
    &PreservationPlanTemplateRecord::RegisterKind,
    &PrimaryNounRecord::RegisterKind,  // marks only
    &PrimaryTemplateRecord::RegisterKind,  // marks only
    &ProgressRollupRecord::RegisterKind,
    &ProjectIntegrationRecord::RegisterKind,
    &ProjectPermitRecord::RegisterKind,
    &ProjectResourceRecord::RegisterKind,
    &ProjectRoleAssignmentRecord::RegisterKind,
    &ProjectRoleDefinitionRecord::RegisterKind,
    &ProjectRoleRecord::RegisterKind,
    &ProjectScheduleConfigurationRecord::RegisterKind,
    &ProjectSettingRecord::RegisterKind,
    &HaldorCWARecord::RegisterKind,
    &HaldorCWPRecord::RegisterKind,
    &HaldorEntityRecord::RegisterKind,  // marks only
    &HaldorIWPRecord::RegisterKind,
    &HaldorMaterialAssociationRecord::RegisterKind,
    &HaldorProjectBindingRecord::RegisterKind,
    &HaldorUserRecord::RegisterKind,
    &HaldorWorkPlanRecord::RegisterKind,  // marks only
    &ProjectViewConditionSpecRecord::RegisterKind,
    &ProjectViewRecord::RegisterKind,
    &RecordGraphConstraintRecord::RegisterKind,
    &RecordHierarchyConstraintRecord::RegisterKind,
    &RecordSelectorRecord::RegisterKind,
    &ReshaperConfigurationRecord::RegisterKind,
    &RollupCompositionRecord::RegisterKind,
    &RollupReportRecord::RegisterKind,
    &RuidRecord::RegisterKind,
    &SavedQuery::RegisterKind,
    &ScheduledExecutableRecord::RegisterKind,
    &ScheduleRecord::RegisterKind,
    &ServiceBusTenantRecord::RegisterKind,
    &SliceRecord::RegisterKind,
    &SlicingConfigurationRecord::RegisterKind,
    &SlicingRegistryRecord::RegisterKind,
    &SpatialDocumentRecord::RegisterKind,
    &SpatialHierarchyRecord::RegisterKind,
    &SpiidComponentRecord::RegisterKind,
    &StaticExtensionRecord::RegisterKind,
    &TableRegistryRecord::RegisterKind,
    &TagSelectorRecord::RegisterKind,
    &TaskDependencyRecord::RegisterKind,
    &TemplatedDependentNounRecord::RegisterKind,  // marks only
    &TemplatedPrimaryNounRecord::RegisterKind,  // marks only
    &TemplateRecord::RegisterKind,  // marks only
    &TrackedIssueHistoryRecord::RegisterKind,
    &TrackedIssueRecord::RegisterKind,
    &TriggeredExecutableRecord::RegisterKind,
    &UserInputValidatorApplicationRecord::RegisterKind,
    &UserInputValidatorDefinitionRecord::RegisterKind,
    &WorkflowColumnOutputStateConfigRecord::RegisterKind,
    &WorkflowDecisionGateRecord::RegisterKind,
    &WorkflowGateRecord::RegisterKind,
    &WorkflowInputStateConfigRecord::RegisterKind,
    &WorkflowRecordFieldMapRecord::RegisterKind,
    &WorkflowRecordOutputStateConfigRecord::RegisterKind,
    &WorkflowStateRecord::RegisterKind,
    &WorkflowStateValidatorRecord::RegisterKind,
    &WorkflowStepConfigRecord::RegisterKind,
    &WorkflowStepGateRecord::RegisterKind,
    &WorkflowStepRecord::RegisterKind,
};


using IsMarked = bool (*)();

// Mirrors the entries of kSteps that are noted as marking only: six in steps 1 to 75 and seven in
// steps 76 to 177, thus 13. The compiler does not tie the two arrays together, so a new abstract
// base needs an entry in both; with one only in kSteps it would be marked but not counted. The
// entries are functions to call, not stored values, so each count sees the flags as they are at
// that moment. Order has no effect here, as the results are only summed.
const IsMarked kBaseKindFlags[] = {
    &AbstractArchiveMetadataRecord::IsRegistered,
    &AbstractInstanceExtensionRecord::IsRegistered,
    &DependentNounRecord::IsRegistered,
    &DependentTemplateRecord::IsRegistered,
    &EntityRecord::IsRegistered,
    &InstanceRecord::IsRegistered,
    &PrimaryNounRecord::IsRegistered,
    &PrimaryTemplateRecord::IsRegistered,
    &HaldorEntityRecord::IsRegistered,
    &HaldorWorkPlanRecord::IsRegistered,
    &TemplatedDependentNounRecord::IsRegistered,
    &TemplatedPrimaryNounRecord::IsRegistered,
    &TemplateRecord::IsRegistered,
};

}  // namespace

// Takes no arguments and returns nothing because its address is installed as a plain callback at
// the bottom of this file; a changed signature must also fit SetRecordKindRegistration. There is
// no shortcut for a repeated run: it still enters all 177 steps, and each one finds out for itself
// that its kind is done. If a step throws, the steps after it do not run in that call, and nothing
// here records where the walk stopped.
void RegisterAllRecordKinds()
{
    // A base kind need not come before the kinds built on it: InspectionRecord is step 68, its
    // base PrimaryNounRecord step 117. The derived kind's Table() calls the base's Table() while
    // it is being built, so the inherited columns are there whatever the step order.
    for (Step step : kSteps)
        step();
}

// Counts table entries, not registrations done: the result is 177 even before the first run, made
// up of 164 kinds and 13 base marks. std::size yields an unsigned size_t, hence the conversion to
// the declared int.
int RecordKindStepCount() { return int(std::size(kSteps)); }

// Asks each base kind afresh, so the answer is 0 while none is marked and 13 once every step has
// run. A value in between means that some base steps have not run yet, for example when the count
// is taken while another thread is inside RegisterAllRecordKinds. It says nothing about the 164
// concrete kinds.
int MarkedBaseRecordKindCount()
{
    int marked = 0;
    // Each flag function is called through its pointer and adds one if true: with only
    // EntityRecord and InstanceRecord marked, the sum is 2.
    for (IsMarked isMarked : kBaseKindFlags)
        marked += isMarked() ? 1 : 0;
    return marked;
}

namespace {
// Passive set-up at load: the persistence manager runs the registration on
// every construction; nothing is built before then.
const bool installedAtLoad =
    (PersistenceModuleRegistry::SetRecordKindRegistration(&RegisterAllRecordKinds), true);
}  // namespace
