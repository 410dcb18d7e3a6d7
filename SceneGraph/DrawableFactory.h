#pragma once

// Display objects. A drawable is opaque to the scene graph; whoever asked
// the factory for one owns it and deletes it with itself. The plain factory
// this system installs makes none, so every drawable here is null.

class MaterialData;
class MeshData;
class SceneGraphRootNode;
class CurveNode;
class MeshNode;

class Drawable
{
public:
    virtual ~Drawable();
    // The geometry the drawable shows has changed.
    virtual void GeometryChanged() {}
};

// The process-wide factory every node, mesh and material asks for its
// drawable. Installed exactly once (by the entry point that creates the Qt
// application object) and kept until the process ends.
class DrawableFactory
{
public:
    virtual Drawable* CreateMaterialDrawable(MaterialData* material);
    virtual Drawable* CreateMeshDataDrawable(MeshData* mesh);
    virtual Drawable* CreateRootNodeDrawable(SceneGraphRootNode* node);
    virtual Drawable* CreateCurveNodeDrawable(CurveNode* node);
    virtual Drawable* CreateMeshNodeDrawable(MeshNode* node);
    virtual ~DrawableFactory();

    // Installs the factory under the factory mutex. A second installation
    // stops the process with a fatal message.
    static void SetInstance(DrawableFactory* factory);
    // The installed factory; without one the process stops with a fatal
    // message.
    static DrawableFactory* Instance();
    // Whether a factory is installed.
    static bool IsInstalled();
};
