#include "ui/navigation.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>
#include <numeric>

#include "ui/main_window.h"
#include "ui/outline_panel.h"
#include "ui/references_panel.h"
#include "ui/text_lookup.h"

namespace morvia::ui {

namespace {

constexpr size_t kHistoryLength = 100;

std::string LocalPath(const QString& P) { return QFile::encodeName(P).toStdString(); }
QString FromLocal(std::string_view S) { return QFile::decodeName(QByteArray(S.data(), static_cast<qsizetype>(S.size()))); }
QString Q(std::string_view S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }
// A name or a message as the status bar shows it: its control characters escaped.
QString Shown(const QString& S) { return QString::fromStdString(ShownText(LocalPath(S))); }
QString LastPart(const QString& Name) { return Name.mid(Name.lastIndexOf('.') + 1); }

bool SameFile(const QString& A, const QString& B) { return !A.isEmpty() && !B.isEmpty() && QFileInfo(A) == QFileInfo(B); }
bool SamePlace(const Place& A, const Place& B) { return SameFile(A.File, B.File) && A.View == B.View && A.Line == B.Line; }

// Whether a name within its unit ("TList.Add") ends with the parts of a
// name written in a listing ("Add", "TList.Add").
bool EndsWithParts(const std::string& Local, const QString& Written) {
  const QStringList have = QString::fromUtf8(Local.data(), static_cast<qsizetype>(Local.size())).split('.');
  const QStringList want = Written.split('.');
  if (want.size() > have.size()) return false;
  for (qsizetype k = 1; k <= want.size(); ++k)
    if (have[have.size() - k].compare(want[want.size() - k], Qt::CaseInsensitive) != 0) return false;
  return true;
}

struct Resolved {
  uint32_t Decl = kNoEntry;
  bool OwnLine = false;  // the name of the declaration on its own line (or its code's heading)
};

// What a name written at Line of a unit's listing (1-based; 0: not at a line
// of the listing) stands for: the declaration of that line when it is the
// one named there, else the name as the unit's listing resolves it.
Resolved Resolve(const ReferenceIndex& I, uint32_t Unit, uint32_t Line, const QString& Written) {
  if (const uint32_t at = Line ? I.DeclAt(Unit, Line) : kNoEntry; at != kNoEntry) {
    const RefDecl d = I.Decl(at);
    if ((d.Line == Line || d.BodyLine == Line) && EndsWithParts(I.LocalName(at), Written)) return {at, true};
  }
  return {I.FindFrom(Unit, Written.toUtf8().toStdString()), false};
}

}  // namespace

Navigation::Navigation(TMainForm* Window) : QObject(Window), window_(Window) {
  builder_ = new IndexBuilder(this);
  connect(builder_, &IndexBuilder::built, this, &Navigation::indexBuilt);
  connect(builder_, &IndexBuilder::progressed, this, &Navigation::updateIndexLabel);

  // The outline beside the uses tree; the references below the views,
  // shown when asked for.
  outline_ = new OutlinePanel;
  outline_->setObjectName(QStringLiteral("Outline"));
  window_->sidePages()->addTab(outline_, tr("Outline"));
  references_ = new ReferencesPanel;
  references_->setObjectName(QStringLiteral("References"));
  window_->pagesSplitter()->addWidget(references_);
  window_->pagesSplitter()->setStretchFactor(1, 0);
  references_->hide();
  outline_->showNote(tr("No unit shown"));

  indexLabel_ = new QLabel(window_);
  indexLabel_->setObjectName(QStringLiteral("IndexStatus"));
  window_->statusBar()->addPermanentWidget(indexLabel_);

  connect(outline_, &OutlinePanel::chosen, this, [this](uint32_t Decl, bool Focus) { openDeclaration(Decl, Focus); });
  connect(references_, &ReferencesPanel::placeChosen, this, [this](const QString& File, int Line, const QString& Name) {
    openPlace(Place{File, vwSource, Line, -1, -1, Name}, true);
  });
  for (int i = 0; i < kViewCount; ++i) {
    UnitTextView* v = window_->view(i);
    v->setNavigator(this);
    connect(v, &QPlainTextEdit::cursorPositionChanged, this, &Navigation::track);
    connect(v->verticalScrollBar(), &QScrollBar::valueChanged, this, &Navigation::track);
  }
  connect(window_->view(vwSource), &QPlainTextEdit::cursorPositionChanged, this, &Navigation::followCaret);
  connect(window_->pages(), &QTabWidget::currentChanged, this, &Navigation::track);
  connect(window_, &TMainForm::unitShown, this, &Navigation::unitShown);
  buildMenu();
}

Navigation::~Navigation() {
  // The builder stops as it goes, and tells this no more.
  disconnect(builder_, nullptr, this, nullptr);
  for (int i = 0; i < kViewCount; ++i) window_->view(i)->setNavigator(nullptr);
}

// The index of the unit shown is being built, or will be once its listing
// is there.
bool Navigation::indexComing() const {
  return !window_->currentFile().isEmpty() && (builder_->building() || window_->isListing() || !builder_->index());
}

void Navigation::buildMenu() {
  auto* go = new QMenu(tr("&Go"), window_);
  go->setObjectName(QStringLiteral("GoMenu"));
  auto add = [&](const QString& Text, const char* Name, const QKeySequence& Keys, auto&& Fn) {
    QAction* a = go->addAction(Text);
    a->setObjectName(QString::fromLatin1(Name));
    a->setShortcut(Keys);
    connect(a, &QAction::triggered, this, Fn);
    return a;
  };
  backAction_ = add(tr("&Back"), "GoBack", QKeySequence(Qt::ALT | Qt::Key_Left), [this] { goBack(); });
  forwardAction_ = add(tr("&Forward"), "GoForward", QKeySequence(Qt::ALT | Qt::Key_Right), [this] { goForward(); });
  go->addSeparator();
  add(tr("Go to &Declaration"), "GoDeclaration", QKeySequence(Qt::Key_F12), [this] {
    if (UnitTextView* v = focusedView()) goToDeclaration(v);
  });
  add(tr("Find &References"), "FindReferences", QKeySequence(Qt::SHIFT | Qt::Key_F12), [this] {
    // From the outline: the declaration picked there.
    const uint32_t picked = outline_->currentDecl();
    if (outline_->tree()->hasFocus() && picked != kNoEntry && outline_->index()) {
      showReferencesPanel();
      references_->showReferences(outline_->index(), picked, window_->currentFile());
      referencesStale_ = false;
      return;
    }
    if (UnitTextView* v = focusedView()) findReferences(v);
  });
  go->addSeparator();
  add(tr("&Outline"), "ShowOutline", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), [this] { showOutline(); });
  referencesAction_ = add(tr("References &panel"), "ShowReferences", QKeySequence(), [this](bool On) {
    if (On)
      showReferencesPanel();
    else
      references_->hide();
  });
  referencesAction_->setCheckable(true);
  references_->installEventFilter(this);
  QAction* options = window_->findChild<QAction*>(QStringLiteral("miOptions"));
  window_->menuBar()->insertMenu(options, go);
  updateActions();
}

