#pragma once

// A fresh cache with one persistence manager, which registers every kind,
// shared by the tests of one executable, and a look-up of its registrations.

#include "PersistenceManager_SQL.h"
#include "RecordFactory.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

class RecordKindsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (s_manager)
            return;
        s_folder = new QTemporaryDir;
        ASSERT_TRUE(s_folder->isValid());
        s_manager = new PersistenceManager_SQL(s_folder->path(), false, QString(), false, nullptr);
    }
    static void TearDownTestSuite()
    {
        delete s_manager;
        s_manager = nullptr;
        delete s_folder;
        s_folder = nullptr;
    }

    static inline QTemporaryDir* s_folder = nullptr;
    static inline PersistenceManager_SQL* s_manager = nullptr;
};

// The registration whose prototype has that class, or null.
inline const RecordKindRegistration* findByClass(const QList<RecordKindRegistration>& all,
                                                 const char* className)
{
    for (const RecordKindRegistration& kind : all) {
        if (kind.className == QLatin1String(className))
            return &kind;
    }
    return nullptr;
}
