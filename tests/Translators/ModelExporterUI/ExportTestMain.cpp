// main() of the export tests: the process-wide application and drawable
// factory, created once, live until the process ends; the scene-graph module
// is made available to every persistence manager.

#include <QApplication>

#include <gtest/gtest.h>

#include "DrawableFactory.h"
#include "PersistenceModuleRegistry.h"
#include "SceneGraphPersistence_SQL.h"

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    ::testing::InitGoogleTest(&argc, argv);
    DrawableFactory::SetInstance(new DrawableFactory);
    if (!PersistenceModuleRegistry::ModuleFactory(PersistenceModuleKind::SceneGraph))
        PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::SceneGraph,
                                                    &SceneGraphPersistence_SQL::Create);
    return RUN_ALL_TESTS();
}