void Navigation::updateActions() {
  backAction_->setEnabled(canGoBack());
  forwardAction_->setEnabled(canGoForward());
}

void Navigation::showOutline() {
  window_->sidePages()->setCurrentWidget(outline_);
  outline_->filterEdit()->setFocus();
  outline_->filterEdit()->selectAll();
}

void Navigation::showReferencesPanel() {
  if (!references_->isHidden()) return;
  references_->show();
  // A third of the height the first time; then as the user left it.
  QSplitter* split = window_->pagesSplitter();
  const QList<int> sizes = split->sizes();
  const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
  if (sizes.size() == 2 && (sizes[1] == 0 || !referencesSized_)) split->setSizes({total - total / 3, total / 3});
  referencesSized_ = true;
}

// The menu's check mark follows the panel, however it was hidden.
bool Navigation::eventFilter(QObject* O, QEvent* E) {
  if (O == references_ && (E->type() == QEvent::Show || E->type() == QEvent::Hide))
    referencesAction_->setChecked(E->type() == QEvent::Show);
  return QObject::eventFilter(O, E);
}

void Navigation::setJobs(unsigned Jobs) { builder_->setJobs(Jobs); }
void Navigation::stop() { builder_->stop(); }
void Navigation::note(const QString& Text) { window_->setMessage(Text); }

