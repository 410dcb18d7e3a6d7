#pragma once

// The in-memory description of one access group, as the group reads fill
// it. A plain value.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "Project.pb.h"
#include "User.h"

class AccessGroupDescriptor {
public:
    // Index into accessKindNames for PROJECT groups.
    enum AccessKind { ReadAccess = 0, WriteAccess = 1, SyncAccess = 2, UnknownAccess = 3 };

    QUuid id;
    QString name;
    QList<QUuid> subgroupIds;
    QList<QUuid> userIds;
    // Not filled by the access module.
    QList<QUuid> otherIds1;
    QList<QUuid> otherIds2;
    QList<QUuid> otherIds3;
    QList<QUuid> otherIds4;
    int type = 0;
    QUuid referentId;
    int accessKindIndex = ReadAccess;
    QStringList accessKindNames{QStringLiteral("Read Access"), QStringLiteral("Write Access"),
                                QStringLiteral("Sync Access"), QStringLiteral("Unknown")};
    // Not filled by the access module.
    QString text;
    QList<AccessGroupDescriptor> childGroups;
    QList<User> users;
    q4pb::Project project;
};
