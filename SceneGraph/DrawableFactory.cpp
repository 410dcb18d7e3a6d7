/*
 * Holds the one factory pointer of the process behind a mutex and supplies the plain factory,
 * whose create methods all return null. SetInstance has to run before the first Instance() call,
 * which is fatal otherwise; IsInstalled lets a caller test this first.
 */
#include "DrawableFactory.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

namespace {
QMutex& FactoryMutex()
{
    // A function-local static is constructed on first use, so the mutex is ready even for calls
    // made during static initialisation.
    static QMutex mutex;
    return mutex;
}
DrawableFactory* g_factory = nullptr;
}  // namespace

Drawable::~Drawable() = default;

Drawable* DrawableFactory::CreateMaterialDrawable(MaterialData*) { return nullptr; }
Drawable* DrawableFactory::CreateMeshDataDrawable(MeshData*) { return nullptr; }
Drawable* DrawableFactory::CreateRootNodeDrawable(SceneGraphRootNode*) { return nullptr; }
Drawable* DrawableFactory::CreateCurveNodeDrawable(CurveNode*) { return nullptr; }
Drawable* DrawableFactory::CreateMeshNodeDrawable(MeshNode*) { return nullptr; }
DrawableFactory::~DrawableFactory() = default;

void DrawableFactory::SetInstance(DrawableFactory* factory)
{
    QMutexLocker lock(&FactoryMutex());
    // Only a non-null pointer counts as installed, so passing null leaves the slot free.
    if (g_factory)
        qFatal("DrawableFactory::SetInstance() should be called once and only once.");
    g_factory = factory;
}

DrawableFactory* DrawableFactory::Instance()
{
    QMutexLocker lock(&FactoryMutex());
    if (!g_factory)
        qFatal("DrawableFactory::Instance() EXCEPTION:\nDrawableFactory::SetInstance() must be "
               "called with either a DrawableFactory (for server apps) or a "
               "DrawableFactory_OpenGL (for Viewer apps) object prior to calling.\n");
    return g_factory;
}

bool DrawableFactory::IsInstalled()
{
    QMutexLocker lock(&FactoryMutex());
    return g_factory != nullptr;
}
