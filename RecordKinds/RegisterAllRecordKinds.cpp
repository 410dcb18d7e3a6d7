#include "RegisterAllRecordKinds.h"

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
#include "PersistenceModuleRegistry.h"
#include "RuidRecord.h"
#include "TableRegistryRecord.h"

#include <iterator>

namespace {

// Every step registers one kind, or marks one abstract base kind, through its
// own RegisterKind, which takes the kind-definition lock for that step only.
// The order is fixed: captions kept under the all-ones identifier (inherited
// columns, kinds registered by noun) are those of the last kind in this order
// that built each column index.
using Step = void (*)();

const Step kSteps[] = {
    &AbstractArchiveMetadataRecord::RegisterKind,
    &AbstractInstanceExtensionRecord::RegisterKind,
    &AccessGroupMemberRecord::RegisterKind,
    &AccessGroupRelationshipRecord::RegisterKind,
    &AttachmentRecord::RegisterKind,
    &C3AttachmentRecord::RegisterKind,
    &C3WorkflowStateRecord::RegisterKind,
    &C3WorkflowStepRecord::RegisterKind,
    &C7TableRegistryRecord::RegisterKind,
    &ColumnValidatorRecord::RegisterKind,
    &ColumnWorkflowConfigRecord::RegisterKind,
    &CommentRecord::RegisterKind,
    &ConnectableEntityRecord::RegisterKind,
    &ConnectionSetDefinitionAssignmentRecord::RegisterKind,
    &ConnectionSetDefinitionRecord::RegisterKind,
    &ContextPathRecord::RegisterKind,
    &DependentNounRecord::RegisterKind,
    &DependentTemplateRecord::RegisterKind,
    &DTOActionRecord::RegisterKind,
    &DTOEstimateRecord::RegisterKind,
    &DTOFunctionRecord::RegisterKind,
    &DTOPlanCWPStructureRecord::RegisterKind,
    &DTOPlanIWPRecord::RegisterKind,
    &DTOPlanIWPStructureRecord::RegisterKind,
    &DTORecord::RegisterKind,
    &DTOSelectorRuleGroupRecord::RegisterKind,
    &DTOSelectorRuleRecord::RegisterKind,
    &EntityRecord::RegisterKind,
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
    &InstanceExtensionRecord::RegisterKind,
    &InstanceRecord::RegisterKind,
    &ItemLinkRecord::RegisterKind,
    &ItemResourceRecord::RegisterKind,
    &LabelColorConfigurationRecord::RegisterKind,
    &LinkGraphCacheRecord::RegisterKind,
    &LinkGraphCacheRegistryRecord::RegisterKind,
    &LinkGraphCacheUpdateVersionRecord::RegisterKind,
    &MaterialComponentExtensionRecord::RegisterKind,
    &ModuleComponentRecord::RegisterKind,
    &ModuleRecord::RegisterKind,
    &ModuleVisibilityRecord::RegisterKind,
    &N0_GenericPickListRecord::RegisterKind,
    &N2_ModuleRecord::RegisterKind,
    &N4_AttachmentRecord::RegisterKind,
    &NounNodeAssignmentRecord::RegisterKind,
    &NounPinRecord::RegisterKind,
    &NounTagAssignmentRecord::RegisterKind,
    &NounUniqueIdRecord::RegisterKind,
    &OLD_AttachmentRecord::RegisterKind,
    &PrimaryNounRecord::RegisterKind,
    &PrimaryTemplateRecord::RegisterKind,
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
    &HaldorEntityRecord::RegisterKind,
    &HaldorIWPRecord::RegisterKind,
    &HaldorMaterialAssociationRecord::RegisterKind,
    &HaldorProjectBindingRecord::RegisterKind,
    &HaldorUserRecord::RegisterKind,
    &HaldorWorkPlanRecord::RegisterKind,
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
    &TemplatedDependentNounRecord::RegisterKind,
    &TemplatedPrimaryNounRecord::RegisterKind,
    &TemplateRecord::RegisterKind,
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

void RegisterAllRecordKinds()
{
    for (Step step : kSteps)
        step();
}

int RecordKindStepCount() { return int(std::size(kSteps)); }

int MarkedBaseRecordKindCount()
{
    int marked = 0;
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
