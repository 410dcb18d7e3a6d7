#pragma once

// Process-wide registry of textures by identifier. Materials hold a texture
// identifier; the manager counts the materials per identifier and releases a
// texture with its last reference. Created when the library loads, never
// destroyed, no size limit, used from the thread that builds looks.

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

class ITextureLoaderCallback
{
public:
    virtual void AddTexture(const QUuid& id, const QString& filePath) = 0;
    virtual ~ITextureLoaderCallback();
};

// Optional hook that loads and unloads texture images.
class ITextureLoader
{
public:
    virtual ~ITextureLoader();
    virtual bool Load(const QUuid& id, const QString& filePath, int* widthPixels, int* heightPixels) = 0;
    virtual void Unload(const QUuid& id) = 0;
};

// Optional hook that gives a texture's size in metres.
class ITextureSizeProvider
{
public:
    virtual ~ITextureSizeProvider();
    virtual bool GetSize(const QUuid& id, double* widthMetres, double* heightMetres) = 0;
};

class TextureManager : public ITextureLoaderCallback
{
public:
    struct Texture
    {
        QString filePath;
        int widthPixels = 0;
        int heightPixels = 0;
        float widthMetres = 1.0f;
        float heightMetres = 1.0f;
    };

    static TextureManager& Instance();

    TextureManager() = default;
    ~TextureManager() override;

    void AddTexture(const QUuid& id, const QString& filePath) override;
    void AddReference(const QUuid& id);
    void ReleaseReference(const QUuid& id);
    void ReleaseTexture(const QUuid& id);

    // The manager owns the loader; the size provider stays the caller's.
    void SetLoader(ITextureLoader* newLoader);
    void SetSizeProvider(ITextureSizeProvider* provider) { sizeProvider = provider; }

    const QHash<QUuid, Texture>& Textures() const { return textures; }
    const QList<QUuid>& FailedTextures() const { return failedTextures; }
    // -1 when the identifier has no count.
    int ReferenceCount(const QUuid& id) const { return referenceCounts.value(id, -1); }

private:
    ITextureLoader* loader = nullptr;
    ITextureSizeProvider* sizeProvider = nullptr;
    QHash<QUuid, Texture> textures;
    QList<QUuid> failedTextures;
    QHash<QUuid, int> referenceCounts;
};
