// main() of the scene-graph tests: installs the process-wide DrawableFactory
// once, as the library's entry point does, before any test runs. It lives
// until the process ends.

#include "DrawableFactory.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    DrawableFactory::SetInstance(new DrawableFactory);
    return RUN_ALL_TESTS();
}
