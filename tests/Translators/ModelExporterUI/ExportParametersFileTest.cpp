// The export parameters file through the configuration dialog's two
// buttons: the exact bytes written, export then import, the reader's edge
// cases, and files that cannot be read, parsed or written.

#include "ConfigOptionsTestSupport.h"

#include "DialogAnswerer.h"
#include "ExportParametersFile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <memory>

using namespace ConfigTest;

namespace {

// Exercises the parameters file from both ends: through the configuration dialog's buttons, with
// the file chooser and the warnings answered by stubs, and through direct calls to the writer and
// reader. A dialog test sets boxes in the tree or puts bytes in a file, clicks a button, and
// compares the file's bytes or what CollectParameters gathers from the tree. The stubs must exist
// before the click, since the button's handler asks its questions during it. The path of the last
// export is shared by the dialogs, so tests compare it with a value they set or read themselves.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Opening for writing truncates, so a path can be used again for the next case. The file is closed
// when the function returns, so the reader finds the whole content.
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct ParametersFileTest : ConfigDialogTest {
    void SetUp() override
    {
        ConfigDialogTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so this one has to
        // ask before it opens a panel on a half-built fixture.
        if (!HasFatalFailure())
            openPanel();
    }
    QString file(const QString& name) const { return directory.filePath(name); }
    // Exports the dialog's tree to `path` through the button.
    static void ExportTo(ConfigOptionsDialog& dialog, const QString& path)
    {
        // The stub answers the file question with this path while it is in scope. One request
        // means that the click asked exactly once.
        FileChooserStub chooser({path});
        QTest::mouseClick(dialog.Form().pushButton_ExportParameters, Qt::LeftButton);
        ASSERT_EQ(chooser.requests.size(), 1u);
    }
    // An empty path plays a cancelled choice. Where the import is expected to warn, the caller
    // must have a DialogAnswerer in place, because the warning appears during the click.
    static void ImportFrom(ConfigOptionsDialog& dialog, const QString& path)
    {
        FileChooserStub chooser({path});
        QTest::mouseClick(dialog.Form().pushButton_ImportParameters, Qt::LeftButton);
        ASSERT_EQ(chooser.requests.size(), 1u);
    }
};

}  // namespace

