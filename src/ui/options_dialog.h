// The options dialog: the twelve listing options as check boxes in the group
// "Flags", each with a tooltip saying what it does, the line width, the
// library the used units are looked for in (the Delphi root, the search path,
// whether a used unit's stamp may differ), and OK and Cancel. The boxes are set from the options when the dialog opens; OK
// copies them back, Cancel, Escape and the window's close button leave the
// options as they were.
#pragma once

#include <QDialog>
#include <array>

#include "listing/listing_api.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace morvia::ui {

class TfrmOptions : public QDialog {
  Q_OBJECT
 public:
  // Options is the window's copy of the options; it outlives the dialog.
  TfrmOptions(ListingOptions& Options, QWidget* Parent = nullptr);

  QCheckBox* box(int I) const { return boxes_[static_cast<size_t>(I)]; }
  QSpinBox* widthBox() const { return width_; }
  QLineEdit* rootEdit() const { return root_; }
  QLineEdit* searchPathEdit() const { return searchPath_; }
  QCheckBox* ignoreStampsBox() const { return ignoreStamps_; }
  QLabel* extraDirsLabel() const { return extraDirs_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* E) override;

 private:
  ListingOptions& options_;
  std::array<QCheckBox*, 12> boxes_{};
  QSpinBox* width_ = nullptr;
  QLineEdit* root_ = nullptr;
  QLineEdit* searchPath_ = nullptr;
  QCheckBox* ignoreStamps_ = nullptr;
  QLabel* extraDirs_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace morvia::ui
