// The argument conversions of the exported C functions.

#include "ModelExporterCInterface.h"

#include "WindowsGuid.h"

#include <QStringList>

#include <cstddef>
#include <cstring>

namespace ModelExporterCInterface {

QString QStringFromWide(const CorvaneWChar* text)
{
    if (!text)
        return QString();
    size_t length = 0;
    while (text[length])
        ++length;
    // A code point becomes at most two units, and no unit becomes more than
    // one: the result never outgrows the input.
    QString out(int(length), Qt::Uninitialized);
    QChar* write = out.data();
    uint32_t pending = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint32_t unit = text[i];
        uint32_t point;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            pending = ((unit - 0xD800) << 10) + 0x10000;
            continue;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            point = pending + (unit - 0xDC00);
        else
            point = unit;
        pending = 0;
        if (point >= 0x10000) {
            *write++ = QChar(QChar::highSurrogate(point));
            *write++ = QChar(QChar::lowSurrogate(point));
        } else {
            *write++ = QChar(char16_t(point));
        }
    }
    out.truncate(int(write - out.data()));
    return out;
}

QString QStringFromNarrow(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// The public header's GUID and the platform's are one layout.
static_assert(sizeof(CorvaneGuid) == sizeof(GUID) && offsetof(CorvaneGuid, Data2) == offsetof(GUID, Data2) &&
                  offsetof(CorvaneGuid, Data3) == offsetof(GUID, Data3) &&
                  offsetof(CorvaneGuid, Data4) == offsetof(GUID, Data4),
              "CorvaneGuid and GUID must share their layout");

CorvaneGuid FromQUuid(const QUuid& id)
{
    const GUID g = WindowsGuid::FromQUuid(id);
    CorvaneGuid out;
    std::memcpy(&out, &g, sizeof out);
    return out;
}

QHash<QString, QSet<QString>> ParsePropertyCategories(const QString& text)
{
    QHash<QString, QSet<QString>> categories;
    const QStringList parts = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    bool ok = false;
    int count = parts.value(0).toInt(&ok);
    if (!ok)
        count = 0;
    // The counts only bound the loops; every step consumes a line that
    // exists, so a huge count costs nothing beyond the text itself.
    int at = 1;
    for (int c = 0; c < count && at < parts.size(); ++c) {
        QSet<QString>& names = categories[parts[at++]];
        if (at >= parts.size())
            break;
        int names_count = parts[at++].toInt(&ok);
        if (!ok)
            names_count = 0;
        for (int n = 0; n < names_count && at < parts.size(); ++n)
            names.insert(parts[at++]);
    }
    return categories;
}

}  // namespace ModelExporterCInterface
