// The options dialog: the twelve listing options as check boxes in the group
// "Flags" and an OK button. The boxes are set from the options when the
// dialog opens, and every close, by OK or otherwise, copies them back.
#pragma once

#include <QDialog>
#include <array>

#include "output/options.h"

class QCheckBox;
class QPushButton;

namespace morvia::ui {

class TfrmOptions : public QDialog {
  Q_OBJECT
 public:
  // Flags is the window's copy of the options; it outlives the dialog.
  TfrmOptions(TOptionFlags& Flags, QWidget* Parent = nullptr);

  QCheckBox* box(int I) const { return boxes_[static_cast<size_t>(I)]; }
  QPushButton* okButton() const { return ok_; }

  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* E) override;

 private:
  TOptionFlags& flags_;
  std::array<QCheckBox*, 12> boxes_{};
  QPushButton* ok_ = nullptr;
};

}  // namespace morvia::ui
