#pragma once

// The NEW_SCENE diff of a root in wire form: the bytes of BuildNewSceneDiff
// over the root's message without children (ToProto, category tag sets
// included), laid out without building that message's tag sets. The tag
// sets hold one Guid message per tag assignment; here they are written
// straight from the root's tag index. The root and its index must not
// change between construction and Write.

#include <QUuid>

#include <cstddef>
#include <memory>

class SceneGraphRootNode;

class NewSceneDiffWire
{
public:
    NewSceneDiffWire(const SceneGraphRootNode& root, const QUuid& sceneId);
    ~NewSceneDiffWire();
    NewSceneDiffWire(const NewSceneDiffWire&) = delete;
    NewSceneDiffWire& operator=(const NewSceneDiffWire&) = delete;

    size_t Size() const;
    // Whether the diff holds every required field.
    bool IsInitialized() const;
    // Writes Size() bytes at out.
    void Write(unsigned char* out) const;

private:
    struct Layout;
    std::unique_ptr<Layout> layout;
};
