// Texture reference counting and the optional loader hooks.

#include "TextureManager.h"

#include <gtest/gtest.h>

namespace {

// Refuses every load and counts the unloads, so a test can see the manager's calls after a
// failure.
struct FailingLoader : ITextureLoader
{
    int unloads = 0;
    bool Load(const QUuid&, const QString&, int*, int*) override { return false; }
    void Unload(const QUuid&) override { ++unloads; }
};

TEST(TextureManagerTest, ReferencesReleaseTheTextureAtZero)
{
    TextureManager manager;
    const QUuid t = QUuid::createUuid();
    manager.AddTexture(t, QStringLiteral("/tmp/a.png"));
    ASSERT_TRUE(manager.Textures().contains(t));
    // With no loader set, the texture is still recorded, with no pixel size and a width of one
    // metre.
    EXPECT_EQ(manager.Textures()[t].widthPixels, 0);
    EXPECT_EQ(manager.Textures()[t].widthMetres, 1.0f);
    // Adding a known id again replaces its path and takes no reference: the count below is 2 from
    // the two AddReference calls alone.
    manager.AddTexture(t, QStringLiteral("/tmp/b.png"));
    EXPECT_EQ(manager.Textures()[t].filePath, QStringLiteral("/tmp/b.png"));

    manager.AddReference(t);
    manager.AddReference(t);
    EXPECT_EQ(manager.ReferenceCount(t), 2);
    manager.ReleaseReference(t);
    EXPECT_EQ(manager.ReferenceCount(t), 1);
    EXPECT_TRUE(manager.Textures().contains(t));
    manager.ReleaseReference(t);
    // The entry goes with its last reference, so the count reads -1, as for an unknown id, and not
    // 0.
    EXPECT_EQ(manager.ReferenceCount(t), -1);
    EXPECT_FALSE(manager.Textures().contains(t));

    const QUuid unknown = QUuid::createUuid();
    manager.ReleaseReference(unknown);
    EXPECT_EQ(manager.ReferenceCount(unknown), -1);
}

TEST(TextureManagerTest, FailedLoadsAreRecordedPerFailure)
{
    TextureManager manager;
    auto* loader = new FailingLoader;
    manager.SetLoader(loader);
    const QUuid t = QUuid::createUuid();
    manager.AddTexture(t, QStringLiteral("x"));
    // Each failed attempt adds an entry under the same id. ReleaseTexture clears both at once and
    // calls Unload a single time, though no load succeeded.
    manager.AddTexture(t, QStringLiteral("x"));
    EXPECT_EQ(manager.FailedTextures().count(t), 2);
    EXPECT_FALSE(manager.Textures().contains(t));
    manager.ReleaseTexture(t);
    EXPECT_EQ(manager.FailedTextures().count(t), 0);
    EXPECT_EQ(loader->unloads, 1);
}

TEST(TextureManagerTest, ProcessWideInstanceExists)
{
    EXPECT_EQ(&TextureManager::Instance(), &TextureManager::Instance());
}

}  // namespace