TEST_F(ParametersFileTest, ASmallConfigurationIsWrittenByteForByte)
{
    ExportFileRecord record = recordOf(QStringLiteral("new-wing.rvt"));
    ConfigOptionsDialog dialog(panel, &record, false, true);
    const QString empty = file(QStringLiteral("empty.ine"));
    // This first export also sets the remembered path, which the second export's request is
    // checked against.
    ExportTo(dialog, empty);
    // With nothing configured the file still has its full frame, with an empty parameters element.
    EXPECT_EQ(ReadAll(empty), QByteArray("<corvane>\n <exporter>\n  <parameters/>\n </exporter>\n</corvane>\n"));

    // Column 1 is the export box, 2 the tag box and 3 the alias, as the expected bytes show:
    // Width, checked in column 2 only, is written with a tag element alone.
    Item(dialog, QStringLiteral("Walls"), QStringLiteral("Fire Rating"), 1)->setCheckState(Qt::Checked);
    Item(dialog, QStringLiteral("Walls"), QStringLiteral("Fire Rating"), 2)->setCheckState(Qt::Checked);
    Item(dialog, QStringLiteral("Walls"), QStringLiteral("Fire Rating"), 3)->setText(QStringLiteral("FR"));
    Item(dialog, QStringLiteral("Walls"), QStringLiteral("Width"), 2)->setCheckState(Qt::Checked);
    // An alias is enough for a parameter to be written, even with both boxes clear. Its ampersand,
    // quotes and angle brackets must come out as entities to keep the attribute well-formed.
    Item(dialog, QStringLiteral("Doors"), QStringLiteral("Head Height"), 3)->setText(QStringLiteral("H&H \"<1>\""));
    Item(dialog, QStringLiteral("Rooms"), QStringLiteral("Area"), 1)->setCheckState(Qt::Checked);
    const QString written = file(QStringLiteral("small.ine"));
    // Built here and not through ExportTo, so that the request can be inspected afterwards.
    FileChooserStub chooser({written});
    QTest::mouseClick(dialog.Form().pushButton_ExportParameters, Qt::LeftButton);
    ASSERT_EQ(chooser.requests.size(), 1u);
    const ConfigOptionsDialog::FileRequest& request = chooser.requests.front();
    EXPECT_EQ(request.kind, ConfigOptionsDialog::FileRequest::Save);
    EXPECT_EQ(request.parent, &dialog);
    EXPECT_EQ(request.title, QStringLiteral("Export Parameters"));
    EXPECT_EQ(request.filter, QStringLiteral("(*.ine)"));
    // The next export starts at the last one.
    EXPECT_EQ(request.start, empty);
    EXPECT_EQ(ConfigOptionsDialog::LastExportFile(), written);
    // Categories and parameters come out sorted, although Walls was set first, so equal
    // configurations give equal bytes. A flag that is off has no element, and tag stands before
    // export.
    EXPECT_EQ(ReadAll(written), QByteArray("<corvane>\n"
                                           " <exporter>\n"
                                           "  <parameters>\n"
                                           "   <category name=\"Doors\">\n"
                                           "    <parameter name=\"Head Height\" tagAlias=\"H&amp;H &quot;&lt;1&gt;&quot;\"/>\n"
                                           "   </category>\n"
                                           "   <category name=\"Rooms\">\n"
                                           "    <parameter name=\"Area\">\n"
                                           "     <export>true</export>\n"
                                           "    </parameter>\n"
                                           "   </category>\n"
                                           "   <category name=\"Walls\">\n"
                                           "    <parameter name=\"Fire Rating\" tagAlias=\"FR\">\n"
                                           "     <tag>true</tag>\n"
                                           "     <export>true</export>\n"
                                           "    </parameter>\n"
                                           "    <parameter name=\"Width\">\n"
                                           "     <tag>true</tag>\n"
                                           "    </parameter>\n"
                                           "   </category>\n"
                                           "  </parameters>\n"
                                           " </exporter>\n"
                                           "</corvane>\n"));
    // Neither button touches the record.
    EXPECT_EQ(record.exportSettings.parameter_map_size(), 0);

    // A cancelled choice writes nothing.
    FileChooserStub cancelled({QString()});
    // The stub created last gives the answer, although the earlier one is still in scope. Its null
    // path stands for a cancelled dialog.
    QTest::mouseClick(dialog.Form().pushButton_ExportParameters, Qt::LeftButton);
    EXPECT_EQ(cancelled.requests.size(), 1u);
    EXPECT_EQ(ConfigOptionsDialog::LastExportFile(), written);
}

