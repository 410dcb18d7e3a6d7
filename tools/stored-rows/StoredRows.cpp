// Prints every stored row of every SQLite database below a folder, in a
// fixed order, so that the outputs of two runs can be compared with diff:
// the databases by relative path, then per database its schema entries and
// the rows of each table by rowid. Values are printed with their storage
// class; a blob longer than 64 bytes is printed as its length and SHA-256
// unless --full is given.
//
// Usage: stored-rows [--full] FOLDER

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

// A database is told by its content, not its file name: the first 16 bytes must be SQLite's
// header, whose last byte is a NUL, hence the explicit length. A file that cannot be opened or is
// shorter, even an empty one, counts as no database and is passed over without a message.
bool IsDatabase(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(16) == QByteArray("SQLite format 3\0", 16);
}

// Turns one value into a single field of the output; `full` matters only for blobs.
QString Text(const QVariant& value, bool full)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.type()) {
    case QVariant::LongLong:
    case QVariant::Int:
        return QString::number(value.toLongLong());
    case QVariant::Double:
        // 17 significant digits are enough to tell any two different doubles apart, so 0.1 prints
        // as 0.10000000000000001.
        return QString::number(value.toDouble(), 'g', 17);
    case QVariant::ByteArray: {
        const QByteArray bytes = value.toByteArray();
        // The limit is inclusive: 64 bytes print as 128 hex digits, 65 bytes as length and hash.
        if (full || bytes.size() <= 64)
            return QStringLiteral("x'") + QString::fromLatin1(bytes.toHex()) + QLatin1Char('\'');
        return QStringLiteral("blob(%1 bytes, sha256 %2)")
            .arg(bytes.size())
            .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    }
    default: {
        QString text = value.toString();
        // Backslashes go first, or those added for line breaks and tabs would be doubled too. A
        // real line break becomes \n and a stored backslash followed by n becomes \\n, so the two
        // stay distinct, and a value can neither end its row nor start a new field.
        text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    }
}

// Makes a table name usable as an SQL identifier, as names cannot be bound as parameters: a"b
// becomes "a""b". The copy is needed because replace() changes the string in place.
QString Quoted(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// Prints one database; false when it cannot be read.
bool Print(const QString& path, const QString& label, bool full, QTextStream& out)
{
    bool ok = true;
    {
        // The inner block makes the connection and its queries go out of scope before
        // removeDatabase() below, which Qt requires; the name can then be used again for the next
        // file.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("stored-rows"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(db.lastError().text()));
            ok = false;
        } else {
            QSqlQuery schema(db);
            schema.setForwardOnly(true);
            QStringList tables;
            if (!schema.exec(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"))) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(schema.lastError().text()));
                ok = false;
            }
            // After a failed query next() returns false, so no table is collected and the loops
            // below do nothing. Entries without SQL text, such as automatic indexes, print NULL.
            while (schema.next()) {
                out << label << "\tschema\t" << schema.value(0).toString() << '\t' << schema.value(1).toString()
                    << '\t' << Text(schema.value(3), true) << '\n';
                if (schema.value(0).toString() == QLatin1String("table"))
                    tables << schema.value(1).toString();
            }
            for (const QString& table : tables) {
                QSqlQuery rows(db);
                rows.setForwardOnly(true);
                // Tables without a rowid are ordered by all their columns.
                if (!rows.exec(QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid").arg(Quoted(table)))) {
                    // The rowid query fails for a table that has none. A query for no rows still
                    // yields the column count, and the second attempt selects NULL in place of the
                    // rowid, so that the columns keep their positions in the output.
                    QSqlQuery columns(db);
                    int count = 0;
                    if (columns.exec(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(Quoted(table))))
                        count = columns.record().count();
                    QStringList order;
                    for (int i = 1; i <= count; ++i)
                        order << QString::number(i);
                    if (count == 0 ||
                        !rows.exec(QStringLiteral("SELECT NULL, * FROM %1 ORDER BY %2")
                                       .arg(Quoted(table), order.join(QLatin1Char(','))))) {
                        std::fprintf(stderr, "%s: table %s: %s\n", qPrintable(path), qPrintable(table),
                                     qPrintable(rows.lastError().text()));
                        ok = false;
                        // One unreadable table makes the result false, but the remaining tables
                        // are still printed.
                        continue;
                    }
                }
                const int columns = rows.record().count();
                while (rows.next()) {
                    out << label << '\t' << table;
                    for (int i = 0; i < columns; ++i)
                        out << '\t' << Text(rows.value(i), full);
                    out << '\n';
                }
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("stored-rows"));
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    // The option may stand before or after the folder; what is left must be exactly one argument.
    const bool full = arguments.removeAll(QStringLiteral("--full")) > 0;
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: stored-rows [--full] FOLDER\n");
        return 2;
    }
    const QString folder = QDir(arguments.first()).absolutePath();
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (IsDatabase(path))
            files << path;
    }
    // The iterator gives no dependable order, so the paths are sorted to make two runs comparable.
    files.sort();
    QFile output;
    output.open(stdout, QIODevice::WriteOnly);
    QTextStream out(&output);
    out.setCodec("UTF-8");
    bool ok = true;
    for (const QString& path : files)
        ok = Print(path, QDir(folder).relativeFilePath(path), full, out) && ok;
    out.flush();
    return ok ? 0 : 1;
}
