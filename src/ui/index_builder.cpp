#include "ui/index_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace morvia::ui {

namespace {

std::string LocalPath(const QString& P) { return QFile::encodeName(P).toStdString(); }

QString SameFolder(const QString& Folder) {
  const QFileInfo info(Folder);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

IndexBuilder::IndexBuilder(QObject* Parent) : QObject(Parent), ticker_(new QTimer(this)) {
  ticker_->setInterval(150);
  connect(ticker_, &QTimer::timeout, this, &IndexBuilder::progressed);
}

IndexBuilder::~IndexBuilder() {
  stop();
  for (auto* w : findChildren<QFutureWatcher<IndexRef>*>()) w->waitForFinished();
}

// A file the index read, or could not read (it is not built again for it).
bool IndexBuilder::Holds(const IndexRef& Index, const QString& File) {
  if (!Index) return false;
  const std::string path = LocalPath(File);
  if (Index->UnitOfFile(path) != kNoEntry) return true;
  const QFileInfo file(File);
  for (const ReferenceIndexError& e : Index->Errors())
    if (QFileInfo(QFile::decodeName(QByteArray::fromStdString(e.File))) == file) return true;
  return false;
}

void IndexBuilder::want(const QString& Folder, const QString& File, const ListingOptions& Options) {
  const QString folder = SameFolder(Folder);
  if (build_ && build_->Folder == folder) return;
  if (index_ && folder_ == folder && Holds(index_, File)) {
    stop();
    return;
  }
  if (previous_ && previousFolder_ == folder && Holds(previous_, File)) {
    stop();
    std::swap(index_, previous_);
    std::swap(folder_, previousFolder_);
    emit built();
    return;
  }
  start(folder, File, Options);
}

void IndexBuilder::forget() {
  stop();
  index_.reset();
  previous_.reset();
  folder_.clear();
  previousFolder_.clear();
}

void IndexBuilder::stop() {
  if (!build_) return;
  // Its watcher goes once it has finished; what it built is not taken.
  build_->Stop.request_stop();
  build_.reset();
  ticker_->stop();
  emit progressed();
}

void IndexBuilder::start(const QString& Folder, const QString& File, const ListingOptions& Options) {
  stop();
  build_ = std::make_unique<Build>();
  build_->Folder = Folder;
  build_->Counts = std::make_shared<Progress>();
  ReferenceIndexOptions o;
  // The file too, in case its name is not that of a unit file.
  o.Paths = {LocalPath(Folder), LocalPath(QFileInfo(File).absoluteFilePath())};
  o.UsedUnits = true;
  o.Jobs = jobs_;
  o.Listing = Options;
  // The index reads regular files only: a pipe shown in the window is the
  // listing's to read, and the index must neither wait for it nor take its bytes.
  o.Listing.Wait.RegularOnly = true;
  o.Stop = build_->Stop.get_token();
  o.Progress = [counts = build_->Counts](const ReferenceIndexProgress& P) {
    counts->Done = P.UnitsDone;
    counts->Known = P.UnitsKnown;
  };
  auto* watcher = new QFutureWatcher<IndexRef>(this);
  build_->Watcher = watcher;
  connect(watcher, &QFutureWatcher<IndexRef>::finished, this, [this, watcher] { finished(watcher); });
  watcher->setFuture(QtConcurrent::run([o] { return std::make_shared<const ReferenceIndex>(BuildReferenceIndex(o)); }));
  ticker_->start();
  emit progressed();
}

void IndexBuilder::finished(QFutureWatcher<IndexRef>* Watcher) {
  Watcher->deleteLater();
  if (!build_ || build_->Watcher != Watcher) return;  // stopped, or no longer wanted
  IndexRef made = Watcher->result();
  const QString folder = build_->Folder;
  build_.reset();
  ticker_->stop();
  if (index_ && folder_ != folder) {
    previous_ = std::move(index_);
    previousFolder_ = folder_;
  }
  index_ = std::move(made);
  folder_ = folder;
  emit built();
}

QString IndexBuilder::buildingFolder() const { return build_ ? build_->Folder : QString(); }
size_t IndexBuilder::unitsDone() const { return build_ ? build_->Counts->Done.load() : 0; }
size_t IndexBuilder::unitsKnown() const { return build_ ? build_->Counts->Known.load() : 0; }

}  // namespace morvia::ui
