/*
 * Builds the dialog that edits the listing options and moves values between them and the widgets.
 * The constructor only creates and lays out the widgets; showEvent fills them from options_, and
 * done writes them back when the dialog is accepted. In between, edits live in the widgets alone.
 * An option added here therefore needs its widget, its load in showEvent and its store in done.
 */
#include "ui/options_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "settings/option_boxes.h"

namespace morvia::ui {

namespace {
// Passes the length along, since a string_view need not end in a null character.
QString Text(std::string_view S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }
}  // namespace

TfrmOptions::TfrmOptions(ListingOptions& Options, QWidget* Parent) : QDialog(Parent), options_(Options) {
  setObjectName(Text(OptionsFormName));
  setWindowTitle(Text(OptionsFormCaption));
  auto* group = new QGroupBox(Text(OptionsGroupCaption), this);
  group->setObjectName(Text(OptionsGroupName));
  auto* boxLayout = new QVBoxLayout(group);
  boxLayout->setSpacing(2);
  // One check box per entry of OptionBoxes, in its order. boxes_[i] must stay paired with
  // OptionBoxes[i], because showEvent and done find the option of a box by that shared index.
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
  // A spin box shows this text in place of its minimum, so a width of 0 reads as "no wrapping"
  // while value() still returns 0.
  width_->setSpecialValueText(tr("no wrapping"));
  width_->setToolTip(Text(LineWidthHint));
  auto* widthRow = new QFormLayout;
  widthRow->addRow(Text(LineWidthCaption) + ':', width_);

  // Where the used units are looked for, after the unit's own folder.
  auto* library = new QGroupBox(tr("Library"), this);
  library->setObjectName(QStringLiteral("gbLibrary"));
  auto* libraryRows = new QFormLayout(library);
  root_ = new QLineEdit(library);
  root_->setObjectName(QStringLiteral("edDelphiRoot"));
  root_->setToolTip(tr("The folder of an installed Delphi: it stands for $(DELPHI) in the search path"));
  auto* browse = new QPushButton(tr("..."), library);
  browse->setObjectName(QStringLiteral("btnBrowseRoot"));
  browse->setToolTip(tr("Choose the folder"));
  connect(browse, &QPushButton::clicked, this, [this] {
    // The result is empty when the folder dialog is cancelled, and the path already typed then
    // stays. A chosen folder goes only into the edit, so it too is dropped if the options dialog
    // is cancelled.
    QString dir = QFileDialog::getExistingDirectory(this, tr("Delphi root"), root_->text());
    if (!dir.isEmpty()) root_->setText(dir);
  });
  auto* rootRow = new QHBoxLayout;
  rootRow->addWidget(root_, 1);
  rootRow->addWidget(browse);
  libraryRows->addRow(tr("Delphi root:"), rootRow);
  searchPath_ = new QLineEdit(library);
  searchPath_->setObjectName(QStringLiteral("edSearchPath"));
  searchPath_->setMinimumWidth(320);
  searchPath_->setPlaceholderText(QStringLiteral("$(DELPHI)/Lib;/path/to/units"));
  searchPath_->setToolTip(
      tr("The folders searched for used units, separated by ';', after the folder of the unit shown"));
  libraryRows->addRow(tr("Search path:"), searchPath_);
  ignoreStamps_ = new QCheckBox(tr("Ignore stamps"), library);
  ignoreStamps_->setObjectName(QStringLiteral("cbIgnoreStamps"));
  ignoreStamps_->setToolTip(
      tr("Take a used unit of the same generation even when its stamp differs from the one recorded "
         "(another build of the same library): its names are then found by name"));
  // The empty label keeps the box in the column of the fields above.
  libraryRows->addRow(QString(), ignoreStamps_);
  // Created without text; showEvent fills it, and hides it when there are no extra folders.
  extraDirs_ = new QLabel(library);
  extraDirs_->setObjectName(QStringLiteral("lbExtraDirs"));
  extraDirs_->setWordWrap(true);
  libraryRows->addRow(QString(), extraDirs_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setObjectName(QStringLiteral("bbtnOK"));
  cancel_ = buttons->button(QDialogButtonBox::Cancel);
  cancel_->setObjectName(QStringLiteral("bbtnCancel"));
  // accept() and reject() both end in done(), which tells them apart by its result code.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(widthRow);
  layout->addWidget(library);
  layout->addWidget(buttons);
  // Holds the dialog at the size its contents ask for: it adapts when the label of extra folders
  // appears or goes, and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmOptions::showEvent(QShowEvent* E) {
  // Each opening shows the options as they are now.
  for (size_t i = 0; i < OptionBoxes.size(); ++i) boxes_[i]->setChecked(options_.*(OptionBoxes[i].Flag));
  // setValue clamps to the range set in the constructor, so a negative width would show as 0, and
  // OK would then store that 0.
  width_->setValue(options_.LineWidth);
  root_->setText(QString::fromStdString(options_.Library.DelphiRoot));
  searchPath_->setText(QString::fromStdString(options_.Library.SearchPath));
  ignoreStamps_->setChecked(options_.Library.IgnoreStamps);
  // The folders of this run (-I, MORVIA_PATH) are searched too, after the
  // search path, but are not settings.
  QStringList extra;
  for (const std::string& d : options_.Library.ExtraDirs) extra << QString::fromStdString(d);
  extraDirs_->setText(extra.isEmpty() ? QString() : tr("Also searched in this run (-I, MORVIA_PATH): %1").arg(extra.join("; ")));
  extraDirs_->setVisible(!extra.isEmpty());
  QDialog::showEvent(E);
}

void TfrmOptions::done(int Result) {
  // Only OK changes the options; Cancel, Escape and the close button
  // (rejections all) leave them as they were when the dialog opened.
  if (Result == QDialog::Accepted) {
    // Flag is a pointer to a member of the options, so the .* writes the very field that showEvent
    // read for this box.
    for (size_t i = 0; i < OptionBoxes.size(); ++i) options_.*(OptionBoxes[i].Flag) = boxes_[i]->isChecked();
    options_.LineWidth = width_->value();
    // Only white space at the ends is cut; spaces inside a path are kept. ExtraDirs is not written
    // back, so it stays as this run set it.
    options_.Library.DelphiRoot = root_->text().trimmed().toStdString();
    options_.Library.SearchPath = searchPath_->text().trimmed().toStdString();
    options_.Library.IgnoreStamps = ignoreStamps_->isChecked();
  }
  // Comes after the copying, as the base class closes the dialog and emits its finished and
  // accepted signals here: whoever handles those finds the new options in place.
  QDialog::done(Result);
}

}  // namespace morvia::ui
