// Object transforms, the source site transform and the derivation of
// identifiers from texts.

#include "ExportTransaction.h"

#include "ModelExporterUI.h"

#include "ComputeFingerprint64.h"
#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphNode.h"
#include "SceneGraphPersistence.h"
#include "SceneGraphRootNode.h"
#include "WindowsGuid.h"

#include "SceneGraphNode.pb.h"

#include <QCryptographicHash>

namespace {

using Bytes16 = std::array<uint8_t, 16>;

// The GUID whose Windows structure has these bytes as its memory image.
QUuid MemoryOrder(const Bytes16& b)
{
    return GuidHelper::FromRawBytes(b.data());
}

// The GUID read from the bytes in network order (RFC 4122), every byte
// taken as unsigned.
QUuid NetworkOrder(const Bytes16& b)
{
    // Each byte is widened before its shift, so a high byte cannot turn negative. Bytes 12 34 56
    // 78 give 0x12345678 here, whatever the byte order of the machine.
    const uint32_t d1 = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    const uint16_t d2 = uint16_t(b[4] << 8 | b[5]);
    const uint16_t d3 = uint16_t(b[6] << 8 | b[7]);
    return QUuid(d1, d2, d3, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

// Longer input is cut after 16 bytes and shorter input leaves zeros at the end, so the result
// depends on the leading bytes alone.
Bytes16 FirstBytes(const QByteArray& bytes)
{
    Bytes16 out{};
    for (int i = 0; i < 16 && i < bytes.size(); ++i)
        out[size_t(i)] = uint8_t(bytes[i]);
    return out;
}

// SHA-256 of the UTF-8 text, folded to 16 bytes.
Bytes16 FoldedHash(const QString& text)
{
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    Bytes16 out{};
    // Byte i of the digest is XORed with byte i + 16, so all 32 bytes of the digest take part.
    for (int i = 0; i < 16; ++i)
        out[size_t(i)] = uint8_t(digest[i]) ^ uint8_t(digest[i + 16]);
    return out;
}

// The first operand is taken by value and serves as the result, so the caller's array stays
// unchanged.
Bytes16 XorBytes(Bytes16 a, const Bytes16& b)
{
    for (size_t i = 0; i < 16; ++i)
        a[i] ^= b[i];
    return a;
}

void PutBigEndian(uint64_t value, uint8_t* out)
{
    // The shift runs from 56 down to 0, which puts the most significant byte first. The caller
    // must provide room for eight bytes.
    for (int i = 0; i < 8; ++i)
        out[i] = uint8_t(value >> (56 - 8 * i));
}

QString Number(double value)
{
    return QStringLiteral("%1").arg(value, 0, 'g', -1);
}

}  // namespace

// --- object transforms -----------------------------------------------------

void ExportTransaction::SetObjectTransform(const QUuid& id, const Matrix4x4& m)
{
    // An id without a node is ignored silently, here and in the two methods below.
    if (SceneGraphNode* node = FindNode(id))
        node->SetTransform(m);
}

void ExportTransaction::PreConcatObjectTransform(const QUuid& id, const Matrix4x4& m)
{
    // The new matrix is the first operand and the current transform the second. Matrix products do
    // not commute, so swapping them would give PostConcatObjectTransform.
    if (SceneGraphNode* node = FindNode(id))
        node->SetTransform(Then(m, node->GetTransform(true)));
}

void ExportTransaction::PostConcatObjectTransform(const QUuid& id, const Matrix4x4& m)
{
    if (SceneGraphNode* node = FindNode(id))
        node->SetTransform(Then(node->GetTransform(true), m));
}

Matrix4x4 ExportTransaction::GetObjectTransform(const QUuid& id)
{
    SceneGraphNode* node = FindNode(id);
    // A missing node yields a default matrix, so a caller cannot tell it from a node that holds
    // that same matrix.
    return node ? node->GetTransform(true) : Matrix4x4();
}

// --- site transform --------------------------------------------------------

Matrix4x4 ExportTransaction::ModelRotationAndOffset(const q4pb::SceneGraphExportSettings& settings, bool describe)
{
    // Radians per degree: 90 degrees become about 1.5708.
    constexpr double kDegree = 0.017453292519943295;
    Matrix4x4 r;
    if (settings.has_model_rotation()) {
        const q4pb::Vector3& angles = settings.model_rotation();
        Matrix4x4 rx, ry, rz;
        rx.SetRotationX(angles.x() * kDegree);
        ry.SetRotationY(angles.y() * kDegree);
        rz.SetRotationZ(angles.z() * kDegree);
        // The rotations are combined in the order X, Y, Z; another order gives another orientation
        // as soon as two angles are not zero.
        r = Then(Then(rx, ry), rz);
        QStringList texts;
        if (angles.x() != 0.0)
            texts.append(QStringLiteral("X=") + Number(angles.x()));
        if (angles.y() != 0.0)
            texts.append(QStringLiteral("Y=") + Number(angles.y()));
        if (angles.z() != 0.0)
            texts.append(QStringLiteral("Z=") + Number(angles.z()));
        // Zero angles are left out, so (0, 0, 90) reads "Rotation: Z=90 degrees" and three zeros
        // add no line. Callers that only need the matrix pass describe as false.
        if (describe && !texts.isEmpty())
            informationLines.append(QStringLiteral("Rotation: ") + texts.join(QStringLiteral(", ")) +
                                    QStringLiteral(" degrees"));
    }
    if (settings.has_model_offset()) {
        const q4pb::Vector3& offset = settings.model_offset();
        Matrix4x4 t;
        t.Translate(offset.x(), offset.y(), offset.z());
        // The offset is combined after the rotation. GetSourceSiteTransformOfPreviousVersion
        // inverts the product as a whole, so both methods must keep using this one function.
        r = Then(r, t);
        QStringList texts;
        if (offset.x() != 0.0)
            texts.append(QStringLiteral("X=") + Number(offset.x()));
        if (offset.y() != 0.0)
            texts.append(QStringLiteral("Y=") + Number(offset.y()));
        if (offset.z() != 0.0)
            texts.append(QStringLiteral("Z=") + Number(offset.z()));
        if (describe && !texts.isEmpty())
            informationLines.append(QStringLiteral("Translation: ") + texts.join(QStringLiteral(", ")) +
                                    QStringLiteral(" meters"));
    }
    return r;
}

void ExportTransaction::SetSourceSiteTransform(const Matrix4x4& site)
{
    // The record keeps the site transform as given; only the copy for the node is scaled and
    // combined with the export settings.
    fileRecord.siteTransform = site;
    const Matrix4x4 r = ModelRotationAndOffset(fileRecord.exportSettings, true);
    Matrix4x4 s = site;
    // Indices start at 1 and row 4 holds the translation, so only the distances are scaled and the
    // rotation part stays. With a scale of 0.3048 a translation of 10 becomes 3.048.
    s(4, 1) *= scale;
    s(4, 2) *= scale;
    s(4, 3) *= scale;
    if (SceneGraphNode* node = FindNode(modelStreamId))
        node->SetTransform(Then(s, r));
}

Matrix4x4 ExportTransaction::GetSourceSiteTransformOfPreviousVersion()
{
    // Having no previous version is a normal case: it returns the default matrix and records no
    // error, unlike a failed load below.
    if (fileRecord.previousVersionId.isNull() || !persistenceManager)
        return Matrix4x4();
    SceneGraphPersistence* store = persistenceManager->GetSceneGraphPersistence();
    q4pb::SceneGraphNode message;
    // A missing store is turned into a failed result, so it takes the same error path as a load
    // that fails.
    const PersistenceManagerResult loaded =
        store ? store->LoadMeshNode(modelStreamId, fileRecord.previousVersionId, modelStreamId, message, false,
                                    session->GetUser().firmId)
              : PersistenceManagerResult(false, QStringLiteral("no scene-graph persistence"));
    if (!loaded.success) {
        RecordError(QStringLiteral("GetSourceSiteTransformOfPreviousVersion failed, reason: ") + loaded.reason);
        return Matrix4x4();
    }
    SceneGraphRootNode previous;
    previous.FromProto(message, false);
    const Matrix4x4 w = previous.GetTransform(true);
    // The previous version's own settings are used, since they shaped its stored transform; the
    // current ones may differ. Nothing is added to the information lines.
    const Matrix4x4 r = ModelRotationAndOffset(previous.exportSettings, false);
    const double unitFactor =
        ModelExporterUI::GetUnitFactor(QString::fromStdString(previous.exportSettings.model_source_units()));
    // This undoes SetSourceSiteTransform in reverse order: first the rotation and offset, then the
    // unit scale. Dividing first would also scale the model offset, which was added after scaling.
    // With a factor of 0.3048, a remaining translation of 3.048 returns to 10.
    Matrix4x4 result = Then(w, r.Inverted());
    result(4, 1) /= unitFactor;
    result(4, 2) /= unitFactor;
    result(4, 3) /= unitFactor;
    return result;
}

// --- identifiers -----------------------------------------------------------

QUuid ExportTransaction::MakeGuidFromText(const QString& text) const
{
    // The mode selects the scheme, and identifiers match between exports only if the same scheme
    // is used with the same model ids. An unlisted mode yields a null GUID.
    switch (guidGenerationMode) {
    case 0:
        return GuidHelper::Xor(NetworkOrder(FirstBytes(text.toLatin1())), fileRecord.hostModelId);
    case 1:
        if (revitHost) {
            Bytes16 a{};
            uint32_t s = 0;
            size_t k = 0;
            // A running sum of squared character codes, modulo 256, is XORed into 16 slots in
            // turn. "AB" gives 4225 % 256 = 129 in slot 0, then (129 + 4356) % 256 = 133 in slot
            // 1. The seventeenth character returns to slot 0.
            for (const QChar unit : text) {
                const uint32_t u = unit.unicode();
                s = (s + u * u) % 256u;
                a[k] ^= uint8_t(s);
                k = (k + 1) % 16;
            }
            return MemoryOrder(XorBytes(a, modelIdBytes));
        }
        return GuidHelper::Xor(
            GuidHelper::Xor(NetworkOrder(FirstBytes(text.toLatin1())), fileRecord.hostModelId), modelStreamId);
    case 2:
        return MakeFingerprintGuid(text);
    case 3:
        // The null base adds nothing to the XOR, so the result is the text's hash mixed with
        // modelStreamId.
        return MakeNamespacedHashGuid(QUuid(), text, true);
    case 4:
    case 5:
        return MakeHashGuid(text);
    default:
        return QUuid();
    }
}

QUuid ExportTransaction::MakeHashGuid(const QString& text) const
{
    // The folded hash is read in memory order here but in network order in MakeNamespacedHashGuid,
    // so the two are not interchangeable for the same text.
    return MemoryOrder(XorBytes(FoldedHash(text), modelIdBytes));
}

QUuid ExportTransaction::MakeNamespacedHashGuid(const QUuid& base, const QString& text, bool mixModelId) const
{
    // Empty text is not hashed: the base passes through, still mixed with modelStreamId when
    // asked.
    QUuid g = base;
    if (!text.isEmpty())
        g = GuidHelper::Xor(base, NetworkOrder(FoldedHash(text)));
    return mixModelId ? GuidHelper::Xor(g, modelStreamId) : g;
}

QUuid ExportTransaction::MakeFingerprintGuid(const QString& text) const
{
    if (guidGenerationMode == 1)
        return GuidHelper::FromText(text);
    // This does not loop: for these modes MakeGuidFromText uses MakeHashGuid or returns a null
    // GUID, and only mode 2 leads back here.
    if (guidGenerationMode >= 4)
        return MakeGuidFromText(text);
    // The split position counts UTF-16 units but is applied to UTF-8 bytes. "abcde" splits into
    // "ab" and "cde". With non-ASCII text the byte array is longer than n, and its bytes from n on
    // go into both parts. Changing this would change the identifiers.
    const int n = text.size();
    const int h = n / 2;
    const QByteArray u = text.toUtf8();
    const QByteArray firstPart = u.left(h) + u.mid(n);
    const QByteArray secondPart = u.mid(h);
    // The passes are chained through their seeds: the first part seeds the second, giving d, and d
    // seeds another pass over the first part, giving e. Both halves of the GUID thus depend on the
    // whole text.
    const uint64_t d = ComputeFingerprint64(secondPart, ComputeFingerprint64(firstPart, 0));
    const uint64_t e = ComputeFingerprint64(firstPart, d);
    Bytes16 b{};
    PutBigEndian(e, b.data());
    PutBigEndian(d, b.data() + 8);
    // Only mode 2 mixes in the model id; in the other modes that get here, equal texts give equal
    // GUIDs in every model.
    if (guidGenerationMode == 2)
        b = XorBytes(b, modelIdBytes);
    return MemoryOrder(b);
}

QUuid ExportTransaction::MakePropertyId(const QUuid& objectId, const QString& category, const QString& name) const
{
    // The hashed part depends on the category and name only.
    const QString text = QStringLiteral("ObjectProperty") + category + name;
    // The hash is computed once per distinct text and kept, as the same property names recur on
    // many objects.
    auto known = propertyIdBases.constFind(text);
    if (known == propertyIdBases.constEnd())
        known = propertyIdBases.insert(text, NetworkOrder(FoldedHash(text)));
    // The XOR with the object's id is done after the lookup, so the cached value stays independent
    // of the object.
    return GuidHelper::Xor(known.value(), objectId);
}
