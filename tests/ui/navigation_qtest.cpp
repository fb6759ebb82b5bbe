// Going between units in the window, on the offscreen platform, over the
// synthetic units Shapes and Drawing (Drawing uses Shapes): F12 into the
// other unit and back and forward with each unit's place, the references
// panel and opening its places, the outline with its filter, its clicks and
// the caret, and the index: built off the window's thread, again for
// another folder or other options, a damaged unit left out, stopped when
// the window closes.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTreeWidget>
#include <QtTest/QtTest>
#include <fstream>
#include <memory>

#include "listing/listing_api.h"
#include "listing/reference_index.h"
#include "settings/option_boxes.h"
#include "ui/main_window.h"
#include "ui/navigation.h"
#include "ui/options_dialog.h"
#include "ui/outline_panel.h"
#include "ui/references_panel.h"
#include "ui/text_lookup.h"
#include "ui/unit_text_view.h"
#include "writer/cross_units.h"

using namespace morvia;
using namespace morvia::ui;

namespace {

void WriteBytes(const QString& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream f(QFile::encodeName(Path).toStdString(), std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

QStringList ListingLines(const QString& File, const ListingOptions& O = {}) {
  QStringList l;
  for (std::string_view s : ListUnitFile(QFile::encodeName(File).toStdString(), O).Source)
    l << QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  return l;
}

int LineOf(const QStringList& Lines, const QString& Text, int From = 0) {
  for (int i = From; i < Lines.size(); ++i)
    if (Lines[i].contains(Text)) return i;
  return -1;
}

// The caret on the Nth (0-based) Name of the line.
void MoveCaret(UnitTextView* V, int Line, const QString& Name, int Nth = 0) {
  const QTextBlock b = V->document()->findBlockByNumber(Line);
  qsizetype at = -1;
  for (int k = 0; k <= Nth; ++k) at = b.text().indexOf(Name, at + 1);
  QVERIFY2(at >= 0, qPrintable(b.text()));
  QTextCursor c(b);
  c.setPosition(b.position() + static_cast<int>(at) + 1);
  V->setTextCursor(c);
}

QString Caret(const UnitTextView* V) {
  const QTextCursor c = V->textCursor();
  return IdentifierAt(c.block().text(), c.positionInBlock());
}

QStringList Texts(const QTreeWidgetItem* Item) {
  QStringList l;
  for (int i = 0; i < Item->childCount(); ++i) l << Item->child(i)->text(0);
  return l;
}

QTreeWidgetItem* Find(QTreeWidget* T, const QString& Text, int Column = 0) {
  const QList<QTreeWidgetItem*> found = T->findItems(Text, Qt::MatchExactly | Qt::MatchRecursive, Column);
  return found.isEmpty() ? nullptr : found.first();
}

}  // namespace

class NavigationTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  QString shapes_, drawing_;
  QString path(const QString& Name) const { return dir_->filePath(Name); }

  // A window with File shown and the index of its folder built, on two
  // threads.
  std::unique_ptr<TMainForm> open(const QString& File, const TSettings& S = TSettings{}) {
    auto w = std::make_unique<TMainForm>(S, File);
    w->navigation()->setJobs(2);
    w->resize(1100, 760);
    if (!QTest::qWaitFor([&] { return !w->isListing() && w->navigation()->indexReady(); }, 30000)) return nullptr;
    return w;
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    shapes_ = path("Shapes.dcu");
    drawing_ = path("Drawing.dcu");
    WriteBytes(shapes_, morvia::testing::CrossShapesUnit(5));
    WriteBytes(drawing_, morvia::testing::CrossDrawingUnit(5));
  }

  void qualifiedNames_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("name");
    QTest::newRow("the first part") << "  CALL  Exception.CreateFmt {0x5B}" << 9 << "Exception";
    QTest::newRow("the last part") << "  CALL  Exception.CreateFmt {0x5B}" << 20 << "Exception.CreateFmt";
    QTest::newRow("just after it") << "  CALL  Exception.CreateFmt {0x5B}" << 27 << "Exception.CreateFmt";
    QTest::newRow("three parts") << "  X: Shapes.TShape.Grow;" << 20 << "Shapes.TShape.Grow";
    QTest::newRow("a class's table") << "    A:.Exception, T:EOutOfMemory," << 9 << "Exception";
    QTest::newRow("a routine of System") << "  CALL  @LStrAsg {0x4}" << 10 << "@LStrAsg";
    QTest::newRow("a dot that ends") << "end." << 2 << "end";
    QTest::newRow("off any name") << "a  b" << 2 << "";
  }
  void qualifiedNames() {
    QFETCH(QString, line);
    QFETCH(int, pos);
    QFETCH(QString, name);
    QCOMPARE(QualifiedNameAt(line, pos), name);
  }

