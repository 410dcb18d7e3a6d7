#pragma once

// Whether two looks are the same look: by content, not by bytes. Lists whose
// order carries no meaning compare as sets, entries that refer to drawing
// attributes by index compare through the attributes, and version numbers
// are ignored.

namespace q4pb {
class DrawingAttributes;
class Guid;
class Look;
class PhotorealLook;
class RealtimeLook;
class RealtimeLook_CategoryTagSet;
}  // namespace q4pb

bool LooksEqual(const q4pb::Look& a, const q4pb::Look& b);
bool RealtimeLooksEqual(const q4pb::RealtimeLook& a, const q4pb::RealtimeLook& b);
bool RealtimeCategoryTagSetsEqual(const q4pb::RealtimeLook_CategoryTagSet& x,
                                  const q4pb::RealtimeLook_CategoryTagSet& y, const q4pb::RealtimeLook& lookX,
                                  const q4pb::RealtimeLook& lookY);
bool PhotorealLooksEqual(const q4pb::PhotorealLook& a, const q4pb::PhotorealLook& b);
bool DrawingAttributesEqual(const q4pb::DrawingAttributes& a, const q4pb::DrawingAttributes& b);
bool LookHasDrawingAttributes(const q4pb::DrawingAttributes& attributes, const q4pb::RealtimeLook& look);
bool GuidMessagesEqual(const q4pb::Guid& a, const q4pb::Guid& b);
