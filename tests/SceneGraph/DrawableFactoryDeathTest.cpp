// The process-wide drawable factory is installed once, by the test main.

#include "DrawableFactory.h"

#include <gtest/gtest.h>

namespace {

TEST(DrawableFactoryDeathTest, SecondInstallationIsFatal)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    ASSERT_NE(DrawableFactory::Instance(), nullptr);
    // The call runs in the child process only, so this process keeps the factory it has.
    EXPECT_DEATH(DrawableFactory::SetInstance(new DrawableFactory),
                 "DrawableFactory::SetInstance\\(\\) should be called once and only once\\.");
}

TEST(DrawableFactoryTest, PlainFactoryMakesNoDrawables)
{
    DrawableFactory* factory = DrawableFactory::Instance();
    EXPECT_EQ(factory->CreateMeshDataDrawable(nullptr), nullptr);
    EXPECT_EQ(factory->CreateRootNodeDrawable(nullptr), nullptr);
    EXPECT_EQ(factory->CreateMaterialDrawable(nullptr), nullptr);
}

}  // namespace
