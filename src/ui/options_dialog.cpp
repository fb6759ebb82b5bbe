/*
 * Builds the options form from the OptionBoxes table, whose entries hold a caption, an object name
 * and a pointer to a flag member. One index runs through both the table and boxes_: showing the
 * dialog reads flag i into box i, and done writes box i back.
 */
#include "ui/options_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/option_boxes.h"

namespace morvia::ui {

namespace {
// The length is passed on because a string_view need not end in a zero byte.
QString Text(std::string_view S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }
}  // namespace

TfrmOptions::TfrmOptions(TOptionFlags& Flags, QWidget* Parent) : QDialog(Parent), flags_(Flags) {
  setObjectName(Text(OptionsFormName));
  setWindowTitle(Text(OptionsFormCaption));
  auto* group = new QGroupBox(Text(OptionsGroupCaption), this);
  group->setObjectName(Text(OptionsGroupName));
  auto* boxLayout = new QVBoxLayout(group);
  boxLayout->setSpacing(2);
  for (size_t i = 0; i < OptionBoxes.size(); ++i) {
    auto* cb = new QCheckBox(Text(OptionBoxes[i].Caption), group);
    cb->setObjectName(Text(OptionBoxes[i].Name));
    boxLayout->addWidget(cb);
    // The group owns the box. boxes_ has 12 places, so the table must not grow beyond that without
    // it.
    boxes_[i] = cb;
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setObjectName(QStringLiteral("bbtnOK"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmOptions::showEvent(QShowEvent* E) {
  // Each opening shows the options as they are now.
  for (size_t i = 0; i < OptionBoxes.size(); ++i) boxes_[i]->setChecked(flags_.*(OptionBoxes[i].Flag));
  QDialog::showEvent(E);
}

void TfrmOptions::done(int Result) {
  // Written before QDialog::done, so that handlers of its finished signal find the new flags.
  for (size_t i = 0; i < OptionBoxes.size(); ++i) flags_.*(OptionBoxes[i].Flag) = boxes_[i]->isChecked();
  QDialog::done(Result);
}

}  // namespace morvia::ui
