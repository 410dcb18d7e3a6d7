/*
 * Turns a parameter working set into an XML document and merges such a document back into a
 * working set. Reading takes two passes over the same bytes: a streaming pass checks depth and
 * well-formedness, then a DOM parse supplies the tree that is walked. The working set is touched
 * only after both passes succeed, which is what keeps it unchanged on failure.
 */
#include "ExportParametersFile.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace ExportParametersFile {

namespace {

// Shared by Write and Read: changing it would make the flags of files already written read as
// unset.
const QString kTrue = QStringLiteral("true");

// The DOM parser descends one call per element level, so a deep enough
// document (files travel between users) would overflow the stack. This
// streaming pass keeps its element stack on the heap and refuses documents
// nested beyond kMaxNesting, or that it cannot read, before the DOM sees
// them.
bool WithinNesting(const QByteArray& bytes, QString* error)
{
    QXmlStreamReader reader(bytes);
    // Prefixes stay plain parts of the names, as in Read's DOM parse, so an undeclared prefix is
    // not refused here.
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // The depth rises only for start elements, because the first test short-circuits the
        // second. With a limit of 64, the 64th open element passes and the 65th is refused;
        // siblings do not add up, since each end element lowers the depth again.
        if (token == QXmlStreamReader::StartElement && ++depth > kMaxNesting) {
            if (error)
                *error = QStringLiteral("line %1, column %2: elements are nested deeper than %3 levels")
                             .arg(reader.lineNumber())
                             .arg(reader.columnNumber())
                             .arg(kMaxNesting);
            return false;
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    // The loop also ends on a reader error, so leaving it does not prove a complete document;
    // empty or truncated input is caught here.
    if (reader.hasError()) {
        if (error)
            *error = QStringLiteral("line %1, column %2: %3")
                         .arg(reader.lineNumber())
                         .arg(reader.columnNumber())
                         .arg(reader.errorString());
        return false;
    }
    return true;
}

}  // namespace

QByteArray Write(const ParameterWorkingSet& collected)
{
    QByteArray text;
    QXmlStreamWriter writer(&text);
    writer.setCodec("UTF-8");
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(1);
    writer.writeStartElement(QStringLiteral("corvane"));
    writer.writeStartElement(QStringLiteral("exporter"));
    writer.writeStartElement(QStringLiteral("parameters"));
    for (const auto& [category, sets] : collected) {
        // Delays the category's start element until a configured set turns up; the same flag then
        // decides whether an end element is due, which keeps the two paired.
        bool opened = false;
        for (const auto& [name, set] : sets) {
            const QString alias = QString::fromStdString(set.alias());
            if (!ParameterWorkingSets::IsConfigured(set.export_val(), set.create_tag(), alias))
                continue;
            if (!opened) {
                writer.writeStartElement(QStringLiteral("category"));
                writer.writeAttribute(QStringLiteral("name"), category);
                opened = true;
            }
            writer.writeStartElement(QStringLiteral("parameter"));
            writer.writeAttribute(QStringLiteral("name"), name);
            // The stream writer accepts attributes only directly after the start element, so the
            // alias has to precede the flag elements.
            if (!alias.isEmpty())
                writer.writeAttribute(QStringLiteral("tagAlias"), alias);
            if (set.create_tag())
                writer.writeTextElement(QStringLiteral("tag"), kTrue);
            if (set.export_val())
                writer.writeTextElement(QStringLiteral("export"), kTrue);
            writer.writeEndElement();
        }
        if (opened)
            writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
    // Without a declaration the writer starts with a line break and ends
    // without one; the file starts at its root and ends with a line break.
    if (text.startsWith('\n'))
        text.remove(0, 1);
    text.append('\n');
    return text;
}

bool Read(const QByteArray& bytes, ParameterWorkingSet& workingSet, QString* error)
{
    if (!WithinNesting(bytes, error))
        return false;
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(bytes, false, &message, &line, &column)) {
        if (error)
            *error = QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(message);
        return false;
    }
    // Matches come in document order, so when a category and parameter occur twice the later flags
    // win. If the first gives "Fire Rating" the alias "FR" and an export flag, and the second
    // gives neither, the result is not exported but still has the alias "FR".
    const QDomNodeList categories = document.elementsByTagName(QStringLiteral("category"));
    for (int i = 0; i < categories.count(); ++i) {
        const QDomElement category = categories.item(i).toElement();
        const QString categoryName = category.attribute(QStringLiteral("name"));
        if (categoryName.isEmpty())
            continue;
        ParameterSetsByName& sets = workingSet[categoryName];
        for (QDomNode child = category.firstChild(); !child.isNull(); child = child.nextSibling()) {
            const QDomElement parameter = child.toElement();  // null for other kinds: no attributes
            const QString name = parameter.attribute(QStringLiteral("name"));
            const QString alias = parameter.attribute(QStringLiteral("tagAlias"));
            // Both flags start as false for each parameter, so a missing element clears a flag the
            // working set had on.
            bool exportValue = false;
            bool createTag = false;
            for (QDomNode flag = child.firstChild(); !flag.isNull(); flag = flag.nextSibling()) {
                const QDomElement element = flag.toElement();
                if (element.isNull())
                    continue;
                if (element.tagName() == QLatin1String("export"))
                    exportValue = element.text() == kTrue;
                else if (element.tagName() == QLatin1String("tag"))
                    createTag = element.text() == kTrue;
            }
            auto known = sets.find(name);
            if (known == sets.end()) {
                sets.emplace(name, ParameterWorkingSets::MakeSet(name, exportValue, createTag, alias));
                continue;
            }
            // A known set is updated in place: its key and flags are overwritten, while an empty
            // alias in the document leaves the existing one standing.
            q4pb::ParameterSet& set = known->second;
            set.set_param_key(name.toStdString());
            set.set_export_val(exportValue);
            set.set_create_tag(createTag);
            if (!alias.isEmpty())
                set.set_alias(alias.toStdString());
        }
    }
    return true;
}

}  // namespace ExportParametersFile