TEST_F(ParametersFileTest, ExportThenImportRestoresBoxesAndAliasesInAnyElementOrder)
{
    ExportFileRecord tower = recordOf(QStringLiteral("tower.rvt"));
    ConfigOptionsDialog source(panel, &tower, false, true);
    // Adds one change to the tower's stored configuration, so the file must come from the tree and
    // not from the record.
    Item(source, QStringLiteral("Rooms"), QStringLiteral("Area"), 2)->setCheckState(Qt::Checked);
    const QString path = file(QStringLiteral("tower.ine"));
    ExportTo(source, path);
    const QString expected = Describe(source.CollectParameters());
    // E stands for export, T for tag, and the quoted text is the alias. Parameters with none of
    // these are left out.
    EXPECT_EQ(expected, QStringLiteral("Doors/Head Height: 'HH'; Old Category/Old Param: E; Rooms/Area: T; "
                                       "Walls/Fire Rating: E T 'FR'; Walls/Legacy Param: T"));

    // Into another file's dialog: the file's configuration replaces its
    // own, and the categories the host did not register are added.
    ExportFileRecord wing = recordOf(QStringLiteral("new-wing.rvt"));
    ConfigOptionsDialog target(panel, &wing, false, true);
    // The file does not mention Comments, so this check must be gone after the import: replacing,
    // not merging.
    Item(target, QStringLiteral("Walls"), QStringLiteral("Comments"), 1)->setCheckState(Qt::Checked);
    // The box has to be on beforehand for the later check that the import leaves it on.
    ASSERT_TRUE(target.Form().checkBox_ShowUnselected->isChecked());
    FileChooserStub chooser({path});
    QTest::mouseClick(target.Form().pushButton_ImportParameters, Qt::LeftButton);
    ASSERT_EQ(chooser.requests.size(), 1u);
    const ConfigOptionsDialog::FileRequest& request = chooser.requests.front();
    EXPECT_EQ(request.kind, ConfigOptionsDialog::FileRequest::Open);
    EXPECT_EQ(request.parent, &target);
    EXPECT_EQ(request.title, QStringLiteral("Import Parameters"));
    EXPECT_EQ(request.filter, QStringLiteral("(*.ine)"));
    // An export has just set the remembered path, yet the import starts without one: the two
    // buttons do not share it.
    EXPECT_TRUE(request.start.isEmpty());
    EXPECT_EQ(Describe(target.CollectParameters()), expected);
    EXPECT_TRUE(target.Form().checkBox_ShowUnselected->isChecked());
    // Listed shows the unconfigured parameters too. Comments is still there because the host
    // registered it, although its check is gone.
    EXPECT_EQ(Listed(target), QStringLiteral("Doors+(Frame Type, Head Height) Old Category+(Old Param) Rooms+(Area) "
                                             "Walls+(Comments, Fire Rating, Legacy Param, Width)"));
    QPushButton* ok = target.Form().buttonBox->button(QDialogButtonBox::Ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    // OK copies the imported tree into the record, so the import now reaches the export settings.
    EXPECT_EQ(Describe(wing.exportSettings), expected);

    // The same elements in reverse order read the same.
    QByteArray reversed("<corvane><exporter><parameters>"
                        "<category name=\"Walls\"><parameter name=\"Legacy Param\"><tag>true</tag></parameter>"
                        "<parameter name=\"Fire Rating\" tagAlias=\"FR\"><export>true</export><tag>true</tag>"
                        "</parameter></category>"
                        "<category name=\"Rooms\"><parameter name=\"Area\"><tag>true</tag></parameter></category>"
                        "<category name=\"Old Category\"><parameter name=\"Old Param\"><export>true</export>"
                        "</parameter></category>"
                        "<category name=\"Doors\"><parameter name=\"Head Height\" tagAlias=\"HH\"/></category>"
                        "</parameters></exporter></corvane>");
    ASSERT_TRUE(WriteAll(file(QStringLiteral("reversed.ine")), reversed));
    // A fresh record, so nothing from the first import can help the reversed file to pass.
    ExportFileRecord again = recordOf(QStringLiteral("new-wing.rvt"));
    ConfigOptionsDialog third(panel, &again, false, true);
    ImportFrom(third, file(QStringLiteral("reversed.ine")));
    EXPECT_EQ(Describe(third.CollectParameters()), expected);
}

TEST_F(ParametersFileTest, TheReaderTakesWhatTheFileConfiguresAndNothingElse)
{
    struct Case {
        const char* name;
        const char* xml;
        // Written in the form Describe produces; an empty string means that the file configures
        // nothing.
        const char* configured;
    };
    // Repeated elements need care. Width comes first with alias W1 and a tag, then with export
    // alone: the second element resets both flags, so the tag is lost, but having no alias it
    // leaves W1, giving E 'W1'. Comments has an alias both times, so C2 replaces C1. Flag text is
    // compared without trimming or ignoring case, so "TRUE" and " true " both count as off.
    const QList<Case> cases{
        {"nothing configured", "<corvane><exporter><parameters/></exporter></corvane>", ""},
        {"an unregistered category and parameter are added",
         "<corvane><exporter><parameters><category name=\"Site\"><parameter name=\"Elevation\"><export>true</export>"
         "</parameter></category></parameters></exporter></corvane>",
         "Site/Elevation: E"},
        {"only the exact text true sets a flag",
         "<corvane><category name=\"Walls\"><parameter name=\"Width\" tagAlias=\"W\"><export>TRUE</export>"
         "<tag> true </tag></parameter><parameter name=\"Comments\"><tag>true</tag><export>1</export></parameter>"
         "</category></corvane>",
         "Walls/Comments: T; Walls/Width: 'W'"},
        {"a category without a name is ignored with its children",
         "<corvane><category><parameter name=\"Width\"><export>true</export></parameter></category>"
         "<category name=\"\"><parameter name=\"Area\"><export>true</export></parameter></category></corvane>",
         ""},
        {"a later parameter of the same name sets the flags, an earlier alias stays",
         "<corvane><category name=\"Walls\"><parameter name=\"Width\" tagAlias=\"W1\"><tag>true</tag></parameter>"
         "<parameter name=\"Width\"><export>true</export></parameter>"
         "<parameter name=\"Comments\" tagAlias=\"C1\"/><parameter name=\"Comments\" tagAlias=\"C2\"/>"
         "</category></corvane>",
         "Walls/Comments: 'C2'; Walls/Width: E 'W1'"},
        {"a later flag element overrides an earlier one",
         "<corvane><category name=\"Rooms\"><parameter name=\"Area\"><export>true</export><export>false</export>"
         "<tag>no</tag><tag>true</tag></parameter></category></corvane>",
         "Rooms/Area: T"},
        {"categories are read anywhere, under any root and any child name",
         "<other><category name=\"Rooms\"><item name=\"Area\"><tag>true</tag><note>x</note></item></category>"
         "<deep><category name=\"Doors\"><parameter name=\"Frame Type\"><export>true</export></parameter>"
         "</category></deep></other>",
         "Doors/Frame Type: E; Rooms/Area: T"},
        {"names compare exactly",
         "<corvane><category name=\"walls\"><parameter name=\"width\"><export>true</export></parameter>"
         "</category><category name=\"Walls\"><parameter name=\"Width \"><tag>true</tag></parameter></category>"
         "</corvane>",
         "Walls/Width : T; walls/width: E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tower's stored configuration is in the tree first; what the file
        // does not configure ends up unconfigured.
        ExportFileRecord record = recordOf(QStringLiteral("tower.rvt"));
        // A new dialog for each case, so no case sees what the one before it imported.
        ConfigOptionsDialog dialog(panel, &record, false, true);
        const QString path = file(QStringLiteral("case.ine"));
        ASSERT_TRUE(WriteAll(path, c.xml));
        ImportFrom(dialog, path);
        // Names differing in case stay separate entries, and capitals sort first, which puts Walls
        // before walls in the last case.
        EXPECT_EQ(Describe(dialog.CollectParameters()), QString::fromUtf8(c.configured));
        // The host's parameters are all listed again, unconfigured, and the
        // stored ones it does not register are gone.
        EXPECT_NE(FindParameter(dialog, QStringLiteral("Walls"), QStringLiteral("Comments"), 0), nullptr);
        // The tower's stored configuration contains this parameter but the host does not register
        // it, so nothing brings it back after the import.
        EXPECT_EQ(FindParameter(dialog, QStringLiteral("Old Category"), QStringLiteral("Old Param"), 0), nullptr);
        // The tower's stored alias HH must be cleared; the second condition makes room for a case
        // that configures Head Height itself.
        EXPECT_TRUE(Item(dialog, QStringLiteral("Doors"), QStringLiteral("Head Height"), 3)->text().isEmpty() ||
                    QString::fromUtf8(c.configured).contains(QStringLiteral("Head Height")));
        // The import does not switch the box on, just as it does not switch it off in the previous
        // test.
        EXPECT_FALSE(dialog.Form().checkBox_ShowUnselected->isChecked());
    }

    // A child without a name: a parameter with an empty name, listed but
    // not configured; a comment child counts as one too.
    ExportFileRecord record = recordOf(QStringLiteral("new-wing.rvt"));
    ConfigOptionsDialog dialog(panel, &record, false, true);
    const QString path = file(QStringLiteral("unnamed.ine"));
    ASSERT_TRUE(WriteAll(path, "<corvane><category name=\"Walls\"><parameter><export>true</export></parameter>"
                               "</category><category name=\"Site\"><!-- a note --></category></corvane>"));
    ImportFrom(dialog, path);
    // The unnamed parameter's export flag is dropped, so the import leaves no configuration at
    // all.
    EXPECT_TRUE(Describe(dialog.CollectParameters()).isEmpty());
    // Looked up by its empty name, the entry is in the tree even though its flag was not taken
    // over.
    QStandardItem* unnamed = FindParameter(dialog, QStringLiteral("Walls"), QString(), 1);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->checkState(), Qt::Unchecked);
    EXPECT_NE(FindParameter(dialog, QStringLiteral("Site"), QString(), 0), nullptr);
}

TEST_F(ParametersFileTest, UnreadableOrMalformedFilesWarnAndLeaveTheTree)
{
    // A folder with the right extension exists but holds no bytes to read, so it needs a reason of
    // its own.
    QDir(directory.path()).mkdir(QStringLiteral("folder.ine"));
    // The category is never closed, so the error shows up on the fifth line, where the end tag of
    // parameters arrives instead.
    ASSERT_TRUE(WriteAll(file(QStringLiteral("broken.ine")),
                         "<corvane>\n <exporter>\n  <parameters>\n   <category name=\"Walls\">\n"
                         "  </parameters>\n"));
    // The name contains markup characters, so the later search for the path fails if the warning
    // treats it as rich text or escapes it twice.
    ASSERT_TRUE(WriteAll(file(QStringLiteral("<i>odd & co.ine")), "<corvane"));
    struct Case {
        QString path;
        QString reason;  // part of the warning's text
    };
    // The expected reasons stop before the column number, so the test pins the line but not the
    // parser's way of counting columns.
    const QList<Case> cases{
        {file(QStringLiteral("missing.ine")), QStringLiteral("could not be read")},
        {file(QStringLiteral("folder.ine")), QStringLiteral("it is not a regular file")},
        {file(QStringLiteral("broken.ine")), QStringLiteral("is not well-formed XML:\nline 5, column ")},
        {file(QStringLiteral("<i>odd & co.ine")), QStringLiteral("is not well-formed XML:\nline 1, column ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ExportFileRecord record = recordOf(QStringLiteral("tower.rvt"));
        ConfigOptionsDialog dialog(panel, &record, false, true);
        // Both views are kept: Describe covers the configured values, Listed also the unconfigured
        // rows, and a failed import may change neither.
        const QString before = Describe(dialog.CollectParameters());
        const QString listed = Listed(dialog);
        // Must exist before the import, because the warning is modal and the click would not
        // return until it is answered.
        DialogAnswerer answerer;
        ImportFrom(dialog, c.path);
        ASSERT_EQ(answerer.dialogs, 1);
        EXPECT_EQ(answerer.titles.value(0), QStringLiteral("Import Parameters"));
        EXPECT_EQ(answerer.parents.value(0), &dialog);
        // The path is shown in the platform's own separators and between quotes, so the expected
        // text is converted in the same way.
        EXPECT_TRUE(answerer.text.contains(QStringLiteral("\"") + QDir::toNativeSeparators(c.path) +
                                           QStringLiteral("\"")))
            << answerer.text.toStdString();
        EXPECT_TRUE(answerer.text.contains(c.reason)) << answerer.text.toStdString();
        EXPECT_EQ(Describe(dialog.CollectParameters()), before);
        EXPECT_EQ(Listed(dialog), listed);
    }
    // A cancelled choice asks nothing more.
    ExportFileRecord record = recordOf(QStringLiteral("tower.rvt"));
    ConfigOptionsDialog dialog(panel, &record, false, true);
    DialogAnswerer answerer;
    ImportFrom(dialog, QString());
    // Lets anything posted by the click run first, so a warning that appears late would still be
    // counted.
    QApplication::processEvents();
    EXPECT_EQ(answerer.dialogs, 0);
}

TEST_F(ParametersFileTest, AFailedWriteWarnsAndKeepsTheOldFile)
{
    // A name of 250 bytes exists; the writer's temporary file beside it
    // would need a longer name than the file system allows, so the write
    // fails (even for a user the permissions would not stop).
    const QString longName = QString(246, QLatin1Char('p')) + QStringLiteral(".ine");
    const QString path = file(longName);
    ASSERT_TRUE(WriteAll(path, "old content\n"));
    ExportFileRecord record = recordOf(QStringLiteral("tower.rvt"));
    ConfigOptionsDialog dialog(panel, &record, false, true);
    // Other tests may have set the shared path already, so the current value is the one to compare
    // with.
    const QString last = ConfigOptionsDialog::LastExportFile();
    {
        // The inner scope ends this answerer before the next one is created, so the second failure
        // is counted from zero.
        DialogAnswerer answerer;
        ExportTo(dialog, path);
        ASSERT_EQ(answerer.dialogs, 1);
        EXPECT_EQ(answerer.titles.value(0), QStringLiteral("Export Parameters"));
        EXPECT_EQ(answerer.parents.value(0), &dialog);
        EXPECT_TRUE(answerer.text.startsWith(QStringLiteral("The parameters file \"") +
                                             QDir::toNativeSeparators(path) +
                                             QStringLiteral("\" could not be written:\n")))
            << answerer.text.toStdString();
    }
    // The old content survives because the new bytes go to a temporary file first and take the
    // target's place only after a complete write.
    EXPECT_EQ(ReadAll(path), QByteArray("old content\n"));
    EXPECT_EQ(ConfigOptionsDialog::LastExportFile(), last);
    // One match is the original file, so the failed attempt left no temporary file behind.
    EXPECT_EQ(QDir(directory.path()).entryList(QDir::Files).filter(QStringLiteral("pppp")).size(), 1);

    // Into a folder that does not exist.
    DialogAnswerer answerer;
    ExportTo(dialog, file(QStringLiteral("no/such/folder/x.ine")));
    EXPECT_EQ(answerer.dialogs, 1);
    EXPECT_TRUE(answerer.text.contains(QStringLiteral("could not be written"))) << answerer.text.toStdString();
    // The writer does not create missing folders; the warning is the only effect.
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("no/such/folder/x.ine"))));
}