UnitTextView* Navigation::focusedView() const {
  for (int i : {int(vwSource), int(vwPascal)})
    if (QApplication::focusWidget() == window_->view(i)) return window_->view(i);
  const int shown = window_->pages()->currentIndex();
  return shown == vwSource || shown == vwPascal ? window_->view(shown) : nullptr;
}

uint32_t Navigation::shownUnit() const {
  const IndexRef& index = builder_->index();
  const QString file = window_->currentFile();
  return index && !file.isEmpty() ? index->UnitOfFile(LocalPath(file)) : kNoEntry;
}

bool Navigation::indexReady() const { return shownUnit() != kNoEntry; }

void Navigation::whenIndexReady(std::function<void()> Fn) {
  if (indexReady())
    Fn();
  else
    whenReady_.push_back(std::move(Fn));
}

Place Navigation::here() const {
  if (pending_) return pending_->To;
  Place p;
  p.File = window_->currentFile();
  p.View = std::max(window_->pages()->currentIndex(), 0);
  const UnitTextView* v = window_->view(p.View);
  const QTextCursor c = v->textCursor();
  p.Line = c.blockNumber();
  p.Column = c.positionInBlock();
  p.Scroll = v->verticalScrollBar()->value();
  return p;
}

// The place of the unit shown, kept up to date for when another unit is
// shown some other way (the file list, a recent file, a drop): by then the
// views hold the new unit.
void Navigation::track() {
  if (!pending_ && SameFile(window_->currentFile(), trackedFile_)) lastPlace_ = here();
}

void Navigation::record(const Place& From) {
  if (From.File.isEmpty()) return;
  if (back_.empty() || !SamePlace(back_.back(), From)) back_.push_back(From);
  if (back_.size() > kHistoryLength) back_.erase(back_.begin());
  forward_.clear();
  updateActions();
}

void Navigation::openPlace(const Place& To, bool Focus) {
  record(here());
  go(To, Focus);
}

void Navigation::go(const Place& To, bool Focus) {
  // The unit shown, with no listing on its way that would replace it.
  if (!pending_ && !window_->isListing() && SameFile(To.File, window_->currentFile())) {
    apply(To);
    if (Focus) window_->view(To.View)->setFocus();
    lastPlace_ = here();
    return;
  }
  pending_ = Pending{To, Focus};
  window_->ShowUnitFile(To.File);
}

void Navigation::apply(const Place& To) {
  window_->pages()->setCurrentIndex(To.View);
  UnitTextView* v = window_->view(To.View);
  if (To.Line == kFindName) {
    const int line = DeclarationLine(v->toPlainText().split('\n'), To.Name);
    v->showLine(std::max(line, 0), To.Name);
    note(line < 0 ? tr("No declaration of %1 in %2").arg(To.Name, QFileInfo(To.File).fileName()) : QString());
    if (To.Scroll >= 0) v->verticalScrollBar()->setValue(To.Scroll);
    return;
  }
  if (To.Column >= 0) {
    const QTextBlock b = v->document()->findBlockByNumber(std::clamp(To.Line, 0, std::max(v->blockCount() - 1, 0)));
    QTextCursor c(b);
    c.setPosition(b.position() + std::min(To.Column, std::max(b.length() - 1, 0)));
    v->setTextCursor(c);
  } else {
    v->showLine(To.Line, To.Name);
  }
  if (To.Scroll >= 0) v->verticalScrollBar()->setValue(To.Scroll);
  // A jump that worked: the note of one that did not is stale.
  note(QString());
}

