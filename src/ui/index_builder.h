// The reference index of the folder of the unit shown, and of the units
// its units use, built off the window's thread on all cores (or as many
// threads as asked). One folder at a time: asking for another stops the
// build that is no longer wanted; the index built last stays at hand until
// the new one is there, and the one before it is kept for going back.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <stop_token>

#include "listing/reference_index.h"

class QTimer;

namespace morvia::ui {

using IndexRef = std::shared_ptr<const ReferenceIndex>;

class IndexBuilder : public QObject {
  Q_OBJECT
 public:
  explicit IndexBuilder(QObject* Parent = nullptr);
  // Stops a build that runs and waits for it.
  ~IndexBuilder() override;

  // Threads of a build; 0: the cores the process may run on.
  void setJobs(unsigned Jobs) { jobs_ = Jobs; }

  // The index of Folder with File, listed with Options: nothing is done
  // when the index at hand (or being built) is of that folder and holds
  // File; the one before is taken back when it is; else it is built.
  void want(const QString& Folder, const QString& File, const ListingOptions& Options);
  // The options changed: the indexes at hand are of the old ones, and go.
  void forget();
  // Stops the build that runs, if any (the window closes).
  void stop();

  // The index at hand (null before the first) and its folder.
  const IndexRef& index() const { return index_; }
  QString folder() const { return folder_; }
  bool building() const { return build_ != nullptr; }
  // The folder being built, and its units done and known so far.
  QString buildingFolder() const;
  size_t unitsDone() const;
  size_t unitsKnown() const;

 signals:
  // A new index is at hand.
  void built();
  // While building, a few times a second.
  void progressed();

 private:
  struct Progress {
    std::atomic<size_t> Done{0}, Known{0};
  };
  struct Build {
    QString Folder;
    std::stop_source Stop;
    std::shared_ptr<Progress> Counts;
    QFutureWatcher<IndexRef>* Watcher = nullptr;
  };
  void start(const QString& Folder, const QString& File, const ListingOptions& Options);
  void finished(QFutureWatcher<IndexRef>* Watcher);
  static bool Holds(const IndexRef& Index, const QString& File);

  unsigned jobs_ = 0;
  IndexRef index_;
  QString folder_;
  IndexRef previous_;
  QString previousFolder_;
  std::unique_ptr<Build> build_;
  QTimer* ticker_;
};

}  // namespace morvia::ui
