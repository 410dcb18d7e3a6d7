#include "SchemaTestSupport.h"

#include <QDir>
#include <QStringList>

namespace SchemaTest {

const google::protobuf::FileDescriptor* File(const std::string& name)
{
    return google::protobuf::DescriptorPool::generated_pool()->FindFileByName(name);
}

std::vector<std::string> Imports(const std::string& file)
{
    std::vector<std::string> names;
    if (const auto* fd = File(file)) {
        for (int i = 0; i < fd->dependency_count(); ++i)
            names.push_back(fd->dependency(i)->name());
    }
    return names;
}

std::vector<std::string> SchemaFilesOnDisk()
{
    std::vector<std::string> names;
    const QStringList files =
        QDir(QStringLiteral(ME_SCHEMA_DIR)).entryList({QStringLiteral("*.proto")}, QDir::Files, QDir::Name);
    for (const QString& f : files)
        names.push_back(f.toStdString());
    return names;
}

std::vector<std::string> DeclaredFields(const google::protobuf::Descriptor* message)
{
    std::vector<std::string> fields;
    for (int i = 0; i < message->field_count(); ++i)
        fields.push_back(std::to_string(message->field(i)->number()) + ":" + message->field(i)->name());
    return fields;
}

std::string Partial(const google::protobuf::MessageLite& message)
{
    std::string bytes;
    message.SerializePartialToString(&bytes);
    return bytes;
}

}  // namespace SchemaTest
