// The defaults of an export file and how its copies share their texts.

#include "ExportFileRecord.h"

#include <gtest/gtest.h>

namespace {

TEST(ExportFileRecord, Defaults)
{
    const ExportFileRecord record;
    EXPECT_EQ(record.unitFactor, 1.0);
    EXPECT_TRUE(record.siteTransform.IsIdentity());
    EXPECT_TRUE(record.modelStreamId.isNull());
    EXPECT_TRUE(record.previousVersionId.isNull());
    EXPECT_TRUE(record.IsNewExport());
    EXPECT_EQ(record.exportSettings.export_visibility(),
              q4pb::SceneGraphExportSettings_ExportVisibility_REVIT_VISIBLE);
    EXPECT_FALSE(record.exportSettings.export_acad_lines());
    EXPECT_EQ(record.exportSettings.model_scale(), 1.0);
    EXPECT_EQ(record.stepsDone, 0);
    EXPECT_EQ(record.stepsTotal, 0);
    EXPECT_FALSE(record.skip);
}

TEST(ExportFileRecord, CopiesShareTheCategoryHashUntilOneWrites)
{
    ExportFileRecord original;
    original.path = "C:/model.rvt";
    original.selectedPropertyCategories["Identity"] = {"Mark", "Comments"};
    original.exportSettings.set_model_scale(2.0);

    // Copying takes no second hash: Qt containers share one block of data until a writer detaches.
    // The protobuf settings are copied by value, so the scale of 2.0 arrives as a separate number.
    ExportFileRecord copy(original);
    EXPECT_TRUE(copy.selectedPropertyCategories.isSharedWith(original.selectedPropertyCategories));
    EXPECT_EQ(copy.exportSettings.model_scale(), 2.0);

    // The non-const operator[] detaches the copy's hash before inserting, so the copy ends with
    // two categories while the original keeps just "Identity".
    copy.selectedPropertyCategories["Dimensions"] = {"Width"};
    EXPECT_FALSE(copy.selectedPropertyCategories.isSharedWith(original.selectedPropertyCategories));
    EXPECT_EQ(original.selectedPropertyCategories.size(), 1);
    // Writing 3.0 to the copy must leave 2.0 in the original, which shows that the two records
    // have separate settings messages.
    copy.exportSettings.set_model_scale(3.0);
    EXPECT_EQ(original.exportSettings.model_scale(), 2.0);
}

}  // namespace
