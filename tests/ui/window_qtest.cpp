// The window on the offscreen platform: listing a unit into the four views
// and the uses tree, the tree's levels, the caret word, saving, the options
// dialog, find, go to declaration, bookmarks, the highlighting, failures, the
// window's kept place and panes, the recent files, the status bar's notes,
// edited views and the Help menu.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QStorageInfo>
#include <QTabWidget>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest/QtTest>
#include <sys/stat.h>
#include <fstream>
#include <memory>
#include <numeric>

#include "code/name_table.h"
#include "listing/listing_api.h"
#include "settings/option_boxes.h"
#include "ui/directory_list.h"
#include "ui/help_pages.h"
#include "ui/main_window.h"
#include "ui/navigation.h"
#include "ui/options_dialog.h"
#include "ui/pascal_highlighter.h"
#include "ui/text_lookup.h"
#include "ui/unit_text_view.h"
#include "ui/uses_tree.h"
#include "writer/sample_unit.h"
#include "writer/unit_writer.h"

using namespace morvia;
using namespace morvia::ui;
using morvia::testing::UnitWriter;

namespace {

void WriteBytes(const QString& Path, const std::vector<uint8_t>& Bytes) {
  // trunc replaces an existing file as a whole, which the options test needs when it writes
  // First.dcu a second time with other contents.
  std::ofstream f(QFile::encodeName(Path).toStdString(), std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// A unit without declarations whose uses blocks are given as
// (block tag, unit name) pairs; each block imports one type and one address.
std::vector<uint8_t> UnitWithUses(const std::string& Name, std::vector<std::pair<char, std::string>> Uses,
                                  int Version = 5, uint32_t Stamp = 0x12345678) {
  UnitWriter w(Version);
  w.Header(Stamp).SourceFile(Name + ".pas");
  uint32_t hash = 1;
  for (const auto& [tag, used] : Uses) {
    w.Uses(tag, used, 0);
    if (tag != 'h') {
      w.ImportType("T" + used, hash).ImportAddr(used + "Proc", hash + 1);
      hash += 2;
    }
    w.EndBlock();
  }
  w.Tag(0x90);
  return w.Finish();
}

// Gives the text without a newline at the end, the form in which the views return theirs. The
// length is passed along because a string_view need not end in a 0 byte.
QString Joined(const TTextList& Lines) {
  QStringList l;
  for (std::string_view s : Lines) l << QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  return l.join('\n');
}

// Lists the direct children in order, so a comparison also fails on a wrong order or an extra
// node.
QStringList ChildTexts(const QTreeWidgetItem* Item) {
  QStringList l;
  for (int i = 0; i < Item->childCount(); ++i) l << Item->child(i)->text(0);
  return l;
}

// Null means there is no such child. Several tests rely on that to show that a level has not been
// built.
QTreeWidgetItem* Child(QTreeWidgetItem* Item, const QString& Text) {
  for (int i = 0; i < Item->childCount(); ++i)
    if (Item->child(i)->text(0) == Text) return Item->child(i);
  return nullptr;
}

// Line and Column count from 0. A text cursor works with positions in the whole document, so the
// column is added to the start of the block.
void MoveCaret(UnitTextView* V, int Line, int Column) {
  QTextCursor c(V->document()->findBlockByNumber(Line));
  c.setPosition(c.block().position() + Column);
  V->setTextCursor(c);
}

// Gives the first line that contains Text, or -1. Callers check for -1 before they use the result
// as an index.
int LineOf(const QStringList& Lines, const QString& Text) {
  for (int i = 0; i < Lines.size(); ++i)
    if (Lines[i].contains(Text)) return i;
  return -1;
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private:
  // Replaced by init, so each test and each row starts with an empty folder, and the files of the
  // one before are removed with the old object.
  std::unique_ptr<QTemporaryDir> dir_;
  QString path(const QString& Name) const { return dir_->filePath(Name); }

  // A window started with File on the command line, the listing done.
  std::unique_ptr<TMainForm> open(const QString& File, const TSettings& S) {
    auto w = std::make_unique<TMainForm>(S, File);
    // Listing goes on after the constructor returns, so the event loop has to run until it is
    // done. After 30 seconds the window is dropped and the result is null, which callers check
    // with QVERIFY.
    if (!QTest::qWaitFor([&] { return !w->isListing(); }, 30000)) return nullptr;
    return w;
  }
  std::unique_ptr<TMainForm> open(const QString& File) { return open(File, defaults_); }
  const TSettings defaults_;

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    // A failed check in init keeps the test itself from running.
    QVERIFY(dir_->isValid());
  }

  void commandLineUnitFillsViewsAndTree() {
    WriteBytes(path("Sample.dcu"), morvia::testing::SampleUnitImage());
    // The stamp the sample unit recorded for System.
    WriteBytes(path("System.dcu"), UnitWithUses("System", {}, 5, 0x2DA3A649));
    auto w = open(path("Sample.dcu"));
    QVERIFY(w);
    // The four views hold the facade's four lists.
    ListingResult r = ListUnitFile(QFile::encodeName(path("Sample.dcu")).toStdString(), ListingOptions{});
    QCOMPARE(w->view(vwSource)->toPlainText(), Joined(r.Source));
    QCOMPARE(w->view(vwAddrTable)->toPlainText(), Joined(r.AddrTable));
    QCOMPARE(w->view(vwTypeTable)->toPlainText(), Joined(r.TypeTable));
    QCOMPARE(w->view(vwFixupTable)->toPlainText(), Joined(r.FixupTable));
    // The fifth view: the Pascal form of the same listing.
    ListingOptions pascal;
    pascal.Pascal = true;
    pascal.Text = false;
    ListingResult p = ListUnitFile(QFile::encodeName(path("Sample.dcu")).toStdString(), pascal);
    QCOMPARE(w->view(vwPascal)->toPlainText(), Joined(p.Pascal));
    QCOMPARE(w->pages()->tabText(vwPascal), QString("Pascal"));
    QCOMPARE(w->generationPanel(), QString("generation 5"));
    QVERIFY(w->view(vwPascal)->toPlainText().contains("\ninterface\n"));
    QVERIFY(w->view(vwSource)->toPlainText().startsWith("unit Sample;"));
    QVERIFY(w->view(vwAddrTable)->toPlainText().startsWith("addrs"));
    QVERIFY(w->view(vwTypeTable)->toPlainText().startsWith("types"));
    QVERIFY(!w->view(vwFixupTable)->toPlainText().isEmpty());
    QCOMPARE(w->pages()->currentIndex(), int(vwSource));
    QCOMPARE(w->windowTitle(), path("Sample.dcu"));
    // No error; what the tool would note of its used units stands there.
    QCOMPARE(w->messagePanel(), QString("note: used units not found: SysUtils, Windows (set the search path in Options)"));
    // The file's folder is remembered, and the folder browser goes there.
    QCOMPARE(QString::fromStdString(w->settings().LastSourceDir), QFileInfo(path("Sample.dcu")).absolutePath());
    QCOMPARE(w->currentDirectory(), QFileInfo(path("Sample.dcu")).absolutePath());
    QTRY_COMPARE(w->fileList()->currentIndex().data().toString(), QString("Sample.dcu"));

    UsesTree* t = w->usesTree();
    QCOMPARE(t->topLevelItemCount(), 1);
    QTreeWidgetItem* root = t->topLevelItem(0);
    QCOMPARE(root->text(0), QString("Sample"));
    QVERIFY(root->isExpanded());
    QCOMPARE(ChildTexts(root), QStringList{"Uses"});
    QTreeWidgetItem* uses = root->child(0);
    QCOMPARE(ChildTexts(uses), (QStringList{"Interface", "Implementation"}));
    QCOMPARE(ChildTexts(uses->child(0)), (QStringList{"System", "SysUtils"}));
    QCOMPARE(ChildTexts(uses->child(1)), (QStringList{"Windows", "kernel32.dll"}));
    auto* system = static_cast<UsesTreeNode*>(uses->child(0)->child(0));
    auto* sysutils = static_cast<UsesTreeNode*>(uses->child(0)->child(1));
    QVERIFY(system->NodeUnit);  // found beside the unit
    QCOMPARE(QString::fromStdString(system->NodeUnit->Name), QString("System"));
    QVERIFY(!sysutils->NodeUnit);  // missing
    QCOMPARE(ChildTexts(system), (QStringList{"Integer", "Boolean", "String", "TObject"}));
    QCOMPARE(static_cast<UsesTreeNode*>(uses)->NodeKind, TNodeKind::Uses);
    QCOMPARE(static_cast<UsesTreeNode*>(uses->child(0))->NodeKind, TNodeKind::InterfaceGroup);
    QCOMPARE(static_cast<UsesTreeNode*>(uses->child(1))->NodeKind, TNodeKind::ImplementationGroup);
    QCOMPARE(system->NodeKind, TNodeKind::UsedUnit);
    QVERIFY(!dynamic_cast<UsesTreeNode*>(root) && !dynamic_cast<UsesTreeNode*>(system->child(0)));
    QCOMPARE(system->child(0)->data(0, ImageIndexRole).toInt(), int(imgImportedType));
    QCOMPARE(system->data(0, ImageIndexRole).toInt(), int(imgUnit));
    QCOMPARE(system->data(0, SelectedImageIndexRole).toInt(), int(imgUnit));
    // A DLL block adds no imported names.
    QCOMPARE(uses->child(1)->child(1)->childCount(), 0);
  }

  void treeGroups_data() {
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QStringList>("groups");
    QTest::newRow("no uses") << "none" << QStringList{};
    QTest::newRow("implementation only") << "impl" << QStringList{"Implementation"};
    // The expected groups include "Implementation" although no 'e' block is written: the DLL alone
    // brings it up.
    QTest::newRow("DLL imports under implementation") << "dll" << QStringList{"Interface", "Implementation"};
  }
  void treeGroups() {
    QFETCH(QString, shape);
    QFETCH(QStringList, groups);
    std::vector<std::pair<char, std::string>> uses;
    // For the shape "none" the list stays empty and the unit has no uses blocks.
    if (shape == "impl") uses = {{'e', "A"}, {'e', "B"}};
    if (shape == "dll") uses = {{'d', "A"}, {'h', "user32.dll"}};
    WriteBytes(path("U.dcu"), UnitWithUses("U", uses));
    auto w = open(path("U.dcu"));
    QVERIFY(w);
    QTreeWidgetItem* root = w->usesTree()->topLevelItem(0);
    QVERIFY(root);
    QCOMPARE(root->text(0), QString("U"));
    // Without uses there is not even a "Uses" node, so the test ends here, before it would ask for
    // child 0.
    if (groups.isEmpty()) {
      QCOMPARE(root->childCount(), 0);
      return;
    }
    QCOMPARE(ChildTexts(root->child(0)), groups);
  }

  void usesLevelBuiltOnceAndAhead_data() {
    QTest::addColumn<bool>("impNames");
    QTest::newRow("with imported names") << true;
    QTest::newRow("without imported names") << false;
  }
  void usesLevelBuiltOnceAndAhead() {
    QFETCH(bool, impNames);
    // Top uses Mid, Mid uses Leaf (implementation), Gone (missing) and Old
    // (of another generation).
    WriteBytes(path("Top.dcu"), UnitWithUses("Top", {{'d', "Mid"}}));
    WriteBytes(path("Mid.dcu"), UnitWithUses("Mid", {{'e', "Leaf"}, {'e', "Gone"}, {'e', "Old"}}));
    WriteBytes(path("Leaf.dcu"), UnitWithUses("Leaf", {{'d', "Mid"}}));
    WriteBytes(path("Old.dcu"), UnitWithUses("Old", {{'d', "Mid"}}, 4));
    TSettings s;
    s.Listing.ShowImpNames = impNames;
    auto w = open(path("Top.dcu"), s);
    QVERIFY(w);
    UsesTree* t = w->usesTree();
    QTreeWidgetItem* uses = t->topLevelItem(0)->child(0);
    auto* mid = static_cast<UsesTreeNode*>(uses->child(0)->child(0));
    QVERIFY(mid->NodeUnit);
    const QStringList names = impNames ? QStringList{"TMid", "MidProc"} : QStringList{};
    QCOMPARE(ChildTexts(mid), names);  // the level below is not built yet
    QCOMPARE(mid->child(0) ? mid->child(0)->data(0, ImageIndexRole).toInt() : int(imgImportedType),
             int(imgImportedType));

    for (int round = 0; round < 2; ++round) {
      uses->setExpanded(true);
      QCOMPARE(ChildTexts(mid), names + QStringList{"Uses"});
      QCOMPARE(t->loads(), 3);  // Leaf, Gone and Old, once
      uses->setExpanded(false);
    }
    QTreeWidgetItem* midUses = Child(mid, "Uses");
    QCOMPARE(ChildTexts(midUses), QStringList{"Implementation"});
    auto* leaf = static_cast<UsesTreeNode*>(midUses->child(0)->child(0));
    auto* gone = static_cast<UsesTreeNode*>(midUses->child(0)->child(1));
    auto* old = static_cast<UsesTreeNode*>(midUses->child(0)->child(2));
    QVERIFY(leaf->NodeUnit);
    QVERIFY(!gone->NodeUnit);
    QCOMPARE(old->text(0), QString("Old"));
    QVERIFY(!old->NodeUnit);  // it loads, but not as a unit of Mid's generation
    QVERIFY(FindUsedUnit("Old", 0, 0, QFile::encodeName(path("Mid.dcu")).toStdString(), ListingOptions{}));
    // One level deeper: Leaf's uses (Mid again) are built when Mid's
    // "Uses" opens.
    QVERIFY(!Child(leaf, "Uses"));
    midUses->setExpanded(true);
    QVERIFY(Child(leaf, "Uses"));
    QVERIFY(!Child(gone, "Uses"));
    QVERIFY(!Child(old, "Uses"));
    QCOMPARE(ChildTexts(leaf).contains("TMid"), false);
    QCOMPARE(ChildTexts(leaf).size(), impNames ? 3 : 1);
  }

  // A used unit counts as found in the tree where the listing found it: of
  // the generation and with the stamp the unit recorded (or any stamp with
  // Ignore stamps). One not taken has its own picture and a tooltip saying
  // why, and the status bar names the units not found.
  void usesTreeFindsWhatTheListingFinds_data() {
    QTest::addColumn<bool>("ignoreStamps");
    QTest::newRow("stamps kept") << false;
    QTest::newRow("stamps ignored") << true;
  }
  void usesTreeFindsWhatTheListingFinds() {
    QFETCH(bool, ignoreStamps);
    UnitWriter top(5);
    top.Header().SourceFile("Top.pas");
    top.Uses('d', "Same", 0x5A5A).ImportType("TSame", 1).EndBlock();
    top.Uses('d', "Other", 0x1111).ImportType("TOther", 1).EndBlock();
    top.Uses('d', "Gone", 0x3333).ImportType("TGone", 1).EndBlock();
    top.Uses('d', "Broken", 0x4444).ImportType("TBroken", 1).EndBlock();
    top.Tag(0x90);
    WriteBytes(path("Top.dcu"), top.Finish());
    WriteBytes(path("Same.dcu"), UnitWithUses("Same", {}, 5, 0x5A5A));
    WriteBytes(path("Other.dcu"), UnitWithUses("Other", {}, 5, 0x2222));  // rebuilt since
    WriteBytes(path("Broken.dcu"), std::vector<uint8_t>(64, 0xAB));
    TSettings s;
    s.Listing.Library.IgnoreStamps = ignoreStamps;
    auto w = open(path("Top.dcu"), s);
    QVERIFY(w);
    ListingResult r = ListUnitFile(QFile::encodeName(path("Top.dcu")).toStdString(), s.Listing);
    QVERIFY(r.Unit);
    QVERIFY(r.Unit->Uses[0].Loaded);
    QCOMPARE(r.Unit->Uses[1].Loaded, ignoreStamps);
    QTreeWidgetItem* group = w->usesTree()->topLevelItem(0)->child(0)->child(0);
    QCOMPARE(ChildTexts(group), (QStringList{"Same", "Other", "Gone", "Broken"}));
    const auto node = [&](int K) { return static_cast<UsesTreeNode*>(group->child(K)); };
    QVERIFY(node(0)->NodeUnit);
    QCOMPARE(bool(node(1)->NodeUnit), ignoreStamps);
    QVERIFY(!node(2)->NodeUnit && !node(3)->NodeUnit);
    const QList<TUsedUnitState> states{TUsedUnitState::Found, TUsedUnitState::OtherStamp, TUsedUnitState::NotOnPath,
                                       TUsedUnitState::Unreadable};
    for (int k = 0; k < 4; ++k) {
      QCOMPARE(node(k)->State, states[k]);
      QCOMPARE(node(k)->data(0, ImageIndexRole).toInt(), int(node(k)->NodeUnit ? imgUnit : imgMissingUnit));
    }
    QCOMPARE(node(0)->toolTip(0), QString());
    QVERIFY(node(1)->toolTip(0).contains("$00002222, expected $00001111"));
    QCOMPARE(node(1)->toolTip(0).contains("not taken"), !ignoreStamps);
    QVERIFY(node(2)->toolTip(0).startsWith("Not found"));
    QVERIFY2(node(3)->toolTip(0).contains("Broken.dcu cannot be read: Exception: "), qPrintable(node(3)->toolTip(0)));
    // The status bar: the file that cannot be read, then the units not found.
    const QString panel = w->messagePanel();
    QVERIFY2(panel.startsWith("warning: used unit ") && panel.contains("Broken.dcu") &&
                 panel.contains("its names stay unresolved"),
             qPrintable(panel));
    QVERIFY2(panel.contains(ignoreStamps ? "; note: used units not found: Gone (set the search path in Options)"
                                         : "; note: used units not found: Gone (set the search path in Options); "
                                           "Other with another stamp (see Ignore stamps in Options)"),
             qPrintable(panel));
  }

  void caretWord_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("ident");
    QTest::newRow("inside") << "  Counter:System.Integer;" << 4 << "Counter" << "Counter";
    QTest::newRow("dotted, on the last part") << "  Counter:System.Integer;" << 18 << "System.Integer" << "Integer";
    QTest::newRow("dotted, on the first part") << "  Counter:System.Integer;" << 11 << "System.Integer" << "System";
    QTest::newRow("dotted, on the dot") << "procedure TStrings.Clear;" << 18 << "TStrings.Clear" << "TStrings";
    QTest::newRow("at the end of a word") << "unit Sample;" << 11 << "Sample" << "Sample";
    QTest::newRow("a dot that ends") << "end." << 1 << "end" << "end";
    QTest::newRow("tab separates") << "a\tbcd" << 3 << "bcd" << "bcd";
    QTest::newRow("type and its kind") << "  TStrings=class(TPersistent)" << 4 << "TStrings" << "TStrings";
    QTest::newRow("a range") << "  TSmall=$00..$09;" << 10 << "$00" << "00";
    QTest::newRow("a name and its index") << "procedure FormCreate{67};" << 13 << "FormCreate" << "FormCreate";
    QTest::newRow("a register in brackets") << "MOV   EAX,DWORD PTR [EAX]" << 22 << "EAX" << "EAX";
    QTest::newRow("a label") << "@@0060 : JMP   @HandleFinally {0xC0}" << 3 << "@@0060" << "@@0060";
    QTest::newRow("an import") << "    T:IStream, A:STREAM_SEEK_SET," << 7 << "IStream" << "IStream";
    QTest::newRow("parenthesis") << "(clRed, clGreen)" << 2 << "clRed" << "clRed";
    QTest::newRow("on a blank") << "a  b" << 2 << "" << "";
  }
  void caretWord() {
    QFETCH(QString, line);
    QFETCH(int, pos);
    QFETCH(QString, word);
    QFETCH(QString, ident);
    QCOMPARE(CaretWord(line, pos), word);
    QCOMPARE(IdentifierAt(line, pos), ident);
  }

  void caretWordInTheStatusBar() {
    WriteBytes(path("Sample.dcu"), morvia::testing::SampleUnitImage());
    auto w = open(path("Sample.dcu"));
    QVERIFY(w);
    UnitTextView* v = w->view(vwSource);
    const QStringList lines = v->toPlainText().split('\n');
    int counter = LineOf(lines, "Counter:");
    QVERIFY(counter >= 0);
    MoveCaret(v, counter, static_cast<int>(lines[counter].indexOf("Integer")) + 2);
    QCOMPARE(w->caretWordPanel(), QString("System.Integer"));
    MoveCaret(v, counter, static_cast<int>(lines[counter].indexOf("Counter")) + 2);
    QCOMPARE(w->caretWordPanel(), QString("Counter"));
    MoveCaret(v, 0, 1);
    QCOMPARE(w->caretWordPanel(), QString("unit"));
    // A type and what follows its "=": the name alone.
    const int color = LineOf(lines, "TColor=");
    MoveCaret(v, color, static_cast<int>(lines[color].indexOf("TColor")) + 1);
    QCOMPARE(w->caretWordPanel(), QString("TColor"));
    // Not on a word: nothing.
    MoveCaret(v, color, 0);
    QCOMPARE(w->caretWordPanel(), QString());
  }

  void saveProposalAndRemembered() {
    QString dest = path("out");
    QVERIFY(QDir().mkpath(dest + "/sub"));
    {
      TSettings s;
      TMainForm none(s, QString());
      QCOMPARE(none.saveProposal(), QString(".int"));  // nothing shown yet
    }
    WriteBytes(path("Foo.Bar.dcu"), morvia::testing::SampleUnitImage());
    TSettings s;
    s.LastDestDir = QFile::encodeName(dest).toStdString();
    auto w = open(path("Foo.Bar.dcu"), s);
    QVERIFY(w);
    QString proposed;
    QString target = dest + "/sub/listing.txt";
    w->setSaveNameAsker([&](const QString& P) {
      proposed = P;
      return target;
    });
    // What the user typed into the view is not saved: the listing is.
    w->view(vwSource)->appendPlainText("typed by the user");
    w->Save1Click();
    QCOMPARE(proposed, dest + "/Foo.int");
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    ListingResult r = ListUnitFile(QFile::encodeName(path("Foo.Bar.dcu")).toStdString(), ListingOptions{});
    QCOMPARE(QString::fromUtf8(f.readAll()), Joined(r.Source) + "\n");
    QCOMPARE(QString::fromStdString(w->settings().LastDestDir), dest + "/sub");
    QCOMPARE(QString::fromStdString(w->settings().DefaultDestExt), QString(".txt"));
    QCOMPARE(w->saveProposal(), dest + "/sub/Foo.txt");
    // A failed write changes nothing that is remembered.
    target = path("no/such/folder/x.lst");
    w->Save1Click();
    QVERIFY(w->messagePanel().contains("Cannot write"));
    QCOMPARE(QString::fromStdString(w->settings().DefaultDestExt), QString(".txt"));
    // The unit file shown is not written over, by its name or through a link.
    QFile::link(path("Foo.Bar.dcu"), path("link.dcu"));
    for (const QString& self : {path("Foo.Bar.dcu"), path("link.dcu")}) {
      target = self;
      w->Save1Click();
      QVERIFY(w->messagePanel().contains("it is the unit file shown; it is not written over"));
      QFile unit(path("Foo.Bar.dcu"));
      QVERIFY(unit.open(QIODevice::ReadOnly));
      QVERIFY(unit.readAll() == QByteArray(reinterpret_cast<const char*>(morvia::testing::SampleUnitImage().data()),
                                            static_cast<qsizetype>(morvia::testing::SampleUnitImage().size())));
    }
    QCOMPARE(QString::fromStdString(w->settings().DefaultDestExt), QString(".txt"));
    // Cancelling the dialog writes nothing.
    target.clear();
    w->Save1Click();
    // With the Pascal view shown, Save writes the Pascal form, as .pas; the
    // listing's extension stays remembered.
    w->pages()->setCurrentIndex(vwPascal);
    target = dest + "/Foo.pas";
    w->Save1Click();
    QCOMPARE(proposed, dest + "/sub/Foo.pas");
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    ListingOptions pascal;
    pascal.Pascal = true;
    pascal.Text = false;
    ListingResult p = ListUnitFile(QFile::encodeName(path("Foo.Bar.dcu")).toStdString(), pascal);
    QCOMPARE(QString::fromUtf8(saved.readAll()), Joined(p.Pascal) + "\n");
    QCOMPARE(QString::fromStdString(w->settings().DefaultDestExt), QString(".txt"));
  }

  void optionsDialogAppliesOnOkOnly() {
    WriteBytes(path("First.dcu"), UnitWithUses("First", {{'d', "System"}}));
    WriteBytes(path("System.dcu"), UnitWithUses("System", {{'d', "Inner"}}));
    WriteBytes(path("Inner.dcu"), UnitWithUses("Inner", {}));
    auto w = open(path("First.dcu"));
    QVERIFY(w);
    TfrmOptions* d = w->optionsDialog();
    QCOMPARE(d->windowTitle(), QString("Options"));
    QCOMPARE(d->objectName(), QString("frmOptions"));
    const QStringList captions{"Interface Only", "Show IMP Names",  "Show Type TBL",   "Show Addr TBL",
                               "Show Data Block", "Show FixUp TBL", "Show Aux Values", "Resolve Methods",
                               "Resolve Consts", "Show Dot Types",  "Show VMT",        "Debug Mode"};
    QSet<QString> hints;
    for (int i = 0; i < 12; ++i) {
      QCOMPARE(d->box(i)->text(), captions[i]);
      QCOMPARE(d->box(i)->objectName(), QString::fromUtf8(OptionBoxes[static_cast<size_t>(i)].Name.data()));
      // Every box says what it does; the three that change nothing say so.
      const QString hint = d->box(i)->toolTip();
      QVERIFY2(hint.size() > 20, qPrintable(captions[i]));
      QCOMPARE(hint.contains("does not change"), i == 2 || i == 3 || i == 5);
      hints << hint;
    }
    QCOMPARE(hints.size(), 10);  // the three that change nothing share theirs
    QVERIFY(!d->widthBox()->toolTip().isEmpty());
    auto* group = d->findChild<QGroupBox*>("gbFlags");
    QVERIFY(group && group->title() == "Flags");
    QCOMPARE(group->findChildren<QCheckBox*>().size(), 12);
    QCOMPARE(d->okButton()->objectName(), QString("bbtnOK"));
    QCOMPARE(d->cancelButton()->objectName(), QString("bbtnCancel"));
    const int shown = w->listingsShown();
    const TSettings before = w->settings();

    // Cancel, Escape and the close button: the options stay as they were
    // before the dialog opened, and nothing is listed again.
    for (const char* how : {"Cancel", "Escape", "close button"}) {
      w->miOptionsClick();
      QTRY_VERIFY(d->isVisible());
      QVERIFY(!d->box(0)->isChecked());
      QVERIFY(d->box(1)->isChecked());  // ShowImpNames by default
      QCOMPARE(d->widthBox()->value(), 75);
      d->box(0)->setChecked(true);   // Interface Only
      d->box(1)->setChecked(false);  // Show IMP Names
      d->widthBox()->setValue(0);
      if (std::string_view(how) == "Cancel")
        QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
      else if (std::string_view(how) == "Escape")
        QTest::keyClick(d, Qt::Key_Escape);
      else
        d->close();
      QTRY_VERIFY2(!d->isVisible(), how);
      QVERIFY2(static_cast<const TOptionFlags&>(w->settings().Listing) ==
                   static_cast<const TOptionFlags&>(before.Listing),
               how);
      QCOMPARE(w->settings().Listing.LineWidth, 75);
      QTest::qWait(20);
      QCOMPARE(w->listingsShown(), shown);
    }

    // OK: the unit is listed again, read anew from disk, with the options.
    WriteBytes(path("First.dcu"), UnitWithUses("Second", {{'d', "System"}}));
    w->miOptionsClick();
    QTRY_VERIFY(d->isVisible());
    QVERIFY(!d->box(0)->isChecked());  // the boxes show the options, not what was cancelled
    d->box(0)->setChecked(true);
    d->box(1)->setChecked(false);
    d->widthBox()->setValue(40);
    QTest::mouseClick(d->okButton(), Qt::LeftButton);
    QTRY_COMPARE(w->listingsShown(), shown + 1);
    QVERIFY(w->settings().Listing.InterfaceOnly);
    QVERIFY(!w->settings().Listing.ShowImpNames);
    QCOMPARE(w->settings().Listing.LineWidth, 40);
    const QString text = w->view(vwSource)->toPlainText();
    QVERIFY(text.startsWith("unit Second;"));
    QVERIFY(!text.contains("implementation"));
    QVERIFY(!text.contains("TSystem"));
    QCOMPARE(w->view(vwTypeTable)->toPlainText(), QString());
    QTreeWidgetItem* system = w->usesTree()->topLevelItem(0)->child(0)->child(0)->child(0);
    QCOMPARE(system->childCount(), 0);
    // The tree's levels built from now on have no imported names either.
    w->usesTree()->topLevelItem(0)->child(0)->setExpanded(true);
    QTreeWidgetItem* inner = Child(system, "Uses")->child(0)->child(0);
    QCOMPARE(inner->text(0), QString("Inner"));
    QCOMPARE(inner->childCount(), 0);
  }

  // The Library group sets where used units are looked for: the root stands
  // for $(DELPHI) in the search path; OK lists the unit again against it.
  // The folders of the run (-I) are shown but not settings.
  void optionsDialogEditsTheLibrary() {
    QDir(dir_->path()).mkpath("kit/lib");
    WriteBytes(path("First.dcu"), UnitWithUses("First", {{'d', "Lib"}}));
    WriteBytes(path("kit/lib/Lib.dcu"), UnitWithUses("Lib", {}));
    TSettings s;
    s.Listing.Library.ExtraDirs = {"/run/only"};
    auto w = open(path("First.dcu"), s);
    QVERIFY(w);
    const auto lib = [&] { return static_cast<UsesTreeNode*>(w->usesTree()->topLevelItem(0)->child(0)->child(0)->child(0)); };
    QCOMPARE(lib()->State, TUsedUnitState::NotOnPath);
    QVERIFY(w->messagePanel().contains("used units not found: Lib (set the search path in Options)"));
    TfrmOptions* d = w->optionsDialog();
    const int shown = w->listingsShown();
    w->miOptionsClick();
    QTRY_VERIFY(d->isVisible());
    QCOMPARE(d->searchPathEdit()->text(), QString());
    QVERIFY(!d->ignoreStampsBox()->isChecked());
    QVERIFY(d->extraDirsLabel()->text().contains("/run/only"));
    for (QWidget* edit : {static_cast<QWidget*>(d->rootEdit()), static_cast<QWidget*>(d->searchPathEdit()),
                          static_cast<QWidget*>(d->ignoreStampsBox())})
      QVERIFY(!edit->toolTip().isEmpty());
    d->rootEdit()->setText(path("kit"));
    d->searchPathEdit()->setText("/nowhere;$(DELPHI)/lib");
    d->ignoreStampsBox()->setChecked(true);
    QTest::mouseClick(d->okButton(), Qt::LeftButton);
    QTRY_COMPARE(w->listingsShown(), shown + 1);
    const TLibrarySettings& l = w->settings().Listing.Library;
    QCOMPARE(QString::fromStdString(l.DelphiRoot), path("kit"));
    QCOMPARE(l.SearchPath, std::string("/nowhere;$(DELPHI)/lib"));
    QVERIFY(l.IgnoreStamps);
    QCOMPARE(l.ExtraDirs, std::vector<std::string>{"/run/only"});
    QCOMPARE(lib()->State, TUsedUnitState::Found);
    QVERIFY(lib()->NodeUnit);
    QCOMPARE(w->messagePanel(), QString());
    // Written to the settings file's [Library] section, and read back.
    const TSettings back = SettingsFromText(SettingsText(w->settings()));
    QCOMPARE(back.Listing.Library.SearchPath, l.SearchPath);
    QCOMPARE(back.Listing.Library.DelphiRoot, l.DelphiRoot);
    QVERIFY(back.Listing.Library.IgnoreStamps);
  }

  void findInTheCurrentView() {
    WriteBytes(path("Sample.dcu"), morvia::testing::SampleUnitImage());
    auto w = open(path("Sample.dcu"));
    QVERIFY(w);
    w->show();
    // Keys reach their targets through the focus, so the window has to be active before any are
    // sent.
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    UnitTextView* v = w->view(vwSource);
    const QStringList lines = v->toPlainText().split('\n');
    v->setFocus();
    QTest::keyClick(v, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(w->findEdit()->isVisible());
    QTest::keyClicks(w->findEdit(), "tcolor");
    QTest::keyClick(w->findEdit(), Qt::Key_Return);  // case does not matter by default
    QCOMPARE(v->textCursor().selectedText(), QString("TColor"));
    const int first = v->textCursor().blockNumber();
    // The caret was at the top, so the first match is the first line that holds the name.
    QCOMPARE(first, LineOf(lines, "TColor="));
    QTest::keyClick(w.get(), Qt::Key_F3);
    const int second = v->textCursor().blockNumber();
    // The search matches parts of words, so TColor is also found within TColors.
    QCOMPARE(second, LineOf(lines, "TColors="));
    QTest::keyClick(w.get(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(v->textCursor().blockNumber(), first);
    // Past the last one the search goes on from the top.
    int guard = 0;
    // Each call moves on by one match, until the search has gone round to the first one. The guard
    // ends the loop after 20 steps if that never happens, and the check after it then fails.
    do QVERIFY(w->findNext(false));
    while (v->textCursor().blockNumber() != first && ++guard < 20);
    QCOMPARE(v->textCursor().blockNumber(), first);
    QVERIFY(w->messagePanel().contains("from the start"));
    // With the case taken into account there is none.
    w->findCaseBox()->setChecked(true);
    // The search text is still tcolor in small letters, which the listing does not contain in that
    // form.
    QVERIFY(!w->findNext(false));
    QVERIFY(w->messagePanel().contains("not found"));
    // The other views are searched when they are shown.
    w->pages()->setCurrentIndex(vwTypeTable);
    w->findEdit()->setText("types");
    // The case box is still checked, so "types" has to match exactly. It is the word the table
    // begins with.
    QVERIFY(w->findNext(false));
    QCOMPARE(w->view(vwTypeTable)->textCursor().selectedText(), QString("types"));
  }

  void declarationLines_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("line");
    // Names are compared without regard to case, as in Pascal: tpoint finds TPoint. The last
    // column is an index into the lines of the test, or -1 for no declaration.
    QTest::newRow("type") << "tpoint" << 2;
    QTest::newRow("constant") << "MaxItems" << 1;
    QTest::newRow("variable") << "Counter" << 4;
    QTest::newRow("enumeration member") << "clGreen" << 0;
    QTest::newRow("method heading") << "Clear" << 5;
    QTest::newRow("function") << "Twice" << 6;
    QTest::newRow("property") << "Items" << 7;
    // Integer occurs in three of the lines, but each time as the type of something else.
    QTest::newRow("only used") << "Integer" << -1;
    // "X:=" begins like the declaration of a variable, "X:", and has to be told apart from it.
    QTest::newRow("assigned, not declared") << "X" << -1;
  }
  void declarationLines() {
    QFETCH(QString, name);
    QFETCH(int, line);
    // The fourth line uses Counter, Clear, Twice and Items before they are declared, so taking the
    // first line that contains a name would give 3 for all of them.
    const QStringList lines{"  TColor= (clRed, clGreen, clBlue);",
                            "  MaxItems = {T#1}System.Integer($64);",
                            "  TPoint=record ",
                            "  X:=Counter; Clear; Twice; Items",
                            "  Counter:System.Integer;",
                            "procedure TStrings.Clear;",
                            "function  Twice;",
                            "    property Items: Integer read GetItem;"};
    QCOMPARE(DeclarationLine(lines, name), line);
  }

  void declarationsInTheRoutineFirst_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("line");
    QTest::newRow("label of the first routine") << "@@0004" << 3 << 2;
    QTest::newRow("label of the second routine") << "@@0004" << 8 << 9;
    // The heading already counts as part of its routine.
    QTest::newRow("on the heading") << "@@0004" << 6 << 9;
    // A name the routine does not declare is then looked for in the whole listing.
    QTest::newRow("declared outside the routine") << "Counter" << 8 << 0;
    // Outside a routine, or with -1 for no caret line, the first declaration in the listing is
    // taken.
    QTest::newRow("outside any routine") << "@@0004" << 0 << 2;
    QTest::newRow("no caret line") << "@@0004" << -1 << 2;
  }
  void declarationsInTheRoutineFirst() {
    QFETCH(QString, name);
    QFETCH(int, from);
    QFETCH(int, line);
    const QStringList lines{"  Counter:System.Integer;",  // 0
                            "procedure A;",               // 1
                            "@@0004 : RET   NEAR",        // 2
                            "         JMP   @@0004",      // 3
                            "end;",                       // 4
                            "",                           // 5
                            "procedure B;",               // 6
                            "ASM",                        // 7
                            "         JMP   @@0004",      // 8
                            "@@0004 : NOP",               // 9
                            "end;"};                      // 10
    QCOMPARE(DeclarationLine(lines, name, from), line);
  }

  void goToDeclarationAndBack() {
    WriteBytes(path("Sample.dcu"), morvia::testing::SampleUnitImage());
    auto w = open(path("Sample.dcu"));
    QVERIFY(w);
    UnitTextView* v = w->view(vwSource);
    const QStringList lines = v->toPlainText().split('\n');
    const int use = LineOf(lines, "TColors=set of TColor");
    const int decl = LineOf(lines, "TColor=");
    QVERIFY(use > decl && decl >= 0);
    const int column = static_cast<int>(lines[use].lastIndexOf("TColor")) + 3;
    MoveCaret(v, use, column);
    QTest::keyClick(v, Qt::Key_F12);
    QCOMPARE(v->textCursor().blockNumber(), decl);
    QCOMPARE(w->caretWordPanel(), QString("TColor"));
    QTest::keyClick(v, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(v->textCursor().blockNumber(), use);
    QCOMPARE(v->textCursor().positionInBlock(), column);
    // Ctrl+click does the same.
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    MoveCaret(v, use, 0);
    QTextCursor name(v->document()->findBlockByNumber(use));
    name.setPosition(name.block().position() + column);
    const QPoint at = v->cursorRect(name).center();
    QVERIFY(v->viewport()->rect().contains(at));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    QCOMPARE(v->textCursor().blockNumber(), decl);
    // A name declared nowhere in the listing: the caret stays, a note says so.
    const int integer = LineOf(lines, "Counter:System.Integer");
    MoveCaret(v, integer, static_cast<int>(lines[integer].indexOf("Integer")) + 1);
    QVERIFY(!v->goToDeclaration());
    QCOMPARE(v->textCursor().blockNumber(), integer);
    QVERIFY(w->messagePanel().contains("Integer"));
  }

  void bookmarks() {
    UnitTextView v(true);
    TTextList lines;
    for (int i = 0; i < 50; ++i) lines.push_back("line " + std::to_string(i));
    v.setLines(lines);
    MoveCaret(&v, 5, 2);
    // Ctrl+Shift with a digit sets a bookmark on the caret's line, and Ctrl with the digit jumps
    // to it.
    QTest::keyClick(&v, Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(v.bookmarkLine(3), 5);
    // Shift turns the digit into a sign on most keyboards.
    MoveCaret(&v, 9, 0);
    // On a US keyboard Shift+1 arrives as an exclamation mark, which has to count as the digit 1.
    QTest::keyClick(&v, Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(v.bookmarkLine(1), 9);
    // Moves the caret off both bookmarks, so that the jumps below have to change the line.
    MoveCaret(&v, 30, 0);
    QTest::keyClick(&v, Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(v.textCursor().blockNumber(), 5);
    QTest::keyClick(&v, Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(v.textCursor().blockNumber(), 9);
    // Setting it again on its own line clears it; jumping to none stays.
    MoveCaret(&v, 5, 0);
    QTest::keyClick(&v, Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(v.bookmarkLine(3), -1);
    QVERIFY(!v.jumpToBookmark(3));
    QCOMPARE(v.toPlainText().split('\n').size(), 50);  // no digits typed
    // New lines clear the bookmarks.
    v.setLines(lines);
    QCOMPARE(v.bookmarkLine(1), -1);
  }

  void highlighting() {
    QTextDocument doc;
    PascalHighlighter h(&doc);
    doc.setPlainText(
        "type T=System.String; // note\n"      // 0
        "const S='it''s'; {a\n"                  // 1
        "still comment} N=$7F; {$R+} (* x *)\n"  // 2
        "ASM\n"                                  // 3
        "  MOV EAX,12\n"                         // 4
        "  FNSTSW AX\n"                          // 5
        "end;\n"                                 // 6
        "var mov: Integer;\n");                  // 7
    h.rehighlight();
    auto formatAt = [&](int Line, int Col) {
      QTextBlock b = doc.findBlockByNumber(Line);
      for (const QTextLayout::FormatRange& r : b.layout()->formats())
        if (Col >= r.start && Col < r.start + r.length) return r.format;
      return QTextCharFormat();
    };
    auto is = [&](int Line, int Col, HighlightCategory C) {
      QTextCharFormat want = CategoryFormat(C), got = formatAt(Line, Col);
      return got.foreground() == want.foreground() && got.fontWeight() == want.fontWeight() &&
             got.fontItalic() == want.fontItalic() && got.fontUnderline() == want.fontUnderline();
    };
    QVERIFY(is(0, 1, HighlightCategory::KeywordsOOP));              // type
    QVERIFY(formatAt(0, 16).foreground().style() == Qt::NoBrush);   // String after a dot: a name
    QVERIFY(is(0, 24, HighlightCategory::CommentSingleLine));
    QVERIFY(is(1, 9, HighlightCategory::Strings));                  // inside 'it''s'
    QVERIFY(is(1, 13, HighlightCategory::Strings));
    QVERIFY(is(1, 17, HighlightCategory::CommentBrace));
    QVERIFY(is(2, 3, HighlightCategory::CommentBrace));             // the comment goes on
    QVERIFY(is(2, 18, HighlightCategory::Numbers));                 // $7F
    QVERIFY(is(2, 23, HighlightCategory::Directives));
    QVERIFY(is(2, 30, HighlightCategory::CommentParAst));
    QVERIFY(is(3, 0, HighlightCategory::KeywordsASM));
    QVERIFY(is(4, 2, HighlightCategory::KeywordsASM));              // MOV, bold
    QVERIFY(is(4, 6, HighlightCategory::ASMHighlight));             // EAX
    QVERIFY(is(5, 3, HighlightCategory::KeywordsASM));              // FNSTSW
    QVERIFY(is(6, 0, HighlightCategory::KeywordsASM));              // end closes the block
    QVERIFY(is(7, 0, HighlightCategory::KeywordsOOP));              // var: Pascal again
    QVERIFY(formatAt(7, 5).foreground().style() == Qt::NoBrush);    // mov outside asm
    QCOMPARE(PascalKeywords().size(), 80);
    QCOMPARE(AsmKeywords().size(), 393);
    // The x87 forms the code listing prints without a wait.
    for (const char* name : {"FNSTSW", "FNSTCW", "FNSTENV", "FNCLEX", "FNINIT", "FNSAVE", "FRSTOR"})
      QVERIFY2(AsmKeywords().contains(QLatin1String(name)), name);
    // Every mnemonic of the 0F map beyond the P6 generation.
    for (int code = morvia::ncSYSENTER; code < morvia::kNameCount; ++code) {
      const QString name = QString::fromLatin1(morvia::NameOf(code).data(), morvia::NameOf(code).size());
      QVERIFY2(AsmKeywords().contains(name), qPrintable(name));
    }
  }

  void failuresLeaveTheWindowUsable() {
    // A unit cut short: its header does not hold, so there is nothing to
    // show but the box that says why.
    std::vector<uint8_t> image = morvia::testing::SampleUnitImage();
    image.resize(image.size() * 2 / 3);
    WriteBytes(path("Cut.dcu"), image);
    // A used unit that is garbage.
    WriteBytes(path("System.dcu"), std::vector<uint8_t>(64, 0xAB));
    auto w = open(path("Cut.dcu"));
    QVERIFY(w);
    ListingResult r = ListUnitFile(QFile::encodeName(path("Cut.dcu")).toStdString(), ListingOptions{});
    QVERIFY(r.Error && !r.Unit);
    QVERIFY(w->badFileBox() && w->badFileBox()->isVisible());
    QVERIFY(w->badFileBox()->informativeText().contains(QString::fromStdString(r.Error->Message)));
    QCOMPARE(w->view(vwSource)->toPlainText(), QString());
    QCOMPARE(w->currentFile(), QString());
    w->badFileBox()->accept();

    // Then a missing file, then a good one.
    w->ShowUnitFile(path("Missing.dcu"));
    QTRY_VERIFY(!w->isListing());
    QVERIFY(w->messagePanel().contains("no such unit file"));
    QVERIFY(w->badFileBox()->isVisible());
    w->badFileBox()->accept();
    WriteBytes(path("Good.dcu"), morvia::testing::SampleUnitImage());
    w->ShowUnitFile(path("Good.dcu"));
    w->findOnceShown("TColor=");  // waits for the listing
    QTRY_VERIFY(!w->isListing());
    QCOMPARE(w->view(vwSource)->textCursor().selectedText(), QString("TColor="));
    // Its code names System, whose file is garbage: the listing goes on
    // without it, as the tool's does, and the tree still shows the broken unit.
    ListingResult good = ListUnitFile(QFile::encodeName(path("Good.dcu")).toStdString(), ListingOptions{});
    QVERIFY(!good.Error);
    QCOMPARE(good.Warnings.size(), size_t{1});
    QCOMPARE(w->view(vwSource)->toPlainText(), Joined(good.Source));
    QVERIFY(w->view(vwSource)->toPlainText().contains("\nend.\n"));
    auto* system =
        static_cast<UsesTreeNode*>(w->usesTree()->topLevelItem(0)->child(0)->child(0)->child(0));
    QCOMPARE(system->text(0), QString("System"));
    QVERIFY(!system->NodeUnit);  // broken: no unit, no level below
    QCOMPARE(system->State, TUsedUnitState::Unreadable);
    QVERIFY(system->toolTip(0).contains("System.dcu cannot be read: "));
    // The status bar says so, as the tool's warning does.
    QVERIFY(w->messagePanel().startsWith(QString::fromStdString("warning: " + good.Warnings[0].WarningLine() + "; ")));
    w->usesTree()->topLevelItem(0)->child(0)->setExpanded(true);
    QVERIFY(!Child(system, "Uses"));
  }

  void laterListingWins() {
    WriteBytes(path("A.dcu"), UnitWithUses("A", {}));
    WriteBytes(path("B.dcu"), UnitWithUses("B", {}));
    TSettings s;
    TMainForm w(s, QString());
    w.ShowUnitFile(path("A.dcu"));
    // The second call comes while the first listing is still under way, since the event loop has
    // not run in between.
    w.ShowUnitFile(path("B.dcu"));
    QVERIFY(QApplication::overrideCursor());  // busy while listing
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QTRY_VERIFY(!w.isListing());
    // Override cursors form a stack. Two listings were started, so a cursor set by each but taken
    // back once would still be here.
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(w.view(vwSource)->toPlainText().startsWith("unit B;"));
    QCOMPARE(w.usesTree()->topLevelItem(0)->text(0), QString("B"));
    // One listing was shown, not two: the result for A was dropped and did not flash up before B.
    QCOMPARE(w.listingsShown(), 1);
  }

  // A file that is no unit never costs the unit shown: a box names the file
  // and the reason; the views, the tree, the title and the file stay.
  void badFileKeepsTheUnitShown_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "Missing.dcu" << "no such unit file";
    QTest::newRow("not a unit") << "notes.txt" << "Wrong magic";
    QTest::newRow("empty") << "Empty.dcu" << "Wrong block size";
    QTest::newRow("a folder") << "Folder.dcu" << "directory";
  }
  void badFileKeepsTheUnitShown() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    WriteBytes(path("Good.dcu"), UnitWithUses("Good", {{'d', "System"}}));
    WriteBytes(path("notes.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
    WriteBytes(path("Empty.dcu"), {});
    QVERIFY(QDir().mkpath(path("Folder.dcu")));
    auto w = open(path("Good.dcu"));
    QVERIFY(w);
    const QString text = w->view(vwSource)->toPlainText();
    const QString types = w->view(vwTypeTable)->toPlainText();
    QVERIFY(text.startsWith("unit Good;"));
    const int shown = w->listingsShown();
    w->openChosenFile(path(name));
    QTRY_COMPARE(w->listingsShown(), shown + 1);
    QMessageBox* box = w->badFileBox();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QVERIFY2(box->text().contains(path(name)), qPrintable(box->text()));
    QVERIFY2(box->informativeText().contains(reason), qPrintable(box->informativeText()));
    QVERIFY(w->messagePanel().contains(path(name)));
    QCOMPARE(w->view(vwSource)->toPlainText(), text);
    QCOMPARE(w->view(vwTypeTable)->toPlainText(), types);
    QCOMPARE(w->currentFile(), path("Good.dcu"));
    QCOMPARE(w->windowTitle(), path("Good.dcu"));
    QCOMPARE(w->usesTree()->topLevelItem(0)->text(0), QString("Good"));
    QCOMPARE(w->settings().RecentFiles, std::vector<std::string>{QFile::encodeName(path("Good.dcu")).toStdString()});
    box->accept();
    // Options, OK: the unit shown is listed again as before.
    w->ShowUnitFile(w->currentFile());
    QTRY_COMPARE(w->listingsShown(), shown + 2);
    QCOMPARE(w->view(vwSource)->toPlainText(), text);
  }

  // The place, the maximised state and every splitter come back; no pane
  // can be squeezed to nothing; a place off every screen is brought back.
  void keptPlaceAndPanes() {
    TSettings s;
    s.Window = TWindowState{30, 40, 720, 540, false, {{{260, 460}, {110, 130}, {260, 170}}}};
    TMainForm w(s, QString());
    w.showAsKept();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.isMaximized());
    QCOMPARE(w.geometry().size(), QSize(720, 540));
    QCOMPARE(w.splitter(0)->sizes().value(0), 260);
    QCOMPARE(w.splitter(1)->sizes().value(0), 110);
    QCOMPARE(w.splitter(2)->sizes().value(0), 260);

    // Moved by the user, kept on closing, and back in a new window.
    w.splitter(0)->setSizes({310, 405});
    w.splitter(2)->setSizes({230, 200});
    w.resize(760, 580);
    QTRY_COMPARE(w.geometry().size(), QSize(760, 580));
    w.close();
    const TWindowState& kept = w.settings().Window;
    QCOMPARE(kept.Width, 760);
    QCOMPARE(kept.Height, 580);
    QVERIFY(!kept.Maximized);
    QCOMPARE(kept.Splitters[0].front(), 310);
    QCOMPARE(kept.Splitters[2].front(), 230);
    TMainForm again(SettingsFromText(SettingsText(w.settings())), QString());
    again.showAsKept();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.geometry().size(), QSize(760, 580));
    QCOMPARE(again.splitter(0)->sizes().value(0), 310);
    QCOMPARE(again.splitter(2)->sizes().value(0), 230);
    QCOMPARE(again.splitter(1)->sizes(), w.splitter(1)->sizes());

    // Maximised: kept so, with the place it had before.
    again.showMaximized();
    QTRY_VERIFY(again.isMaximized());
    again.keepWindowState();
    QVERIFY(again.settings().Window.Maximized);
    QCOMPARE(again.settings().Window.Width, 760);

    // No pane goes below its smallest size, however the splitters are set.
    for (int k = 0; k < 3; ++k) {
      QSplitter* sp = again.splitter(k);
      QVERIFY(!sp->childrenCollapsible());
      const QList<int> before = sp->sizes();
      const int total = std::accumulate(before.begin(), before.end(), 0);
      for (QList<int> sizes : {QList<int>{0, total}, QList<int>{total, 0}}) {
        sp->setSizes(sizes);
        for (int i = 0; i < sp->count(); ++i) {
          const QWidget* pane = sp->widget(i);
          const int min = sp->orientation() == Qt::Horizontal ? pane->minimumWidth() : pane->minimumHeight();
          QVERIFY2(min >= 60, qPrintable(pane->objectName()));
          QVERIFY2(sp->sizes().value(i) >= min, qPrintable(QStringLiteral("%1 %2").arg(k).arg(i)));
        }
      }
    }

    // A place off every screen comes back onto the screen.
    TSettings off;
    off.Window = TWindowState{-30000, 30000, 700, 500, false, {}};
    TMainForm lost(off, QString());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(screen.intersects(lost.geometry()));
    QVERIFY(screen.contains(lost.geometry().center()));
  }

  // The first start: maximised, with a left column wide enough for names and
  // the folders, the unit files and the uses tree each many rows high.
  void firstStartLayout() {
    TMainForm w(defaults_, QString());
    w.showAsKept();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.isMaximized());
    const int row = w.directoryList()->fontMetrics().height();
    QVERIFY(w.splitter(0)->sizes().value(0) >= 260);
    QVERIFY2(w.directoryList()->height() >= 5 * row, qPrintable(QString::number(w.directoryList()->height())));
    QVERIFY(w.fileList()->height() >= 5 * row);
    QVERIFY(w.usesTree()->height() >= 5 * row);
    QVERIFY(w.view(vwSource)->width() >= w.width() / 2);
    w.keepWindowState();
    QVERIFY(w.settings().Window.Maximized);
    QVERIFY(w.settings().Window.HasGeometry());
  }

  // File, Open Recent: the last ten units shown, the latest first, each
  // once; a file that is gone leaves the list when it is asked for.
  void recentFiles() {
    for (int k = 0; k < 12; ++k)
      WriteBytes(path(QStringLiteral("U%1.dcu").arg(k)), UnitWithUses(QStringLiteral("U%1").arg(k).toStdString(), {}));
    TMainForm w(defaults_, QString());
    QVERIFY(!w.recentMenu()->isEnabled());
    for (int k = 0; k < 12; ++k) {
      w.openChosenFile(path(QStringLiteral("U%1.dcu").arg(k)));
      QTRY_VERIFY(!w.isListing());
    }
    auto recent = [&w] {
      QStringList names;
      for (const std::string& f : w.settings().RecentFiles) names << QFileInfo(QString::fromStdString(f)).fileName();
      return names;
    };
    QCOMPARE(recent(), (QStringList{"U11.dcu", "U10.dcu", "U9.dcu", "U8.dcu", "U7.dcu", "U6.dcu", "U5.dcu",
                                    "U4.dcu", "U3.dcu", "U2.dcu"}));
    QVERIFY(w.recentMenu()->isEnabled());
    QList<QAction*> entries = w.recentMenu()->actions();
    QCOMPARE(entries.size(), 12);  // ten files, a separator, "Clear the list"
    QVERIFY(entries[0]->text().startsWith("&1 U11.dcu"));
    QVERIFY(entries[9]->text().startsWith("1&0 U2.dcu"));
    QCOMPARE(entries[6]->data().toString(), path("U5.dcu"));

    // Opened from the menu: shown, and to the front.
    entries[6]->trigger();
    QTRY_VERIFY(!w.isListing());
    QCOMPARE(w.currentFile(), path("U5.dcu"));
    QCOMPARE(recent().mid(0, 3), (QStringList{"U5.dcu", "U11.dcu", "U10.dcu"}));
    QCOMPARE(recent().size(), 10);
    // A file that is not a unit is not added; one that is gone goes.
    WriteBytes(path("notes.txt"), {'x'});
    w.openChosenFile(path("notes.txt"));
    QTRY_VERIFY(!w.isListing());
    QVERIFY(!recent().contains("notes.txt"));
    QFile::remove(path("U3.dcu"));
    QAction* gone = nullptr;
    for (QAction* a : w.recentMenu()->actions())
      if (a->data().toString() == path("U3.dcu")) gone = a;
    QVERIFY(gone);
    gone->trigger();
    QTRY_VERIFY(!w.isListing());
    QVERIFY(w.badFileBox()->isVisible());
    QCOMPARE(w.currentFile(), path("U5.dcu"));
    QVERIFY(!recent().contains("U3.dcu"));
    QCOMPARE(recent().size(), 9);

    // Kept in the settings for the next start.
    TMainForm next(SettingsFromText(SettingsText(w.settings())), QString());
    QCOMPARE(next.recentMenu()->actions().size(), 11);
    QCOMPARE(next.recentMenu()->actions()[0]->data().toString(), path("U5.dcu"));
    QAction* clear = next.recentMenu()->findChild<QAction*>("ClearRecent");
    QVERIFY(clear);
    clear->trigger();
    QVERIFY(next.settings().RecentFiles.empty());
    QVERIFY(!next.recentMenu()->isEnabled());
  }

  // A note lasts until the next replaces it or its time is up; a jump that
  // works takes away the note of one that did not; the listing's error
  // stands when there is no note.
  void statusBarNotes() {
    // System's file is garbage: the listing goes on without it, and what
    // the panel shows of the listing stands when there is no note.
    WriteBytes(path("Sample.dcu"), morvia::testing::SampleUnitImage());
    WriteBytes(path("System.dcu"), std::vector<uint8_t>(64, 0xAB));
    auto w = open(path("Sample.dcu"));
    QVERIFY(w);
    const QString error = w->messagePanel();
    ListingResult r = ListUnitFile(QFile::encodeName(path("Sample.dcu")).toStdString(), ListingOptions{});
    QVERIFY(!r.Error);
    QCOMPARE(r.Warnings.size(), size_t{1});
    QVERIFY2(error.startsWith(QString::fromStdString("warning: " + r.Warnings[0].WarningLine())), qPrintable(error));
    UnitTextView* v = w->view(vwSource);
    const QStringList lines = v->toPlainText().split('\n');
    const int system = LineOf(lines, "  System {");
    const int color = LineOf(lines, "TColor=");
    QVERIFY(system >= 0 && color >= 0);
    MoveCaret(v, system, 3);
    QVERIFY(!v->goToDeclaration());
    QVERIFY(w->messagePanel().contains("No declaration of System"));
    MoveCaret(v, color, static_cast<int>(lines[color].indexOf("clGreen")) + 1);
    QVERIFY(v->goToDeclaration());
    QCOMPARE(w->messagePanel(), error);
    // The next note replaces the last; then the time runs out.
    w->setNoteTimeout(100);
    w->setMessage("first");
    w->setMessage("second");
    QCOMPARE(w->messagePanel(), QString("second"));
    QTRY_COMPARE(w->messagePanel(), error);
    // A unit without error: nothing stands there once the note is gone.
    WriteBytes(path("U.dcu"), UnitWithUses("U", {}));
    w->ShowUnitFile(path("U.dcu"));
    QTRY_VERIFY(!w->isListing());
    QCOMPARE(w->messagePanel(), QString());
    w->setMessage("saved");
    QTRY_COMPARE(w->messagePanel(), QString());
  }

  // Find puts the hit near the middle of the view, whichever way it went.
  void findCentresTheHit() {
    UnitTextView v(true);
    TTextList lines;
    for (int i = 0; i < 400; ++i) lines.push_back("line " + std::to_string(i));
    v.setLines(lines);
    v.resize(500, 400);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    auto inTheMiddle = [&v] {
      const int y = v.cursorRect().center().y(), h = v.viewport()->height();
      return y > h / 3 && y < h * 2 / 3;
    };
    for (const char* text : {"line 300", "line 120", "line 250"}) {
      QVERIFY(v.findText(text, false, true));
      QCOMPARE(v.textCursor().selectedText(), QString(text));
      QVERIFY2(inTheMiddle(), text);
    }
    QVERIFY(v.findText("line 40", true, true));  // backwards
    QVERIFY(inTheMiddle());
  }

  // An edited view has its tab marked and a bar that lists the unit again;
  // undoing the edit takes the mark away too.
  void editedViewsAreMarked() {
    WriteBytes(path("Sample.dcu"), morvia::testing::SampleUnitImage());
    auto w = open(path("Sample.dcu"));
    QVERIFY(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    UnitTextView* v = w->view(vwSource);
    const QString listing = v->toPlainText();
    QCOMPARE(w->pages()->tabText(vwSource), QString("Source"));
    QVERIFY(!w->editedBar()->isVisible());
    v->setFocus();
    QTest::keyClicks(v, "typed");
    QVERIFY(w->viewEdited(vwSource));
    QCOMPARE(w->pages()->tabText(vwSource), QString("Source *"));
    QVERIFY(w->editedBar()->isVisible());
    // Another view, not edited: no bar.
    w->pages()->setCurrentIndex(vwTypeTable);
    QVERIFY(!w->editedBar()->isVisible());
    QCOMPARE(w->pages()->tabText(vwTypeTable), QString("Type Table"));
    w->pages()->setCurrentIndex(vwSource);
    QVERIFY(w->editedBar()->isVisible());
    // Undone: the text is the listing again.
    for (int k = 0; k < 5; ++k) v->undo();
    QCOMPARE(v->toPlainText(), listing);
    QVERIFY(!w->viewEdited(vwSource));
    QCOMPARE(w->pages()->tabText(vwSource), QString("Source"));
    QVERIFY(!w->editedBar()->isVisible());
    // Edited again and listed again from the bar.
    v->selectAll();
    QTest::keyClicks(v, "x");
    QCOMPARE(v->toPlainText(), QString("x"));
    QVERIFY(w->editedBar()->isVisible());
    const int shown = w->listingsShown();
    auto* again = w->editedBar()->findChild<QPushButton*>("ListAgain");
    QVERIFY(again);
    QTest::mouseClick(again, Qt::LeftButton);
    QTRY_COMPARE(w->listingsShown(), shown + 1);
    QCOMPARE(v->toPlainText(), listing);
    QCOMPARE(w->pages()->tabText(vwSource), QString("Source"));
    QVERIFY(!w->editedBar()->isVisible());
  }

  // The menus of a desktop program; Help's pages; Quit keeps the window's
  // state.
  void menusAndHelp() {
    WriteBytes(path("Sample.dcu"), morvia::testing::SampleUnitImage());
    auto w = open(path("Sample.dcu"));
    QVERIFY(w);
    QStringList menus;
    for (QAction* a : w->menuBar()->actions()) menus << a->text().remove('&');
    QCOMPARE(menus, (QStringList{"File", "Go", "Options", "Help"}));
    auto* quit = w->findChild<QAction*>("Quit1");
    QVERIFY(quit);
    QCOMPARE(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QCOMPARE(w->findChild<QAction*>("Open1")->shortcut(), QKeySequence(QKeySequence::Open));

    HelpPage* keys = w->showKeysPage();
    QVERIFY(keys->isVisible());
    const QString keysText = keys->browser()->toPlainText();
    for (const char* k : {"Ctrl+O", "Ctrl+S", "Ctrl+Q", "Ctrl+F, F3, Shift+F3", "F12 or Ctrl+click", "Alt+Left, Alt+Right",
                          "Shift+F12", "Ctrl+Shift+O", "Shift+Ctrl+0..9, Ctrl+0..9", "Escape closes the find bar"})
      QVERIFY2(keysText.contains(k), k);
    keys->close();
    HelpPage* guide = w->showListingGuide();
    const QString guideText = guide->browser()->toPlainText();
    QVERIFY2(guideText.startsWith("Reading the listing"), qPrintable(guideText.left(80)));
    QVERIFY(guideText.contains("T:"));
    guide->close();
    w->showAbout();
    auto* about = w->findChild<QMessageBox*>("AboutBox");
    QVERIFY(about);
    QVERIFY(about->text().contains("Morvia " MORVIA_VERSION));
    about->accept();

    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!w->isVisible());
    QVERIFY(w->settings().Window.HasGeometry());
    QCOMPARE(w->settings().Window.Splitters[0].size(), size_t{2});
  }

  void droppedUnitFileIsShown() {
    WriteBytes(path("Dropped.DCU"), UnitWithUses("Dropped", {}));
    WriteBytes(path("Notes.txt"), {1});
    TSettings s;
    TMainForm w(s, QString());
    // Sends the events of a drag directly and returns whether the window accepted it. The drop is
    // not sent after a refusal, just as in a real drag. The events hold a pointer to mime, so it
    // has to outlive both.
    auto drop = [&](const QString& File) {
      QMimeData mime;
      mime.setUrls({QUrl::fromLocalFile(File)});
      QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&w, &enter);
      if (!enter.isAccepted()) return false;
      QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&w, &dropped);
      return true;
    };
    QVERIFY(!drop(path("Notes.txt")));
    // The extension is in capitals and still counts as that of a unit file.
    QVERIFY(drop(path("Dropped.DCU")));
    QTRY_VERIFY(!w.isListing());
    QCOMPARE(w.currentFile(), path("Dropped.DCU"));
    QVERIFY(w.view(vwSource)->toPlainText().startsWith("unit Dropped;"));
    QCOMPARE(QString::fromStdString(w.settings().LastSourceDir), QDir(dir_->path()).absolutePath());
  }

  void fileListShowsUnitFilesOfAnyCase() {
    WriteBytes(path("a.dcu"), UnitWithUses("a", {}));
    WriteBytes(path("B.DCU"), UnitWithUses("B", {}));
    WriteBytes(path("c.pas"), {1, 2, 3});
    TSettings s;
    // A remembered folder is where the directory list starts.
    s.LastSourceDir = QFile::encodeName(dir_->path()).toStdString();
    TMainForm w(s, QString());
    QCOMPARE(w.currentDirectory(), QDir(dir_->path()).absolutePath());
    // Sorted, because the order of the model is not what is tested. The sort goes by character
    // code, which puts the capital B before a.
    auto listed = [&w] {
      QStringList names = w.listedFiles();
      names.sort();
      return names;
    };
    // The file model reads folders in the background, so the names arrive some time later and are
    // polled for.
    QTRY_COMPARE(listed(), (QStringList{"B.DCU", "a.dcu"}));
    // The folder chain and the subfolders; choosing one is remembered.
    QVERIFY(QDir().mkpath(path("sub")));
    // The folder sub has just been created. Setting the directory again makes the list show it.
    w.setDirectory(dir_->path());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    DirectoryList* list = w.directoryList();
    QCOMPARE(list->entries().first()->text(0), QString("/"));
    QCOMPARE(list->currentItem()->text(0), QFileInfo(dir_->path()).fileName());
    // The entries run from the root down the chain of folders to the current one, followed by its
    // subfolders. The single subfolder is therefore the last.
    QTreeWidgetItem* sub = list->entries().last();
    QCOMPARE(sub->text(0), QString("sub"));
    QCOMPARE(sub->parent(), list->currentItem());
    // The click needs a point inside the viewport, so the item is scrolled into view before its
    // rectangle is taken.
    list->scrollToItem(sub);
    const QPoint at = list->visualItemRect(sub).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTRY_COMPARE(w.currentDirectory(), QDir(path("sub")).absolutePath());
    QCOMPARE(QString::fromStdString(w.settings().LastSourceDir), QDir(path("sub")).absolutePath());
    // The new folder holds no unit files, so the names of the old one have to go.
    QTRY_COMPARE(listed(), QStringList{});

    // Back up: the folder visited is no file; a double click on a file shows
    // that unit.
    w.setDirectory(dir_->path());
    QTRY_COMPARE(listed(), (QStringList{"B.DCU", "a.dcu"}));
    // The model may still report changes for the folder just visited. The wait gives them time to
    // arrive, and the list must then be the same as before.
    QTest::qWait(100);
    QCOMPARE(listed(), (QStringList{"B.DCU", "a.dcu"}));
    // A position in listedFiles is also the row below the list's root index, which makes the name
    // usable as a model index.
    const QModelIndex upper = w.fileList()->model()->index(
        static_cast<int>(w.listedFiles().indexOf("B.DCU")), 0, w.fileList()->rootIndex());
    w.fileList()->scrollTo(upper);
    const QPoint file = w.fileList()->visualRect(upper).center();
    QTest::mouseClick(w.fileList()->viewport(), Qt::LeftButton, {}, file);
    QTest::mouseDClick(w.fileList()->viewport(), Qt::LeftButton, {}, file);
    // Both conditions are needed: isListing is also false before the listing has started.
    QTRY_VERIFY(w.listingsShown() == 1 && !w.isListing());
    QCOMPARE(w.currentFile(), path("B.DCU"));
    QVERIFY(w.view(vwSource)->toPlainText().startsWith("unit B;"));
    QCOMPARE(w.windowTitle(), path("B.DCU"));
  }

  void placesHoldRootHomeAndVolumes() {
    TSettings s;
    TMainForm w(s, QString());
    QComboBox* places = w.places();
    QStringList paths;
    for (int i = 0; i < places->count(); ++i) paths << places->itemData(i).toString();
    QCOMPARE(paths.first(), QDir::rootPath());
    QVERIFY(paths.contains(QDir::cleanPath(QDir::homePath())));
    // A set drops duplicates, so equal sizes mean that no folder is listed twice, even where home
    // is itself a volume.
    QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), paths.size());  // each once
    // Mounts under /proc are no places for files. On a system without such volumes the loop checks
    // nothing.
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
      if (v.isValid() && v.isReady() && v.rootPath().startsWith(QLatin1String("/proc")))
        QVERIFY(!paths.contains(v.rootPath()));
    // Choosing a place moves the directory list there and remembers it.
    const int home = static_cast<int>(paths.indexOf(QDir::cleanPath(QDir::homePath())));
    // QComboBox emits activated for a choice by the user and not for setCurrentIndex, so the test
    // emits it itself.
    emit places->activated(home);
    QCOMPARE(w.currentDirectory(), QDir::cleanPath(QDir::homePath()));
    QCOMPARE(w.directoryList()->top(), QDir::cleanPath(QDir::homePath()));
    QCOMPARE(QString::fromStdString(w.settings().LastSourceDir), QDir::cleanPath(QDir::homePath()));
    // A folder under a place is shown below the longest place that holds it.
    w.setDirectory(dir_->path());
    // The slash makes the match end at a whole folder name: /home must not hold /homes/x. The root
    // is tested apart because adding a slash to it would give two.
    QVERIFY(w.directoryList()->top() == QDir::rootPath() ||
            dir_->path().startsWith(w.directoryList()->top() + '/'));
    QCOMPARE(w.places()->currentIndex() >= 0, true);
  }

  // A named pipe that nobody writes: the listing waits and the window says
  // so, stays responsive (also with a single thread in the shared pool, as on
  // one core) and closes at once. A writer that comes later gets its unit shown.
  void pipeWithoutWriter() {
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    const QString fifo = path("Pipe.dcu");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto w = std::make_unique<TMainForm>(defaults_, fifo);
    w->show();
    QTRY_VERIFY_WITH_TIMEOUT(w->messagePanel().startsWith("Waiting for data from " + fifo), 5000);
    QVERIFY(w->isListing());
    QElapsedTimer t;
    t.start();
    bool fired = false;
    QTimer::singleShot(20, w.get(), [&] { fired = true; });
    QTRY_VERIFY_WITH_TIMEOUT(fired, 1000);
    QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
    QVERIFY(QtConcurrent::run([] { return 42; }).result() == 42);
    QVERIFY(!w->grab().isNull());
    t.restart();
    w->close();
    w.reset();
    qInfo("the window waiting for a pipe closed in %lld ms", static_cast<long long>(t.elapsed()));
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));

    w = std::make_unique<TMainForm>(defaults_, fifo);
    QTRY_VERIFY_WITH_TIMEOUT(w->messagePanel().startsWith("Waiting for data"), 5000);
    {
      std::ofstream writer(QFile::encodeName(fifo).toStdString(), std::ios::binary);
      const std::vector<uint8_t> unit = UnitWithUses("Piped", {});
      writer.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!w->isListing(), 5000);
    QVERIFY(w->view(vwSource)->toPlainText().startsWith("unit Piped;"));
    QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
  }