bool Navigation::goBack() {
  if (back_.empty()) return false;
  const Place to = back_.back();
  back_.pop_back();
  forward_.push_back(here());
  updateActions();
  go(to, false);
  return true;
}

bool Navigation::goForward() {
  if (forward_.empty()) return false;
  const Place to = forward_.back();
  forward_.pop_back();
  back_.push_back(here());
  updateActions();
  go(to, false);
  return true;
}

void Navigation::unitShown() {
  const QString shown = window_->currentFile();
  if (pending_) {
    const Pending p = *pending_;
    pending_.reset();
    // Not when the file could not be shown, or another was asked for since.
    if (SameFile(shown, p.To.File)) {
      apply(p.To);
      if (p.Focus) window_->view(p.To.View)->setFocus();
    }
  } else if (!trackedFile_.isEmpty() && !SameFile(shown, trackedFile_)) {
    record(lastPlace_);
  }
  trackedFile_ = shown;
  lastPlace_ = here();
  if (!shown.isEmpty()) builder_->want(QFileInfo(shown).absolutePath(), shown, window_->settings().Listing);
  refreshOutline();
  updateIndexLabel();
  if (indexReady()) {
    auto ready = std::move(whenReady_);
    whenReady_.clear();
    for (auto& fn : ready) fn();
  }
}

void Navigation::optionsChanged() {
  // The lines of the index were those of the old options.
  builder_->forget();
  if (references_->index()) referencesStale_ = true;
  refreshOutline();
  updateIndexLabel();
}

void Navigation::indexBuilt() {
  const IndexRef& index = builder_->index();
  // Each unit that could not be read is named once, by the first index
  // that left it out; the later ones count it.
  QStringList fresh;
  for (const ReferenceIndexError& e : index->Errors()) {
    const QString file = FromLocal(e.File), message = Q(e.Message);
    const QString error = QStringLiteral("%1: %2").arg(QFileInfo(file).absoluteFilePath(), message);
    if (std::find(errorsSeen_.begin(), errorsSeen_.end(), error) != errorsSeen_.end()) continue;
    errorsSeen_.push_back(error);
    fresh << QStringLiteral("%1: %2").arg(Shown(QFileInfo(file).fileName()), Shown(message));
  }
  freshErrors_ = fresh.join(QStringLiteral("; "));
  updateIndexLabel();
  refreshOutline();
  if (waitingQuery_) {
    const Query q = *waitingQuery_;
    waitingQuery_.reset();
    listReferences(q);
  }
  if (referencesStale_ && references_->index()) {
    // Listed again with the options now: the same declaration, at its new lines.
    const IndexRef old = references_->index();
    const std::string name = old->QualifiedName(references_->decl());
    const std::string_view file = old->FileOf(references_->decl());
    for (uint32_t d : index->Find(name))
      if (index->FileOf(d) == file && index->QualifiedName(d) == name) {
        references_->showReferences(index, d, window_->currentFile());
        break;
      }
    referencesStale_ = false;
  }
  if (indexReady()) {
    auto ready = std::move(whenReady_);
    whenReady_.clear();
    for (auto& fn : ready) fn();
  }
  emit indexChanged();
}

void Navigation::updateIndexLabel() {
  QString text, tip;
  const IndexRef& index = builder_->index();
  if (builder_->building()) {
    const QString folder = builder_->buildingFolder();
    text = tr("Indexing %1: %2 of %3 units")
               .arg(QFileInfo(folder).fileName().isEmpty() ? folder : QFileInfo(folder).fileName())
               .arg(builder_->unitsDone())
               .arg(builder_->unitsKnown());
    tip = tr("The units of %1 and those they use are being indexed for F12, Shift+F12 and the outline").arg(folder);
  } else if (index) {
    const size_t units = index->Units().size();
    text = units == 1 ? tr("Index: 1 unit") : tr("Index: %1 units").arg(units);
    tip = tr("The units of %1 and those they use").arg(builder_->folder());
    if (!index->Errors().empty()) {
      text += tr(", %1 left out").arg(index->Errors().size());
      if (!freshErrors_.isEmpty()) text += QStringLiteral(": ") + freshErrors_;
      tip += tr("; left out:");
      for (const ReferenceIndexError& e : index->Errors())
        tip += QStringLiteral("\n%1: %2").arg(Shown(QDir::toNativeSeparators(FromLocal(e.File))), Shown(Q(e.Message)));
    }
  }
  indexLabel_->setToolTip(tip);
  indexLabel_->setText(indexLabel_->fontMetrics().elidedText(text, Qt::ElideRight, 520));
}

