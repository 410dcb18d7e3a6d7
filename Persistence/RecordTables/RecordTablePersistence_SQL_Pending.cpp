// Operations of the store that are not built yet: each fails with a reason
// that names it, and those that give a value give the neutral one.

#include "RecordTablePersistence_SQL.h"

namespace
{

// Builds the one failure text shared by the operations below: notYet("SetParent") gives
// "SetParent() - not available in this version of the store". The name is passed by hand and read
// as Latin-1 up to its terminating zero, so it must be a plain non-null literal, and renaming a
// method means changing its string too.
PersistenceManagerResult notYet(const char* operation)
{
    // This is a free function, so Failure has to stay a static member that can be reached from
    // outside the class. QLatin1String supplies the left operand that lets + join a char pointer
    // to a QString.
    return RecordTablePersistence_SQL::Failure(QLatin1String(operation) +
                                               QStringLiteral("() - not available in this version of the store"));
}

}  // namespace

// The parameters have no names because the body reads none of them: the result is the same failure
// for any ids, null ones included, and no database is opened.
PersistenceManagerResult RecordTablePersistence_SQL::AuditTableDefinitions(const QUuid&, const QUuid&, const QUuid&)
{
    return notYet("AuditTableDefinitions");
}

// Neither the stored definition nor the definition cache changes here, so GetRecordTable goes on
// returning the definition as it was.
PersistenceManagerResult RecordTablePersistence_SQL::UpdateRecordMetadata(const QUuid&, const QUuid&, const QUuid&,
                                                                          const q4pb::RecordMetadata&)
{
    return notYet("UpdateRecordMetadata");
}

PersistenceManagerResult RecordTablePersistence_SQL::CreateRecordHierarchy(const QUuid&, const QUuid&, const QUuid&,
                                                                           const QUuid&, const QString&, const QString&)
{
    return notYet("CreateRecordHierarchy");
}

// Fails even when there is no such hierarchy, so a caller cannot treat dropping as a harmless
// repeat.
PersistenceManagerResult RecordTablePersistence_SQL::DropRecordHierarchy(const QUuid&, const QUuid&, const QUuid&,
                                                                         const QUuid&)
{
    return notYet("DropRecordHierarchy");
}

PersistenceManagerResult RecordTablePersistence_SQL::SetParent(const QUuid&, const QUuid&, const QUuid&, const QUuid&,
                                                               const QUuid&, const QUuid&, const QString&)
{
    return notYet("SetParent");
}

// The QUuid reference is an output that is left as the caller had it. Test the result before using
// the id, since an old value in it would look like an answer.
PersistenceManagerResult RecordTablePersistence_SQL::GetHierarchyIdForName(const QUuid&, const QUuid&, const QUuid&,
                                                                           const QString&, QUuid&)
{
    return notYet("GetHierarchyIdForName");
}

// The node keeps its earlier contents, so the failure result is what tells this apart from a
// record that has no parent.
PersistenceManagerResult RecordTablePersistence_SQL::GetParent(const QUuid&, const QUuid&, const QUuid&, const QUuid&,
                                                               const QUuid&, HierarchyNode&)
{
    return notYet("GetParent");
}

// The set is neither filled nor cleared. An empty set after this call does not mean that the
// record has no children.
PersistenceManagerResult RecordTablePersistence_SQL::GetChildren(const QUuid&, const QUuid&, const QUuid&, const QUuid&,
                                                                 const QUuid&, const QString&, QSet<q4pb::Record>&)
{
    return notYet("GetChildren");
}

PersistenceManagerResult RecordTablePersistence_SQL::GetDescendants(const QUuid&, const QUuid&, const QUuid&,
                                                                    const QUuid&, const QUuid&, const QString&,
                                                                    QSet<q4pb::Record>&)
{
    return notYet("GetDescendants");
}

// The output is a list here, where GetChildren and GetDescendants take a set; it too keeps
// whatever it held before the call.
PersistenceManagerResult RecordTablePersistence_SQL::GetAncestors(const QUuid&, const QUuid&, const QUuid&,
                                                                  const QUuid&, const QUuid&, const QString&,
                                                                  QList<q4pb::Record>&)
{
    return notYet("GetAncestors");
}

PersistenceManagerResult RecordTablePersistence_SQL::CreateRecordGraph(const QUuid&, const QUuid&, const QUuid&,
                                                                       const QUuid&, const QString&, const QString&)
{
    return notYet("CreateRecordGraph");
}

PersistenceManagerResult RecordTablePersistence_SQL::DropRecordGraph(const QUuid&, const QUuid&, const QUuid&,
                                                                     const QUuid&)
{
    return notYet("DropRecordGraph");
}

PersistenceManagerResult RecordTablePersistence_SQL::CreateGraphLink(const QUuid&, const QUuid&, const QUuid&,
                                                                     const QUuid&, const QString&, const QUuid&,
                                                                     const QString&, const QUuid&)
{
    return notYet("CreateGraphLink");
}

PersistenceManagerResult RecordTablePersistence_SQL::DeleteGraphLink(const QUuid&, const QUuid&, const QUuid&,
                                                                     const QUuid&, const QString&, const QUuid&,
                                                                     const QString&, const QUuid&)
{
    return notYet("DeleteGraphLink");
}

// An empty list fails as well, so callers with nothing to link should not make the call if they
// treat a failure as an error.
PersistenceManagerResult RecordTablePersistence_SQL::CreateGraphLinks(const QUuid&, const QUuid&, const QUuid&,
                                                                      const QUuid&, QList<q4pb::GraphLink>)
{
    return notYet("CreateGraphLinks");
}

PersistenceManagerResult RecordTablePersistence_SQL::DeleteGraphLinks(const QUuid&, const QUuid&, const QUuid&,
                                                                      const QUuid&, QList<q4pb::GraphLink>)
{
    return notYet("DeleteGraphLinks");
}

// The directory, both id lists and the count are left untouched. The field given by pointer is not
// dereferenced, so null is accepted here like any other value.
PersistenceManagerResult RecordTablePersistence_SQL::LoadDirectory(const QUuid&, const QUuid&, const QUuid&,
                                                                   const QUuid&, const q4pb::FieldMetadata&,
                                                                   const q4pb::FieldMetadata&,
                                                                   const q4pb::FieldMetadata*, Directory&,
                                                                   QList<QUuid>&, QList<QUuid>&, int&)
{
    return notYet("LoadDirectory");
}

// No table is made, so a caller must stop on the failure rather than go on to fill the nested
// table.
PersistenceManagerResult RecordTablePersistence_SQL::CreateNestedRecordTable(const QUuid&, const QUuid&,
                                                                             const Directory&, const QUuid&)
{
    return notYet("CreateNestedRecordTable");
}
