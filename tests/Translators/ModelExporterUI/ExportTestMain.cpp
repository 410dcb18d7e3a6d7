// main() of the export tests: the process-wide application and drawable
// factory, created once, live until the process ends. The scene-graph module
// comes from the module table the persistence libraries register at load.

#include <QApplication>

#include <gtest/gtest.h>

#include "DrawableFactory.h"

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    ::testing::InitGoogleTest(&argc, argv);
    DrawableFactory::SetInstance(new DrawableFactory);
    return RUN_ALL_TESTS();
}
