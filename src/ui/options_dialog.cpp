#include "ui/options_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "settings/option_boxes.h"

namespace morvia::ui {

namespace {
QString Text(std::string_view S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }
}  // namespace

TfrmOptions::TfrmOptions(ListingOptions& Options, QWidget* Parent) : QDialog(Parent), options_(Options) {
  setObjectName(Text(OptionsFormName));
  setWindowTitle(Text(OptionsFormCaption));
  auto* group = new QGroupBox(Text(OptionsGroupCaption), this);
  group->setObjectName(Text(OptionsGroupName));
  auto* boxLayout = new QVBoxLayout(group);
  boxLayout->setSpacing(2);
  for (size_t i = 0; i < OptionBoxes.size(); ++i) {
    auto* cb = new QCheckBox(Text(OptionBoxes[i].Caption), group);
    cb->setObjectName(Text(OptionBoxes[i].Name));
    cb->setToolTip(Text(OptionBoxes[i].Hint));
    boxLayout->addWidget(cb);
    boxes_[i] = cb;
  }
  width_ = new QSpinBox(this);
  width_->setObjectName(Text(LineWidthName));
  width_->setRange(0, MaxLineWidth);
  width_->setSpecialValueText(tr("no wrapping"));
  width_->setToolTip(Text(LineWidthHint));
  auto* widthRow = new QFormLayout;
  widthRow->addRow(Text(LineWidthCaption) + ':', width_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setObjectName(QStringLiteral("bbtnOK"));
  cancel_ = buttons->button(QDialogButtonBox::Cancel);
  cancel_->setObjectName(QStringLiteral("bbtnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(widthRow);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmOptions::showEvent(QShowEvent* E) {
  // Each opening shows the options as they are now.
  for (size_t i = 0; i < OptionBoxes.size(); ++i) boxes_[i]->setChecked(options_.*(OptionBoxes[i].Flag));
  width_->setValue(options_.LineWidth);
  QDialog::showEvent(E);
}

void TfrmOptions::done(int Result) {
  // Only OK changes the options; Cancel, Escape and the close button
  // (rejections all) leave them as they were when the dialog opened.
  if (Result == QDialog::Accepted) {
    for (size_t i = 0; i < OptionBoxes.size(); ++i) options_.*(OptionBoxes[i].Flag) = boxes_[i]->isChecked();
    options_.LineWidth = width_->value();
  }
  QDialog::done(Result);
}

}  // namespace morvia::ui