TEST(ParametersFileFormat, WritingSkipsWhatConfiguresNothingAndReadingRefusesBrokenXml)
{
    ParameterWorkingSet sets;
    // A default set and one with both flags off configure nothing. The category Empty disappears
    // altogether, while Walls is written for the sake of On.
    sets[QStringLiteral("Empty")][QStringLiteral("Unset")] = q4pb::ParameterSet();
    sets[QStringLiteral("Walls")][QStringLiteral("Off")] =
        ParameterWorkingSets::MakeSet(QStringLiteral("Off"), false, false, {});
    // The flags are passed as export, then tag: false and true give the single tag element
    // expected below.
    sets[QStringLiteral("Walls")][QStringLiteral("On")] =
        ParameterWorkingSets::MakeSet(QStringLiteral("On"), false, true, {});
    EXPECT_EQ(ExportParametersFile::Write(sets),
              QByteArray("<corvane>\n <exporter>\n  <parameters>\n   <category name=\"Walls\">\n"
                         "    <parameter name=\"On\">\n     <tag>true</tag>\n    </parameter>\n   </category>\n"
                         "  </parameters>\n </exporter>\n</corvane>\n"));

    // Starts as a filled copy, so a reader that cleared or half-filled its target before failing
    // would be noticed.
    ParameterWorkingSet target = sets;
    QString error;
    EXPECT_FALSE(ExportParametersFile::Read("<corvane><category name=\"X\"></corvane>", target, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("line 1, column "))) << error.toStdString();
    EXPECT_EQ(Describe(target), Describe(sets));
    // Empty input is an error, not an empty configuration; taking it as one would wipe the target.
    EXPECT_FALSE(ExportParametersFile::Read(QByteArray(), target, &error));
    EXPECT_EQ(target.size(), sets.size());

    // Entities that would expand beyond reason are refused, not expanded.
    QByteArray laughs("<!DOCTYPE corvane [<!ENTITY l0 \"lol\">");
    // Each level names the one below ten times, so the ninth would expand to 10^9 copies of a
    // three-letter word, about 3 GB, from a file of well under 2 KB.
    for (int level = 1; level <= 9; ++level) {
        laughs += "<!ENTITY l" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += "&l" + QByteArray::number(level - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><corvane><category name=\"&l9;\"><parameter name=\"p\"><tag>true</tag></parameter></category>"
              "</corvane>";
    EXPECT_FALSE(ExportParametersFile::Read(laughs, target, &error));
    EXPECT_EQ(target.size(), sets.size());
}

namespace {

// A parameters file whose "tag" element lies `extra` elements deeper than
// the format's six levels.
QByteArray Nested(int extra)
{
    // The six levels are corvane, exporter, parameters, category, parameter and tag. The extra
    // elements go between parameter and tag, so any value above 0 makes the tag a deeper
    // descendant.
    QByteArray bytes("<corvane><exporter><parameters><category name=\"Walls\"><parameter name=\"Width\">");
    // Each extra level costs seven bytes, three to open and four to close; the 200 leave room for
    // the fixed ending.
    bytes.reserve(bytes.size() + 7 * extra + 200);
    for (int i = 0; i < extra; ++i)
        bytes += "<x>";
    bytes += "<tag>true</tag>";
    for (int i = 0; i < extra; ++i)
        bytes += "</x>";
    return bytes + "</parameter></category></parameters></exporter></corvane>\n";
}

// Reads on a thread with a 1 MiB stack, as small as a host's worker thread's.
bool ReadOnSmallStack(const QByteArray& bytes, ParameterWorkingSet& sets, QString& error)
{
    bool read = false;
    // QThread::create leaves the thread to its caller, hence the unique_ptr. The lambda works on
    // the caller's variables by reference, which holds because this function waits for the thread
    // to finish.
    std::unique_ptr<QThread> thread(
        QThread::create([&] { read = ExportParametersFile::Read(bytes, sets, &error); }));
    // The stack size has to be set before start(); it has no effect on a running thread.
    thread->setStackSize(1024 * 1024);
    thread->start();
    // Waiting also makes the result visible here, so `read` and `error` need no lock.
    thread->wait();
    return read;
}

}  // namespace

TEST(ParametersFileFormat, DeeplyNestedFilesAreRefusedBeforeTheyAreParsed)
{
    // With the six fixed levels, 58 extra elements reach exactly 64 and are accepted, while 59
    // make 65 and are refused. The two large counts are far deeper than recursion on a small stack
    // could be expected to follow.
    const struct {
        int extra;
        bool read;
    } cases[] = {{0, true}, {64 - 6, true}, {64 - 5, false}, {30000, false}, {100000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        ParameterWorkingSet sets;
        // Width is present but unconfigured, as a parameter registered by the host would be, so
        // the read has an entry to fill.
        sets[QStringLiteral("Walls")][QStringLiteral("Width")] = q4pb::ParameterSet();
        const QString before = Describe(sets);
        QString error;
        EXPECT_EQ(ReadOnSmallStack(Nested(c.extra), sets, error), c.read) << error.toStdString();
        if (c.read) {
            // The flag element nested beneath the parameter is not its child.
            EXPECT_EQ(sets.at(QStringLiteral("Walls")).at(QStringLiteral("Width")).param_key(), "Width");
        } else {
            EXPECT_TRUE(error.startsWith(QStringLiteral("line 1, column "))) << error.toStdString();
            EXPECT_TRUE(error.endsWith(QStringLiteral("elements are nested deeper than 64 levels")))
                << error.toStdString();
            // A refusal leaves the caller's sets as they were, as with malformed XML.
            EXPECT_EQ(Describe(sets), before);
        }
    }

    // A file as the dialog writes it reads back on the small stack too.
    ParameterWorkingSet written;
    written[QStringLiteral("Walls")][QStringLiteral("Fire Rating")] =
        ParameterWorkingSets::MakeSet(QStringLiteral("Fire Rating"), true, true, QStringLiteral("FR"));
    ParameterWorkingSet read;
    QString error;
    // The target is empty here, so everything compared below comes from the written bytes.
    ASSERT_TRUE(ReadOnSmallStack(ExportParametersFile::Write(written), read, error)) << error.toStdString();
    EXPECT_EQ(Describe(read), Describe(written));
}