void Navigation::refreshOutline() {
  const uint32_t unit = shownUnit();
  const IndexRef& index = builder_->index();
  if (unit == kNoEntry) {
    const QString file = window_->currentFile();
    QString why = file.isEmpty() ? tr("No unit shown") : tr("Not in the index");
    if (indexComing()) why = tr("Indexing the folder...");
    if (index && !file.isEmpty())
      for (const ReferenceIndexError& e : index->Errors())
        if (SameFile(FromLocal(e.File), file)) why = tr("Not indexed: %1").arg(Q(e.Message));
    outline_->showNote(why);
    return;
  }
  if (!outline_->shows(index, unit)) {
    const UnitTextView* source = window_->view(vwSource);
    outline_->showUnit(index, unit, [source](int Line) { return source->document()->findBlockByNumber(Line - 1).text(); });
  }
  followCaret();
}

void Navigation::followCaret() {
  if (!outline_->shows(builder_->index(), shownUnit())) return;
  outline_->follow(window_->view(vwSource)->textCursor().blockNumber() + 1);
}

bool Navigation::openDeclaration(uint32_t Decl, bool Focus) {
  const IndexRef& index = outline_->index();
  if (!index || Decl >= index->DeclCount()) return false;
  const RefDecl d = index->Decl(Decl);
  if (d.Unit == kNoEntry || d.Line == 0) return false;
  openPlace(Place{FromLocal(index->FileOf(Decl)), vwSource, static_cast<int>(d.Line) - 1, -1, -1, LastPart(Q(index->DeclName(Decl)))},
            Focus);
  return true;
}

Navigation::Query Navigation::queryAt(UnitTextView* View) const {
  const QTextCursor c = View->textCursor();
  const QString text = c.block().text();
  Query q;
  q.File = window_->currentFile();
  // The lines of the index are the Source view's.
  q.Line = View == window_->view(vwSource) ? c.blockNumber() : -1;
  q.Name = IdentifierAt(text, c.positionInBlock());
  q.Qualified = QualifiedNameAt(text, c.positionInBlock());
  return q;
}

