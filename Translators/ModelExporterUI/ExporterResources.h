#pragma once

// The compiled-in resource bundle of the dialogs: the style sheet
// ":/q-vex-smoke.qss" and the images it and the dialogs use. The bundle
// registers itself when the library is loaded; Register adds it again (Qt
// keeps a single copy) for the session's constructor.

#include <QString>
#include <QStringList>

namespace ExporterResources {

// Registers the bundle; true when Qt holds it afterwards.
bool Register();
// The style sheet: its bytes up to the first zero byte, read as Latin-1
// (the sheet is ASCII); empty when the resource cannot be read.
QString StyleSheet();
// Every file of the bundle that Qt holds, by its resource path (":/..."),
// sorted; Qt's own resources are not part of it.
QStringList Paths();
// Copies every file of the bundle to folder/<path without ":/">, creating
// the sub-folders; the paths written go to `written`. False at the first
// file that cannot be written.
bool Dump(const QString& folder, QStringList* written = nullptr);

}  // namespace ExporterResources