  void routineDeclarations_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("line");
    QTest::newRow("a label of the routine") << "@@0004" << 3 << 2;
    QTest::newRow("a local of the routine") << "Result" << 3 << 5;
    QTest::newRow("its own heading is not its") << "A" << 3 << -1;
    QTest::newRow("declared outside it") << "Counter" << 3 << -1;
    QTest::newRow("outside any routine") << "@@0004" << 0 << -1;
  }
  void routineDeclarations() {
    QFETCH(QString, name);
    QFETCH(int, from);
    QFETCH(int, line);
    const QStringList lines{"  Counter:System.Integer;",  // 0
                            "procedure A;",               // 1
                            "@@0004 : RET   NEAR",        // 2
                            "         JMP   @@0004",      // 3
                            "var",                        // 4
                            "  Result: Integer;",         // 5
                            "end;"};                      // 6
    QCOMPARE(RoutineDeclarationLine(lines, name, from), line);
  }

  // F12 on a name of Shapes in Drawing opens Shapes at its declaration; on
  // a declaration's own name it goes to the code and back; Alt+Left and
  // Alt+Right go between the places left, each unit with its view, caret
  // and scroll.
  void declarationInAnotherUnitBackAndForward() {
    auto w = open(drawing_);
    QVERIFY(w);
    Navigation* nav = w->navigation();
    UnitTextView* v = w->view(vwSource);
    const QStringList drawing = ListingLines(drawing_), shapes = ListingLines(shapes_);
    QCOMPARE(v->toPlainText(), drawing.join('\n'));
    auto* back = w->findChild<QAction*>("GoBack");
    auto* forward = w->findChild<QAction*>("GoForward");
    QVERIFY(back && forward);
    QCOMPARE(back->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Left));
    QCOMPARE(forward->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Right));
    QVERIFY(!back->isEnabled() && !forward->isEnabled());

    // The call in Paint's code, with the view scrolled away from the top.
    const int call = LineOf(drawing, "CALL  Helper");
    QVERIFY(call > 0);
    MoveCaret(v, call, "Helper");
    const int column = v->textCursor().positionInBlock();
    v->verticalScrollBar()->setValue(7);
    const int scroll = v->verticalScrollBar()->value();
    QTest::keyClick(v, Qt::Key_F12);
    QTRY_COMPARE(w->currentFile(), shapes_);
    QTRY_VERIFY(!w->isListing());
    const int declared = LineOf(shapes, "procedure Helper;");
    QCOMPARE(v->textCursor().blockNumber(), declared);
    QCOMPARE(Caret(v), QString("Helper"));
    QVERIFY(back->isEnabled());

    // At its declaration: to its code, and back to the declaration.
    const int code = LineOf(shapes, "procedure Helper;", declared + 1);
    QVERIFY(code > declared);
    QTest::keyClick(v, Qt::Key_F12);
    QCOMPARE(v->textCursor().blockNumber(), code);
    QTest::keyClick(v, Qt::Key_F12);
    QCOMPARE(v->textCursor().blockNumber(), declared);

    // Shapes left on its Type Table.
    w->pages()->setCurrentIndex(vwTypeTable);
    UnitTextView* types = w->view(vwTypeTable);
    const int typeLine = std::min(3, types->blockCount() - 1);
    types->setTextCursor(QTextCursor(types->document()->findBlockByNumber(typeLine)));

    // Back through Shapes (the code, the declaration) to Drawing at its place.
    QVERIFY(nav->goBack());
    QCOMPARE(w->pages()->currentIndex(), int(vwSource));
    QCOMPARE(v->textCursor().blockNumber(), code);
    QVERIFY(nav->goBack());
    QCOMPARE(v->textCursor().blockNumber(), declared);
    QTest::keyClick(v, Qt::Key_Left, Qt::AltModifier);
    QTRY_COMPARE(w->currentFile(), drawing_);
    QTRY_VERIFY(!w->isListing());
    QCOMPARE(w->pages()->currentIndex(), int(vwSource));
    QCOMPARE(v->textCursor().blockNumber(), call);
    QCOMPARE(v->textCursor().positionInBlock(), column);
    QCOMPARE(v->verticalScrollBar()->value(), scroll);
    QVERIFY(!nav->canGoBack() && !back->isEnabled());
    QVERIFY(forward->isEnabled());

    // Forward again, three times: Shapes comes back as it was left last.
    QTest::keyClick(v, Qt::Key_Right, Qt::AltModifier);
    QTRY_VERIFY(w->currentFile() == shapes_ && !w->isListing());
    QCOMPARE(v->textCursor().blockNumber(), declared);
    QVERIFY(nav->goForward());
    QVERIFY(nav->goForward());
    QCOMPARE(w->pages()->currentIndex(), int(vwTypeTable));
    QCOMPARE(types->textCursor().blockNumber(), typeLine);
    QVERIFY(!nav->canGoForward() && !forward->isEnabled());
    QVERIFY(!nav->goForward());

    // A unit shown another way (the file list, a recent file) is a place
    // left too.
    w->openChosenFile(drawing_);
    QTRY_VERIFY(w->currentFile() == drawing_ && !w->isListing());
    QVERIFY(nav->goBack());
    QTRY_VERIFY(w->currentFile() == shapes_ && !w->isListing());
    QCOMPARE(w->pages()->currentIndex(), int(vwTypeTable));
    QCOMPARE(types->textCursor().blockNumber(), typeLine);
  }

  // Ctrl+click does what F12 does; a dotted name goes to the member of the
  // other unit; a name of a unit that is not there is a note, the caret
  // and the unit stay.
  void clickAndNamesNotFound() {
    auto w = open(drawing_);
    QVERIFY(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    UnitTextView* v = w->view(vwSource);
    const QStringList drawing = ListingLines(drawing_), shapes = ListingLines(shapes_);

    const int owner = LineOf(drawing, "FOwner: Shapes.TShape");
    v->showLine(owner);
    QTextCursor on(v->document()->findBlockByNumber(owner));
    on.setPosition(on.block().position() + static_cast<int>(drawing[owner].indexOf("TShape")) + 2);
    const QPoint at = v->cursorRect(on).center();
    QVERIFY(v->viewport()->rect().contains(at));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    QTRY_VERIFY(w->currentFile() == shapes_ && !w->isListing());
    QCOMPARE(v->textCursor().blockNumber(), LineOf(shapes, "TShape=class"));
    QVERIFY(w->navigation()->goBack());
    QTRY_VERIFY(w->currentFile() == drawing_ && !w->isListing());

    const int dd = LineOf(drawing, "DD    TShape.Grow");
    MoveCaret(v, dd, "Grow");
    QVERIFY(v->goToDeclaration());
    QTRY_VERIFY(w->currentFile() == shapes_ && !w->isListing());
    QCOMPARE(v->textCursor().blockNumber(), LineOf(shapes, "procedure Grow{"));
    QVERIFY(w->navigation()->goBack());
    QTRY_VERIFY(w->currentFile() == drawing_ && !w->isListing());

    // System is not there: its names are kept by name only.
    const int asg = LineOf(drawing, "CALL  @LStrAsg");
    MoveCaret(v, asg, "@LStrAsg");
    QVERIFY(!v->goToDeclaration());
    QCOMPARE(w->currentFile(), drawing_);
    QCOMPARE(v->textCursor().blockNumber(), asg);
    QCOMPARE(w->messagePanel(), QString("No declaration of @LStrAsg found (System is not among the units read)"));
    // A word that nothing declares.
    MoveCaret(v, LineOf(drawing, "RET   NEAR"), "NEAR");
    QVERIFY(!v->goToDeclaration());
    QCOMPARE(w->messagePanel(), QString("No declaration of NEAR found"));
  }

  // Shift+F12 lists the references of the name: its declaration, then the
  // unit shown, then the others; each row at the line of its unit's
  // listing; Enter and a double click open the place.
  void referencesPanelListsAndOpens() {
    auto w = open(shapes_);
    QVERIFY(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    UnitTextView* v = w->view(vwSource);
    ReferencesPanel* panel = w->navigation()->references();
    QVERIFY(!panel->isVisible());
    const QStringList shapes = ListingLines(shapes_), drawing = ListingLines(drawing_);
    MoveCaret(v, LineOf(shapes, "procedure Helper;"), "Helper");
    QTest::keyClick(v, Qt::Key_F12, Qt::ShiftModifier);
    QVERIFY(panel->isVisible());
    QVERIFY(w->findChild<QAction*>("ShowReferences")->isChecked());
    QVERIFY2(panel->title()->text().contains("Shapes.Helper"), qPrintable(panel->title()->text()));
    QVERIFY(panel->title()->text().contains("5 references in 2 units"));
    QCOMPARE(panel->count(), 5);

    QTreeWidget* t = panel->tree();
    QCOMPARE(t->topLevelItemCount(), 3);
    QCOMPARE(t->topLevelItem(0)->text(0), QString("Declaration: Shapes.Helper"));
    QCOMPARE(t->topLevelItem(1)->text(0), QString("Shapes.dcu  (1)"));
    QCOMPARE(t->topLevelItem(2)->text(0), QString("Drawing.dcu  (4)"));
    auto rows = [](QTreeWidgetItem* Group) {
      QStringList l;
      for (int i = 0; i < Group->childCount(); ++i) l << Group->child(i)->text(0) + " " + Group->child(i)->text(1);
      return l;
    };
    QCOMPARE(rows(t->topLevelItem(1)), QStringList{"TShape.Grow+0x1 call"});
    QCOMPARE(rows(t->topLevelItem(2)),
             (QStringList{"uses Shapes import", "Hook+0x0 value", "Paint+0x1 call", "Paint+0x10 jump"}));
    // Every row at the line of its unit's listing that holds the reference:
    // the instruction, the typed constant, the uses entry.
    const QStringList held{"CALL  Helper", "  Shapes {", "Hook:", "CALL  Helper", "JMP   Helper"};
    int k = 0;
    for (int g = 1; g <= 2; ++g)
      for (int i = 0; i < t->topLevelItem(g)->childCount(); ++i, ++k) {
        QTreeWidgetItem* row = t->topLevelItem(g)->child(i);
        const QStringList& lines = ReferencesPanel::FileOf(row) == shapes_ ? shapes : drawing;
        const int line = ReferencesPanel::LineOf(row);
        QCOMPARE(row->text(2).toInt(), line + 1);
        QVERIFY2(lines.value(line).contains(held[k]), qPrintable(lines.value(line)));
      }
    // Enter on the jump opens Drawing there; a double click on the
    // declaration comes back.
    QTreeWidgetItem* jump = t->topLevelItem(2)->child(3);
    t->setFocus();
    t->setCurrentItem(jump);
    QTest::keyClick(t, Qt::Key_Return);
    QTRY_VERIFY(w->currentFile() == drawing_ && !w->isListing());
    QCOMPARE(v->textCursor().blockNumber(), LineOf(drawing, "JMP   Helper"));
    QCOMPARE(Caret(v), QString("Helper"));
    QTRY_VERIFY(v->hasFocus());
    QVERIFY(panel->isVisible());
    QTreeWidgetItem* decl = t->topLevelItem(0);
    t->scrollToItem(decl);
    const QPoint at = t->visualItemRect(decl).center();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(w->currentFile() == shapes_ && !w->isListing());
    QCOMPARE(v->textCursor().blockNumber(), LineOf(shapes, "procedure Helper;"));
    // Back goes to where the panel's places were opened from.
    QVERIFY(w->navigation()->goBack());
    QTRY_VERIFY(w->currentFile() == drawing_ && !w->isListing());
    QCOMPARE(v->textCursor().blockNumber(), LineOf(drawing, "JMP   Helper"));

    // The unit itself: what uses it.
    MoveCaret(v, LineOf(drawing, "  Shapes {"), "Shapes");
    QVERIFY(w->navigation()->findReferences(v));
    QVERIFY(panel->title()->text().contains("<b>Shapes</b>"));
    QCOMPARE(rows(t->topLevelItem(1)), QStringList{"uses Shapes uses"});
    // A name of no unit read lists what imports it; a word that nothing
    // declares is a note.
    MoveCaret(v, LineOf(drawing, "CALL  @LStrAsg"), "@LStrAsg");
    QVERIFY(w->navigation()->findReferences(v));
    QVERIFY2(panel->title()->text().contains("imported from System, which is not among the units read"),
             qPrintable(panel->title()->text()));
    QCOMPARE(panel->count(), 4);
    MoveCaret(v, LineOf(drawing, "RET   NEAR"), "NEAR");
    QVERIFY(w->navigation()->findReferences(v));
    QCOMPARE(panel->count(), 0);
    QCOMPARE(t->topLevelItemCount(), 0);
    QCOMPARE(w->messagePanel(), QString("NEAR: not found in the units indexed"));
    // The panel's button closes it.
    QTest::mouseClick(panel->findChild<QWidget*>("CloseReferences"), Qt::LeftButton);
    QVERIFY(!panel->isVisible());
    QVERIFY(!w->findChild<QAction*>("ShowReferences")->isChecked());
  }

  // The outline: the sections, classes with their members, in the order
  // of the listing; the filter; a click and Enter go to the declaration;
  // the caret moves the pick.
  void outlineFilterClickAndCaret() {
    auto w = open(drawing_);
    QVERIFY(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->navigation()->showOutline();
    OutlinePanel* outline = w->navigation()->outline();
    QVERIFY(outline->isVisible());
    QVERIFY(outline->filterEdit()->hasFocus());
    QTreeWidget* t = outline->tree();
    QCOMPARE(t->topLevelItemCount(), 2);
    QCOMPARE(t->topLevelItem(0)->text(0), QString("interface"));
    QCOMPARE(Texts(t->topLevelItem(0)), (QStringList{"Hook", "Paint", "Unrelated", "Drawing", "Finalization", "TCircle"}));
    QCOMPARE(Texts(t->topLevelItem(0)->child(5)), (QStringList{"FOwner", "Grow", "Owner"}));
    QCOMPARE(t->topLevelItem(1)->text(0), QString("implementation"));
    QCOMPARE(outline->visibleDecls(), 10);

    // Each declaration's line is the Source view's line that declares it.
    UnitTextView* v = w->view(vwSource);
    const QStringList drawing = v->toPlainText().split('\n');
    const IndexRef index = outline->index();
    for (QTreeWidgetItemIterator it(t); *it; ++it) {
      const uint32_t d = outline->declOf(*it);
      if (d == kNoEntry) continue;
      const QString line = drawing.value(static_cast<int>(index->Decl(d).Line) - 1);
      QVERIFY2(line.contains((*it)->text(0).section('.', -1)), qPrintable((*it)->text(0) + ": " + line));
    }

    // "gro" keeps Grow and the class it is in; Enter goes there, the view
    // takes the keys.
    QTest::keyClicks(outline->filterEdit(), "gro");
    QCOMPARE(outline->visibleDecls(), 2);
    QTreeWidgetItem* circle = Find(t, "TCircle");
    QVERIFY(circle && !circle->isHidden() && circle->isExpanded());
    QVERIFY(Find(t, "Paint")->isHidden());
    QTest::keyClick(outline->filterEdit(), Qt::Key_Return);
    QCOMPARE(v->textCursor().blockNumber(), LineOf(drawing, "procedure Grow{"));
    QCOMPARE(Caret(v), QString("Grow"));
    QTRY_VERIFY(v->hasFocus());
    // Cleared: all of it again.
    outline->filterEdit()->clear();
    QCOMPARE(outline->visibleDecls(), 10);

    // A click on Paint goes to its declaration.
    QTreeWidgetItem* paint = Find(t, "Paint");
    t->scrollToItem(paint);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(paint).center());
    QCOMPARE(v->textCursor().blockNumber(), LineOf(drawing, "function  Paint"));
    QCOMPARE(t->currentItem(), paint);
    // Shift+F12 in the outline: the references of the declaration picked.
    QVERIFY(t->hasFocus());
    w->findChild<QAction*>("FindReferences")->trigger();
    QVERIFY(w->navigation()->references()->isVisible());
    QVERIFY(w->navigation()->references()->title()->text().startsWith("<b>Drawing.Paint</b>"));
    QVERIFY(w->navigation()->goBack());
    QCOMPARE(v->textCursor().blockNumber(), LineOf(drawing, "procedure Grow{"));

    // The caret in Paint's code picks Paint; in TCircle.Grow's code, Grow
    // under TCircle; on a field, the field.
    const struct {
      const char* Text;
      const char* Item;
    } steps[] = {{"CALL  Helper", "Paint"}, {"CALL  TShape.Grow", "Grow"}, {"FOwner: Shapes.TShape", "FOwner"}, {"Hook:", "Hook"}};
    for (const auto& s : steps) {
      v->setTextCursor(QTextCursor(v->document()->findBlockByNumber(LineOf(drawing, s.Text))));
      QVERIFY2(t->currentItem() && t->currentItem()->text(0) == s.Item, s.Text);
    }
    QCOMPARE(t->currentItem()->parent(), t->topLevelItem(0));
    v->setTextCursor(QTextCursor(v->document()->findBlockByNumber(0)));
    QCOMPARE(t->currentItem(), nullptr);
    // A filter that hides the pick leaves none.
    outline->filterEdit()->setText("Unrelated");
    v->setTextCursor(QTextCursor(v->document()->findBlockByNumber(LineOf(drawing, "CALL  Helper"))));
    QCOMPARE(t->currentItem(), nullptr);
  }

  // The index: built off the window's thread with its progress shown; a
  // damaged unit left out and named once; built again for another folder
  // (the one before taken back) and for other options; Shift+F12 waits for
  // it.
  void indexAgainAndDamagedUnits() {
    WriteBytes(path("Broken.dcu"), std::vector<uint8_t>(64, 0xAB));
    auto w = open(drawing_);
    QVERIFY(w);
    Navigation* nav = w->navigation();
    IndexBuilder* b = nav->builder();
    QCOMPARE(b->index()->Units().size(), size_t{2});
    QCOMPARE(b->index()->Errors().size(), size_t{1});
    const QString label = nav->indexLabel()->text();
    QVERIFY2(label.startsWith("Index: 2 units, 1 left out: ") && label.contains("Broken.dcu"), qPrintable(label));
    QVERIFY(nav->indexLabel()->toolTip().contains("Broken.dcu"));

    // Another folder: Shapes alone, which Drawing does not use.
    const QString other = path("other");
    QVERIFY(QDir().mkpath(other));
    QVERIFY(QFile::copy(shapes_, other + "/Shapes.dcu"));
    const IndexRef first = b->index();
    w->openChosenFile(other + "/Shapes.dcu");
    QTRY_VERIFY(nav->indexReady() && b->index() != first);
    QCOMPARE(b->index()->Units().size(), size_t{1});
    QCOMPARE(QFileInfo(b->folder()), QFileInfo(other));
    QVERIFY(!w->navigation()->outline()->index() || w->navigation()->outline()->index() == b->index());
    QCOMPARE(nav->indexLabel()->text(), QString("Index: 1 unit"));
    // Back: the index before is taken back, not built again; the damaged
    // unit it left out is counted, no longer named.
    QVERIFY(nav->goBack());
    QTRY_VERIFY(w->currentFile() == drawing_ && !w->isListing());
    QVERIFY(!b->building());
    QCOMPARE(b->index(), first);
    QCOMPARE(nav->indexLabel()->text(), QString("Index: 2 units, 1 left out"));

    // Other options: the index goes, Shift+F12 waits for the new one, whose
    // lines are those of the listing with them.
    TfrmOptions* options = w->optionsDialog();
    w->miOptionsClick();
    options->box(0)->setChecked(true);  // Interface Only
    options->okButton()->click();
    QVERIFY(!nav->indexReady());
    UnitTextView* v = w->view(vwSource);
    const QStringList drawing = ListingLines(drawing_);
    MoveCaret(v, LineOf(drawing, "function  Paint"), "TShape");
    QVERIFY(nav->findReferences(v));
    QVERIFY2(nav->references()->title()->text().contains("waiting for the index"), qPrintable(nav->references()->title()->text()));
    QTRY_VERIFY(nav->indexReady());
    QVERIFY(b->index() != first);
    QVERIFY(b->index()->Options().InterfaceOnly);
    QTRY_VERIFY(nav->references()->count() > 0);
    QVERIFY(nav->references()->title()->text().contains("Shapes.TShape"));
    ListingOptions o;
    o.InterfaceOnly = true;
    const QStringList short_ = ListingLines(drawing_, o);
    QCOMPARE(v->toPlainText(), short_.join('\n'));
    // The references and the outline are at the lines of the shorter listing.
    for (QTreeWidgetItemIterator it(nav->references()->tree()); *it; ++it)
      if (ReferencesPanel::FileOf(*it) == drawing_)
        QVERIFY2(short_.value(ReferencesPanel::LineOf(*it)).contains("Shape"), qPrintable(short_.value(ReferencesPanel::LineOf(*it))));
    QCOMPARE(nav->outline()->tree()->topLevelItemCount(), 1);  // no implementation part
    for (QTreeWidgetItemIterator it(nav->outline()->tree()); *it; ++it)
      if (uint32_t d = nav->outline()->declOf(*it); d != kNoEntry)
        QVERIFY(short_.value(static_cast<int>(b->index()->Decl(d).Line) - 1).contains((*it)->text(0)));
  }

  // The runtime folder: building it leaves the window's thread free, and
  // the names resolve as the listing resolves them; closing the
  // window stops a build.
  void corpusUnits() {
    const QString lib = QStringLiteral(MORVIA_CORPUS_DIR "/v5/Moobylicious+delphi5compiler/lib");
    const QString classes = lib + "/classes.dcu";
    if (!QFileInfo::exists(classes)) QSKIP("the corpus is not here");
    TSettings s;
    s.Listing.Library.ExtraDirs = {QFile::encodeName(lib).toStdString()};
    auto w = std::make_unique<TMainForm>(s, classes);
    w->navigation()->setJobs(2);
    QTRY_VERIFY_WITH_TIMEOUT(!w->isListing(), 30000);
    // Building: the window's timers keep running meanwhile.
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(10);
    QVERIFY(w->navigation()->builder()->building());
    QTRY_VERIFY(w->navigation()->indexLabel()->text().startsWith("Indexing lib: "));
    QTRY_VERIFY_WITH_TIMEOUT(w->navigation()->indexReady(), 60000);
    tick.stop();
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    QCOMPARE(w->navigation()->indexLabel()->text(), QString("Index: 296 units"));

    // F12 on SysUtils.Exception opens SysUtils at its declaration.
    UnitTextView* v = w->view(vwSource);
    const QStringList lines = v->toPlainText().split('\n');
    const int stream = LineOf(lines, "EStreamError=class (SysUtils.Exception)");
    MoveCaret(v, stream, "Exception");
    QTest::keyClick(v, Qt::Key_F12);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(w->currentFile()).fileName() == "sysutils.dcu" && !w->isListing(), 30000);
    QVERIFY2(v->textCursor().block().text().contains("Exception=class"), qPrintable(v->textCursor().block().text()));
    QCOMPARE(Caret(v), QString("Exception"));
    // Its references, as many as the index holds.
    QTest::keyClick(v, Qt::Key_F12, Qt::ShiftModifier);
    const IndexRef index = w->navigation()->builder()->index();
    QCOMPARE(w->navigation()->references()->count(),
             int(index->ReferencesTo(index->Find("SysUtils.Exception").front()).size()));
    QVERIFY(w->navigation()->references()->count() > 500);
    QTest::keyClick(v, Qt::Key_Left, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(w->currentFile() == classes && !w->isListing(), 30000);
    QCOMPARE(v->textCursor().blockNumber(), stream);

    // A member of an enumeration of another unit, which the index knows by
    // name only: found in that unit's listing.
    const QString stdctrls = lib + "/stdctrls.dcu";
    w->openChosenFile(stdctrls);
    QTRY_VERIFY_WITH_TIMEOUT(w->currentFile() == stdctrls && !w->isListing(), 30000);
    const QStringList controls = v->toPlainText().split('\n');
    MoveCaret(v, LineOf(controls, "A:taLeftJustify"), "taLeftJustify");
    QVERIFY(v->goToDeclaration());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(w->currentFile()) == QFileInfo(classes) && !w->isListing(), 30000);
    QVERIFY2(v->textCursor().block().text().contains("TAlignment= (taLeftJustify"), qPrintable(v->textCursor().block().text()));
    QCOMPARE(Caret(v), QString("taLeftJustify"));

    // Closed while building: the build stops and nothing is taken.
    w->navigation()->optionsChanged();
    w->ShowUnitFile(classes);
    QTRY_VERIFY_WITH_TIMEOUT(w->navigation()->builder()->building(), 30000);
    w->close();
    QVERIFY(!w->navigation()->builder()->building());
    QTest::qWait(50);
    QVERIFY(!w->navigation()->builder()->index());
  }
};

QTEST_MAIN(NavigationTest)
#include "navigation_qtest.moc"