  // File names in the status bar show their control characters escaped.
  void namesInTheStatusBarAreEscaped() {
    const QString name = path("two\nlines\x1B[31m.dcu");
    WriteBytes(name, {'x'});
    auto w = open(name);
    QVERIFY(w);
    const QString shown = w->messagePanel();
    QVERIFY2(shown.startsWith("Cannot show " + path("two\\nlines\\x1B[31m.dcu") + ": Error at 0x0"), qPrintable(shown));
    QVERIFY(!shown.contains('\n') && !shown.contains(QChar(0x1B)));
    // The index of the folder of a unit shown names the file it left out the same way.
    WriteBytes(path("U.dcu"), UnitWithUses("U", {}));
    w->ShowUnitFile(path("U.dcu"));
    QTRY_VERIFY(!w->isListing());
    QLabel* index = w->navigation()->indexLabel();
    QTRY_VERIFY_WITH_TIMEOUT(index->text().contains("left out"), 10000);
    QVERIFY2(index->text().contains("two\\nlines\\x1B[31m.dcu: Error at 0x0"), qPrintable(index->text()));
    QVERIFY(!index->text().contains('\n') && !index->text().contains(QChar(0x1B)));
  }

  void corpusUnitWithItsUsedUnits() {
    const QString lib = QStringLiteral(MORVIA_CORPUS_DIR "/v5/Moobylicious+delphi5compiler/lib");
    const QString unit = lib + "/classes.dcu";
    if (!QFileInfo::exists(unit)) QSKIP("the corpus is not here");
    auto w = open(unit);
    QVERIFY(w);
    QCOMPARE(w->messagePanel(), QString());
    QVERIFY(w->view(vwSource)->toPlainText().startsWith("unit Classes;"));
    // The folder browser shows the unit's folder with the unit picked.
    QCOMPARE(w->currentDirectory(), QDir(lib).canonicalPath());
    QTRY_COMPARE(w->fileList()->currentIndex().data().toString(), QString("classes.dcu"));
    QTreeWidgetItem* uses = w->usesTree()->topLevelItem(0)->child(0);
    QTreeWidgetItem* iface = Child(uses, "Interface");
    QVERIFY(iface);
    auto* sysutils = static_cast<UsesTreeNode*>(Child(iface, "SysUtils"));
    QVERIFY(sysutils && sysutils->NodeUnit);
    uses->setExpanded(true);
    QVERIFY(Child(sysutils, "Uses"));
  }
};

// Supplies main with a QApplication and runs the slots of the class. As the class with Q_OBJECT is
// defined in a .cpp file, its moc output has to be included after it.
QTEST_MAIN(WindowTest)
#include "window_qtest.moc"
