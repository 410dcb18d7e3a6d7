// Interned tags and the process-wide tag dictionary.

#include "InternedTag.h"
#include "TagDictionary.h"
#include "TaggedGuidList.pb.h"

#include <gtest/gtest.h>

#include <QSet>

#include <thread>
#include <vector>

namespace {

TEST(TagDictionaryTest, ConstantsAreTheFirstEntries)
{
    EXPECT_EQ(NullTag.GetName(), QStringLiteral("NULL"));
    EXPECT_EQ(NullTag.GetValue(), QStringLiteral("NULL"));
    EXPECT_EQ(EmptyTag.GetName(), QString());
    EXPECT_EQ(InternedTag(QStringLiteral("NULL"), QStringLiteral("NULL")), NullTag);
    // QString("") is empty but not null, unlike QString(); both have to lead to the one empty
    // entry.
    EXPECT_EQ(InternedTag(QString(""), QString("")), EmptyTag);
    EXPECT_EQ(InternedTag(), EmptyTag);
}

TEST(TagDictionaryTest, InterningIsStableCaseSensitiveAndNumberedApart)
{
    const InternedTag a(QStringLiteral("Level"), QStringLiteral("1"));
    EXPECT_EQ(InternedTag(QStringLiteral("Level"), QStringLiteral("1")), a);
    EXPECT_NE(InternedTag(QStringLiteral("level"), QStringLiteral("1")).GetNameId(), a.GetNameId());

    TagDictionary& dictionary = TagDictionary::Instance();
    // Taken before anything is interned, the counts are the next free ids. A becomes name k and
    // value m + 1, B value m and name k + 1. This needs two strings that nothing else in the
    // process has interned.
    const int k = dictionary.NameCount(), m = dictionary.ValueCount();
    const QString A = QStringLiteral("numbered-apart-A"), B = QStringLiteral("numbered-apart-B");
    const InternedTag ab(A, B);
    EXPECT_EQ(ab.GetNameId(), k);
    EXPECT_EQ(ab.GetValueId(), m);
    const InternedTag ba(B, A);
    EXPECT_EQ(ba.GetNameId(), k + 1);
    EXPECT_EQ(ba.GetValueId(), m + 1);
}

TEST(TagDictionaryTest, OutOfRangeIdsReadAsError)
{
    const InternedTag named(QStringLiteral("Category"), QStringLiteral("Walls"));
    // The id constructor accepts -1 as it is; the bad id shows only when the text is read.
    const InternedTag broken(named.GetNameId(), -1);
    EXPECT_EQ(broken.GetValue(), QStringLiteral("ERROR"));
    EXPECT_EQ(broken.ToString(), QStringLiteral("[Category | ERROR]"));
    EXPECT_EQ(InternedTag(1 << 30, 0).GetName(), QStringLiteral("ERROR"));
    q4pb::StaticTag message;
    broken.ToProto(&message);
    EXPECT_EQ(message.tag_name(), "Category");
    EXPECT_EQ(message.tag_value(), "ERROR");
    // The message carries text, not ids, so reading it back interns ERROR like an ordinary value.
    EXPECT_EQ(InternedTag(message), InternedTag(QStringLiteral("Category"), QStringLiteral("ERROR")));
}

TEST(TagDictionaryTest, HashAndUtf8)
{
    // 1 * 65536 + 2: the name id sits above the low 16 bits, the value id in them.
    EXPECT_EQ(qHash(InternedTag(1, 2)), 65538u);
    q4pb::StaticTag message;
    // The literal is broken before the e because a hex escape takes in every hex digit that
    // follows it.
    message.set_tag_name("Gr\xc3\xb6\xc3\x9f" "e");
    message.set_tag_value("\xe2\x82\xac");
    const InternedTag tag(message);
    EXPECT_EQ(tag.GetName(), QString::fromUtf8("Gr\xc3\xb6\xc3\x9f" "e"));
    EXPECT_EQ(tag.GetValue(), QString(QChar(0x20AC)));
}

TEST(TagDictionaryTest, ConcurrentInterningYieldsOneId)
{
    std::vector<std::thread> threads;
    std::vector<int> ids(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &ids] {
            // Each thread keeps just the id of its last name, concurrent-199, and writes it to its
            // own slot, so the vector needs no lock; the joins come before the reads.
            int id = -1;
            for (int i = 0; i < 200; ++i)
                id = InternedTag(QStringLiteral("concurrent-%1").arg(i), QStringLiteral("v")).GetNameId();
            ids[t] = id;
        });
    for (auto& thread : threads)
        thread.join();
    for (int id : ids)
        EXPECT_EQ(id, ids[0]);
}

}  // namespace
