// The options dialog: the twelve listing options as check boxes in the group
// "Flags", each with a tooltip saying what it does, the line width, and OK
// and Cancel. The boxes are set from the options when the dialog opens; OK
// copies them back, Cancel, Escape and the window's close button leave the
// options as they were.
#pragma once

#include <QDialog>
#include <array>

#include "listing/listing_api.h"

class QCheckBox;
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
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* E) override;

 private:
  ListingOptions& options_;
  std::array<QCheckBox*, 12> boxes_{};
  QSpinBox* width_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace morvia::ui
