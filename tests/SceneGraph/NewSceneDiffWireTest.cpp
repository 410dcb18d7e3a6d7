// The NEW_SCENE diff of a root written in wire form is byte for byte the
// serialized diff of the root's whole message, for roots without tags, with
// few and with many names, values and guids (lengths of one to four varint
// bytes), texts outside ASCII, registered tags without nodes, names the
// dictionary does not know, and every root-data field set; and one Guid's
// wire form is its message's, read back only from that form.

#include "Basis/GuidHelper.h"
#include "MeshNode.h"
#include "NewSceneDiffWire.h"
#include "SceneGraphDiffHelper.h"
#include "SceneGraphRootNode.h"
#include "SceneGraphTestSupport.h"

#include "Guid.pb.h"
#include "SceneGraphDiff.pb.h"
#include "SceneGraphNode.pb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace {

// Ids differ only in their first field, so distinct numbers give distinct ids and a failing case
// has the same ids on the next run. The ranges used below stay apart: 1 and 2 for the root and its
// versions, 1000 to 1199 and 200000 to 319999 for tagged guids.
QUuid Id(uint32_t n)
{
    return QUuid(n, 0x5a1e, 0x4c2d, 0x91, 0x02, 0x13, 0x24, 0x35, 0x46, 0x57, 0x68);
}

// The reference the wire form is held against: the root fills its message, BuildNewSceneDiff wraps
// it, and protobuf serializes the result. Partial serialization gives bytes even when a required
// field is unset, so that state goes back separately through initialized.
std::string ExpectedBytes(const SceneGraphRootNode& root, const QUuid& scene, bool* initialized)
{
    q4pb::SceneGraphNode message;
    root.ToProto(&message, false);
    q4pb::SceneGraphDiff diff;
    BuildNewSceneDiff(&diff, scene, message);
    *initialized = diff.IsInitialized();
    return diff.SerializePartialAsString();
}

TEST(GuidWire, IsTheMessageSerialized)
{
    for (const QUuid& id : {QUuid(), Id(1), QUuid::createUuid(), GuidHelper::kAllOnesId}) {
        q4pb::Guid message;
        GuidHelper::ToProto(id, &message);
        unsigned char wire[GuidHelper::kWireSize];
        GuidHelper::ToWire(id, wire);
        // The string is built with an explicit length, so zero bytes inside an id are compared
        // too, and kWireSize must equal the serialized length.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(wire), sizeof wire), message.SerializeAsString());
    }
}

// FromWire reads exactly the bytes ToWire writes: whatever it takes from
// changed bytes parses into the message FromProto reads as the same id, and
// a change of any fixed byte is refused.
TEST(GuidWire, ReadBackOnlyFromItsOwnForm)
{
    for (const QUuid& id : {QUuid(), Id(1), GuidHelper::kAllOnesId}) {
        unsigned char wire[GuidHelper::kWireSize];
        GuidHelper::ToWire(id, wire);
        QUuid read;
        ASSERT_TRUE(GuidHelper::FromWire(wire, read));
        EXPECT_EQ(read, id);
        // Each round starts from a fresh copy and flips one bit, so a refusal can only come from
        // the byte at this offset.
        for (int at : {0, 1, 2, 3, 20, 21}) {
            unsigned char changed[GuidHelper::kWireSize];
            std::memcpy(changed, wire, sizeof changed);
            changed[at] ^= 0x01;
            EXPECT_FALSE(GuidHelper::FromWire(changed, read)) << "byte " << at;
        }
    }
    // The fixed seed lets a round number from a failure message be run again with the same bytes.
    std::mt19937 random(20261218);
    int taken = 0;
    for (int round = 0; round < 2000; ++round) {
        unsigned char wire[GuidHelper::kWireSize];
        GuidHelper::ToWire(Id(random()), wire);
        // Zero, one or two bytes change. A change is either a random value or a copy of another
        // byte of the same form, which may leave the byte as it was.
        for (int k = 0, changes = int(random() % 3); k < changes; ++k)
            wire[random() % sizeof wire] = (random() % 2) ? uint8_t(random()) : uint8_t(wire[random() % sizeof wire]);
        QUuid read;
        if (!GuidHelper::FromWire(wire, read))
            continue;
        ++taken;
        q4pb::Guid parsed;
        // Accepted bytes have to pass three checks: protobuf parses them, FromProto gives the same
        // id, and ToWire restores them exactly. The last one shows that no second spelling of an
        // id is taken.
        ASSERT_TRUE(parsed.ParseFromArray(wire, sizeof wire)) << "round " << round;
        EXPECT_EQ(GuidHelper::FromProto(parsed), read) << "round " << round;
        unsigned char again[GuidHelper::kWireSize];
        GuidHelper::ToWire(read, again);
        EXPECT_EQ(std::memcmp(again, wire, sizeof wire), 0) << "round " << round;
    }
    // Without this the loop would also pass if FromWire refused everything. About a third of the
    // 2000 rounds change nothing and must be taken, so 100 is a wide margin.
    EXPECT_GT(taken, 100);
}

