// The query translation in a process whose objects start in an order of
// their own (see CMakeLists.txt): its words are there at first use.

#include "QueryTestSupport.h"
#include "RecordTableQuerySqlBuilder.h"

using namespace QueryTestSupport;
using Field = q4pb::FieldMetadata;

namespace {

TEST(QueryStartOrder, DirectionsAndConnectivesAreKnown)
{
    const QUuid table("{aaaaaaaa-0000-0000-0000-0000000000a1}");
    StubStore store;
    store.Register(table, "TBL", Definition(table, "Things", {{"name", Field::STRING}, {"size", Field::INT}}));
    RecordTableQuery query;
    query.sources.insert("r", table);
    query.primaryAlias = "r";
    query.where = Combine("or", Compare("r", "size", "=", Number(1)), Compare("r", "size", "=", Number(2)));
    AddOrder(query, "r", "name", "desc");
    const RecordTableQuerySql sql = RecordTableQuerySqlBuilder(store).BuildSql(query);
    ASSERT_TRUE(sql.ok()) << sql.reason().toStdString();
    EXPECT_EQ(sql.statement(), "SELECT r.* FROM TBL r WHERE ((r.size = 1) or (r.size = 2)) ORDER BY r.name desc");
}

}  // namespace
