// main() of the scene-graph persistence tests: the process-wide application
// and DrawableFactory, created once, live until the process ends.

#include <QApplication>

#include <gtest/gtest.h>

#include "DrawableFactory.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    ::testing::InitGoogleTest(&argc, argv);
    DrawableFactory::SetInstance(new DrawableFactory);
    return RUN_ALL_TESTS();
}