TEST(NewSceneDiffWire, SameBytesAsTheRootsMessage)
{
    const struct {
        const char* name;
        std::function<void(SceneGraphRootNode&, MeshNode*, MeshNode*)> fill;
    } cases[] = {
        {"no tags", [](SceneGraphRootNode&, MeshNode*, MeshNode*) {}},
        {"the model tag",
         [](SceneGraphRootNode& r, MeshNode*, MeshNode*) {
             r.SetTag(InternedTag(QStringLiteral("Model"), QStringLiteral("tower.rvt")), r.GetGuid(), true);
         }},
        {"names, values and guids",
         [](SceneGraphRootNode& r, MeshNode* a, MeshNode* b) {
             // Seven names share fifty distinct values: "Name 0" gets v0, v7 and so on to v49,
             // eight in all, and the other names get seven each. Odd values go to a, even ones to
             // b.
             for (int i = 0; i < 50; ++i)
                 r.AddTagToNode(InternedTag(QStringLiteral("Name %1").arg(i % 7), QStringLiteral("v%1").arg(i)),
                                i % 2 ? a->GetGuid() : b->GetGuid());
             // The same name and value on both nodes makes one value that holds two guids.
             r.AddTagToNode(InternedTag(QStringLiteral("Both"), QString()), a->GetGuid());
             r.AddTagToNode(InternedTag(QStringLiteral("Both"), QString()), b->GetGuid());
         }},
        {"texts outside ASCII and long texts",
         [](SceneGraphRootNode& r, MeshNode* a, MeshNode*) {
             // Lengths on the wire count UTF-8 bytes, not QString units: this name has 13 units
             // but 16 bytes.
             r.AddTagToNode(InternedTag(QString::fromUtf8("Stockwerk \xc3\xbc \xe2\x82\xac"),
                                        QString::fromUtf8("\xf0\x9f\x8f\xa2 Erdgeschoss")),
                            a->GetGuid());
             // Both texts are longer than 127 bytes, so their lengths need two varint bytes.
             r.AddTagToNode(InternedTag(QString(300, QLatin1Char('n')), QString(200, QLatin1Char('v'))),
                            a->GetGuid());
         }},
        {"a registered tag without nodes, unknown ids, the name ERROR",
         [](SceneGraphRootNode& r, MeshNode* a, MeshNode* b) {
             // The name ends up with one value that has no node and one that has.
             r.RegisterTag(InternedTag(QStringLiteral("Registered"), QStringLiteral("unused")));
             r.AddTagToNode(InternedTag(QStringLiteral("Registered"), QStringLiteral("used")), a->GetGuid());
             r.AddTagToNode(InternedTag(987654, 1), a->GetGuid());
             r.AddTagToNode(InternedTag(QStringLiteral("ERROR"), QStringLiteral("x")), b->GetGuid());
         }},
        {"one value on 200 guids, 3,000 names on one node",
         [](SceneGraphRootNode& r, MeshNode* a, MeshNode*) {
             // With at least 22 bytes a guid, 200 of them pass 4,400 bytes, a two-byte varint
             // length.
             for (uint32_t g = 0; g < 200; ++g)
                 r.AddTagToNode(InternedTag(QStringLiteral("Shared"), QStringLiteral("one")), Id(1000 + g));
             for (int i = 0; i < 3000; ++i)
                 r.AddTagToNode(InternedTag(QStringLiteral("Parameter %1").arg(i), QStringLiteral("x")),
                                a->GetGuid());
         }},
        {"one value on 120,000 guids",
         [](SceneGraphRootNode& r, MeshNode*, MeshNode*) {
             // 120,000 guids of at least 22 bytes come to more than 2,640,000 bytes, above the
             // 2,097,151 that three varint bytes can hold.
             for (uint32_t g = 0; g < 120000; ++g)
                 r.AddTagToNode(InternedTag(QStringLiteral("Phase"), QStringLiteral("new")), Id(200000 + g));
         }},
    };
    for (const auto& c : cases) {
        for (const bool fullRootData : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fullRootData ? ", every root-data field" : ""));
            // A new root for each run keeps tags and root data of one case out of the next.
            SceneGraphRootNode root;
            root.SetGuid(Id(1));
            root.SetName(QStringLiteral("tower"));
            MeshNode* a = AddNode<MeshNode>(&root, "a");
            MeshNode* b = AddNode<MeshNode>(&root, "b");
            if (fullRootData) {
                root.isPMRoot = true;
                root.pmRootId = Id(1);
                root.pmVersionId = Id(2);
                root.version = Id(2);
                root.appName = QStringLiteral("TESTER");
                root.appVersion = QStringLiteral("2026");
                root.appFilePath = QStringLiteral("C:/models/tower.rvt");
                root.pluginVersion = QStringLiteral("3.10.7");
                root.exportSettings.set_model_stream_name("tower");
                q4pb::LevelMapItem level;
                level.set_level_name("Level 1");
                level.set_level_elevation(3.5);
                root.levelMap.append(level);
            }
            // Filling comes last because the cases need the guids of a and b, and the root must
            // not change between the expected bytes and the wire form.
            c.fill(root, a, b);
            bool initialized = false;
            const std::string expected = ExpectedBytes(root, Id(1), &initialized);
            const NewSceneDiffWire wire(root, Id(1));
            // A wrong size ends the test here, before Write fills a buffer allocated from that
            // size.
            ASSERT_EQ(wire.Size(), expected.size());
            std::string written(wire.Size(), '\0');
            wire.Write(reinterpret_cast<unsigned char*>(&written[0]));
            // Comparing inside EXPECT_TRUE keeps a failure from printing both strings, which run
            // to megabytes in the largest case.
            EXPECT_TRUE(written == expected);
            EXPECT_EQ(wire.IsInitialized(), initialized);
        }
    }
}

}  // namespace
