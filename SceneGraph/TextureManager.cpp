/*
 * Keeps the texture table and the reference counts, and passes loads and unloads to a loader when
 * one is set. AddTexture fills the table without counting; ReleaseReference lowers a count and
 * calls ReleaseTexture when it reaches zero, which unloads the image and drops the entry, the
 * failure record and the count.
 */
#include "TextureManager.h"

ITextureLoaderCallback::~ITextureLoaderCallback() = default;
ITextureLoader::~ITextureLoader() = default;
ITextureSizeProvider::~ITextureSizeProvider() = default;

namespace {
TextureManager* CreateAtLoad()
{
    static TextureManager* manager = new TextureManager;
    return manager;
}
// Made when the library loads, before any host call.
TextureManager* const g_loadTimeManager = CreateAtLoad();
}  // namespace

TextureManager& TextureManager::Instance()
{
    return *CreateAtLoad();
}

TextureManager::~TextureManager()
{
    delete loader;
}

void TextureManager::SetLoader(ITextureLoader* newLoader)
{
    // Setting the loader already held must not delete it, since the pointer stays in use.
    if (loader != newLoader)
        delete loader;
    loader = newLoader;
}

void TextureManager::AddTexture(const QUuid& id, const QString& filePath)
{
    Texture texture;
    texture.filePath = filePath;
    // A failed load is recorded and adds no entry. Without a loader the texture is still stored,
    // with pixel sizes of 0.
    if (loader && !loader->Load(id, filePath, &texture.widthPixels, &texture.heightPixels)) {
        failedTextures.append(id);
        return;
    }
    if (sizeProvider) {
        double w = 1.0, h = 1.0;
        if (sizeProvider->GetSize(id, &w, &h)) {
            texture.widthMetres = float(w);
            texture.heightMetres = float(h);
        }
    }
    textures.insert(id, texture);
}

void TextureManager::AddReference(const QUuid& id)
{
    referenceCounts[id] += 1;
}

void TextureManager::ReleaseReference(const QUuid& id)
{
    auto it = referenceCounts.find(id);
    if (it == referenceCounts.end())
        return;
    if (--it.value() > 0)
        return;
    ReleaseTexture(id);
}

void TextureManager::ReleaseTexture(const QUuid& id)
{
    if (loader)
        loader->Unload(id);
    textures.remove(id);
    failedTextures.removeAll(id);
    referenceCounts.remove(id);
}