bool Navigation::goToDeclaration(UnitTextView* View) {
  const Query q = queryAt(View);
  if (q.Name.isEmpty()) return false;
  const bool source = View == window_->view(vwSource);
  const int viewIndex = source ? int(vwSource) : int(vwPascal);
  const int caretLine = View->textCursor().blockNumber();
  QStringList lines;
  auto text = [&]() -> const QStringList& {
    if (lines.isEmpty()) lines = View->toPlainText().split('\n');
    return lines;
  };
  auto within = [&](int Line, const QString& Name) {
    openPlace(Place{q.File, viewIndex, Line, -1, -1, Name});
    return true;
  };
  // The routine around the caret first: its labels and locals. In the
  // Pascal form, any declaration of its text.
  const QTextDocument* doc = View->document();
  const int local = source ? RoutineDeclarationLine([doc](int I) { return doc->findBlockByNumber(I).text(); },
                                                    doc->blockCount(), q.Name, caretLine)
                           : DeclarationLine(text(), q.Name, caretLine);
  if (local >= 0) return within(local, q.Name);

  const IndexRef index = builder_->index();
  const uint32_t unit = shownUnit();
  Resolved r;
  if (unit != kNoEntry) r = Resolve(*index, unit, q.Line >= 0 ? static_cast<uint32_t>(q.Line) + 1 : 0, q.Qualified);
  const RefDecl d = r.Decl != kNoEntry ? index->Decl(r.Decl) : RefDecl{};
  const QString name = r.Decl != kNoEntry ? LastPart(Q(index->DeclName(r.Decl))) : q.Name;
  if (r.OwnLine) {
    // Where it is declared: to its code, and from its code back.
    const uint32_t at = static_cast<uint32_t>(q.Line) + 1;
    uint32_t to = 0;
    if (at == d.Line && d.BodyLine != 0 && d.BodyLine != d.Line) to = d.BodyLine;
    if (at == d.BodyLine && d.Line != 0 && d.Line != d.BodyLine) to = d.Line;
    if (to == 0) {
      note(tr("%1 is declared here").arg(QString::fromStdString(index->QualifiedName(r.Decl))));
      return false;
    }
    return within(static_cast<int>(to) - 1, name);
  }
  const bool known = r.Decl != kNoEntry && d.Unit != kNoEntry && d.Line != 0;
  if (known && d.Unit == unit && source) return within(static_cast<int>(d.Line) - 1, name);
  // The text of the listing: for a name the index does not hold (a member
  // of an enumeration), or before it is built. A dotted name the index
  // knows is its to tell.
  if (source && !(known && q.Qualified.contains('.')))
    if (const int line = DeclarationLine(text(), q.Name, caretLine); line >= 0) return within(line, q.Name);
  if (known) {
    openPlace(Place{FromLocal(index->FileOf(r.Decl)), vwSource, static_cast<int>(d.Line) - 1, -1, -1, name});
    return true;
  }
  // Imported from a unit that was read but holds no declaration of it (a
  // member of an enumeration): looked for in that unit's listing.
  if (r.Decl != kNoEntry && d.Unit == kNoEntry)
    for (uint32_t used : index->Units()[unit].Uses)
      if (used != kNoEntry && used != unit &&
          Q(index->Units()[used].Name).compare(Q(index->UnitName(r.Decl)), Qt::CaseInsensitive) == 0) {
        openPlace(Place{FromLocal(index->Units()[used].File), vwSource, kFindName, -1, -1, q.Name});
        return true;
      }
  QString why;
  if (r.Decl != kNoEntry && d.Unit == kNoEntry)
    why = tr(" (%1 is not among the units read)").arg(Q(index->UnitName(r.Decl)));
  else if (unit == kNoEntry && indexComing())
    why = tr(" (the index of the folder is being built)");
  note(tr("No declaration of %1 found%2").arg(q.Qualified, why));
  return false;
}

bool Navigation::findReferences(UnitTextView* View) {
  const Query q = queryAt(View);
  if (q.Name.isEmpty()) return false;
  showReferencesPanel();
  listReferences(q);
  return true;
}

void Navigation::listReferences(const Query& Qy) {
  const IndexRef index = builder_->index();
  const uint32_t unit = index ? index->UnitOfFile(LocalPath(Qy.File)) : kNoEntry;
  if (unit == kNoEntry) {
    // Being built, or to be built once the unit is listed: the query waits.
    if (indexComing()) {
      waitingQuery_ = Qy;
      references_->showNote(tr("References of %1: waiting for the index of the folder...").arg(Qy.Qualified.toHtmlEscaped()));
      return;
    }
    QString why = tr("the unit is not in the index");
    for (const ReferenceIndexError& e : index->Errors())
      if (SameFile(FromLocal(e.File), Qy.File)) why = tr("the unit could not be indexed: %1").arg(Q(e.Message));
    references_->showNote(tr("References of %1: %2").arg(Qy.Qualified, why).toHtmlEscaped());
    return;
  }
  waitingQuery_.reset();
  const Resolved r = Resolve(*index, unit, Qy.Line >= 0 ? static_cast<uint32_t>(Qy.Line) + 1 : 0, Qy.Qualified);
  if (r.Decl == kNoEntry) {
    const QString text = tr("%1: not found in the units indexed").arg(Qy.Qualified);
    references_->showNote(text.toHtmlEscaped());
    note(text);
    return;
  }
  references_->showReferences(index, r.Decl, Qy.File);
  referencesStale_ = false;
}

}  // namespace morvia::ui
