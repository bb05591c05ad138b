#include "setup/SetupDialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <string>
#include <utility>

#include "agent/CommandObject.h"
#include "agent/ControllerCommands.h"
#include "setup/ShowInformation.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"
#include "support/modStringRes.h"
#include "support/modUtilities.h"

namespace setup {

namespace {

// The dialogs are laid out in twips; the screen shows 15 of them to a pixel.
constexpr double kTwipsPerPixel = 15.0;

int Px(int twips) { return qRound(twips / kTwipsPerPixel); }
QPoint Px(QPoint twips) { return {Px(twips.x()), Px(twips.y())}; }
QRect Px(const QRect& twips) { return {Px(twips.x()), Px(twips.y()), Px(twips.width()), Px(twips.height())}; }

// The three buttons stand at the same place in every dialog.
const QRect kOkButton{2600, 60, 1125, 345};
const QRect kCancelButton{2600, 480, 1125, 345};
const QRect kHelpButton{2600, 900, 1125, 345};
constexpr long kStringOK = 110004;
constexpr long kStringCancel = 110005;
constexpr long kStringHelp = 110008;
// The least room between a caption or unit and the buttons, twips.
constexpr int kCaptionGap = 120;

// The first query waits for one turn of the event loop, so that the Agent's
// Initialize has returned to the host before anything is sent.
constexpr int kLoadDelayMs = 1;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// x written with pattern and shown with the user's decimal separator.
QString LocaleText(double x, const QString& pattern) {
  QString text = pattern.isEmpty() ? Q(support::GeneralText(x)) : Q(support::FormattedText(x, S(pattern)));
  const int point = text.indexOf(u'.');
  if (point >= 0) text.replace(point, 1, Q(support::DecimalSeparator()));
  return text;
}

// A box text the way a user can type it: an optional leading "-" (a value
// the controller reported may carry one), digits, and at most one decimal
// separator, with at least one digit. Anything else (a pasted text with
// blanks, letters or a "," of its own) would change the command's arguments.
bool IsTypedNumber(const QString& text) {
  const QString sep = Q(support::DecimalSeparator());
  int i = text.startsWith(u'-') ? 1 : 0;
  bool digit = false;
  bool separator = false;
  while (i < text.size()) {
    if (text[i].isDigit() && text[i].unicode() < 128) {
      digit = true;
      ++i;
    } else if (!sep.isEmpty() && !separator && QStringView(text).mid(i).startsWith(sep)) {
      separator = true;
      i += int(sep.size());
    } else {
      return false;
    }
  }
  return digit;
}

// True for the keys the window handles itself whichever control has the focus.
bool IsWindowKey(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_F1;
}

}  // namespace

SetupDialog::SetupDialog(Design design, QWidget* parent) : agent::CommandWindow(parent), design_(std::move(design)) {
  setObjectName(QString::fromLatin1(design_.windowClass));
  // A fixed dialog border with a close box, no minimise or maximise button.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(Px(design_.size.width()), Px(design_.size.height()));

  // Created in tab order: the boxes first, then the buttons.
  for (const ValueDesign& v : design_.values) {
    auto* caption = new QLabel(this);
    caption->setObjectName(QString::fromLatin1(v.labelName));
    caption->move(Px(v.labelAt));
    captions_.push_back(caption);

    auto* box = new QLineEdit(this);
    box->setObjectName(QString::fromLatin1(v.boxName));
    box->setGeometry(Px(v.box));
    box->installEventFilter(this);
    boxes_.push_back(box);

    auto* units = new QLabel(this);
    units->setObjectName(QString::fromLatin1(v.unitsName));
    units->move(Px(v.unitsAt));
    units_.push_back(units);
  }
  // A caption belongs to its box: clicking it or its mnemonic moves there.
  for (std::size_t i = 0; i < boxes_.size(); ++i) captions_[i]->setBuddy(boxes_[i]);

  auto makeButton = [this](const char* name, const QRect& at) {
    auto* button = new QPushButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(Px(at));
    button->setAutoDefault(false);
    return button;
  };
  cmdOK_ = makeButton("cmdOK", kOkButton);
  cmdOK_->setDefault(true);
  cmdCancel_ = makeButton("cmdCancel", kCancelButton);
  cmdHelp_ = makeButton("cmdHelp", kHelpButton);
  connect(cmdOK_, &QPushButton::clicked, this, &SetupDialog::cmdOK_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &SetupDialog::cmdCancel_Click);
  connect(cmdHelp_, &QPushButton::clicked, this, &SetupDialog::cmdHelp_Click);

  tmrLoad_ = new QTimer(this);
  tmrLoad_->setObjectName(QStringLiteral("tmrLoad"));
  tmrLoad_->setInterval(kLoadDelayMs);
  connect(tmrLoad_, &QTimer::timeout, this, &SetupDialog::tmrLoad_Timer);
}

SetupDialog::~SetupDialog() = default;

QLineEdit* SetupDialog::ValueBox(int i) const {
  if (i < 0 || i >= ValueCount()) return nullptr;
  return boxes_[std::size_t(i)];
}

void SetupDialog::Start(agent::CommandObject* owner, const QString& /*sCmdLine*/) {
  if (owner == nullptr) support::Raise(support::kObjectNotSet, design_.windowClass);
  owner_ = owner;
  common_ = owner->CommonData();
  Form_Load();
  tmrLoad_->start();
}

void SetupDialog::Unload() {
  if (IsUnloaded()) return;
  tmrLoad_->stop();
  owner_ = nullptr;
  common_.reset();
  agent::CommandWindow::Unload();
}

host::CommonData& SetupDialog::Common() {
  if (!common_) support::Raise(support::kObjectNotSet, design_.windowClass);
  return *common_;
}

void SetupDialog::Form_Load() {
  modUtilities::ApplySystemFont(this);

  setWindowTitle(modStringRes::GetResString(design_.captionString));
  const long unitString = Common().Inches() ? design_.unitsInches : design_.unitsMillimetres;
  const QString unit = modStringRes::GetResString(unitString);
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    captions_[i]->setText(modStringRes::GetResString(design_.values[i].labelString));
    captions_[i]->adjustSize();
    units_[i]->setText(unit);
    units_[i]->adjustSize();
  }
  cmdOK_->setText(modStringRes::GetResString(kStringOK));
  cmdCancel_->setText(modStringRes::GetResString(kStringCancel));
  cmdHelp_->setText(modStringRes::GetResString(kStringHelp));
  MakeRoomForCaptions();
  modUtilities::CenterForm(this);
  boxes_.front()->setFocus();
}

void SetupDialog::MakeRoomForCaptions() {
  // Captions in some languages run longer than the design allows for: the
  // buttons then move right, and the window grows with them, rather than
  // covering the text.
  int textRight = 0;
  for (const QLabel* label : captions_) textRight = std::max(textRight, label->geometry().right());
  for (const QLabel* label : units_) textRight = std::max(textRight, label->geometry().right());
  const int needed = textRight + 1 + Px(kCaptionGap) - cmdOK_->x();
  if (needed <= 0) return;
  for (QPushButton* button : {cmdOK_, cmdCancel_, cmdHelp_}) button->move(button->x() + needed, button->y());
  setFixedSize(width() + needed, height());
}

bool SetupDialog::ControllerAccepted() {
  // The Agent counts a command as done once the host completes it; whether
  // the controller accepted it is in the status the host left in Common.
  return Common().s0() == 0;
}

void SetupDialog::tmrLoad_Timer() {
  tmrLoad_->stop();
  QPointer<SetupDialog> self(this);

  // The current values; a failure here only leaves the boxes empty.
  bool filled = false;
  try {
    const bool sent = owner_ && owner_->InternalSendCommand(Q(agent::ControllerCommands::Query(design_.mnemonic)));
    if (!self) return;
    filled = sent && ControllerAccepted();
  } catch (const support::RuntimeError&) {
    if (!self) return;
    filled = false;
  }
  if (filled) {
    QString pattern;
    try {
      const long decimals = Common().S6A(1);
      if (decimals >= 0) pattern = QStringLiteral("0.") + QString(qsizetype(decimals), u'0');
    } catch (const support::RuntimeError&) {
    }
    for (std::size_t i = 0; i < boxes_.size() && i < 2; ++i) {
      try {
        const double value = i == 0 ? Common().s7() : Common().s8();
        boxes_[i]->setText(LocaleText(value, pattern));
      } catch (const support::RuntimeError&) {
      }
    }
  }

  // The owner may have ended meanwhile (the host terminated the command).
  if (IsUnloaded()) return;
  show();
  activateWindow();
}

void SetupDialog::CheckTypedValues() const {
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const QString text = boxes_[i]->text();
    if (!text.isEmpty() && !IsTypedNumber(text)) {
      support::Raise(support::kTypeMismatch, design_.windowClass,
                     support::StandardDescription(support::kTypeMismatch) + ": \"" + S(text) + "\"");
    }
  }
}

QString SetupDialog::SettingCommand() const {
  std::vector<std::string> typed;
  for (const QLineEdit* box : boxes_) {
    if (box->text().isEmpty()) return Q(agent::ControllerCommands::Query(design_.mnemonic));
    typed.push_back(S(box->text()));
  }
  return Q(agent::ControllerCommands::TypedSetting(design_.mnemonic, typed));
}

QVariantList SetupDialog::Instruction() {
  const std::string format = S(owner_->LinearFormat());
  QString values;
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    if (i > 0) values += u',';
    const QString text = boxes_[i]->text();
    // An empty box records an empty value.
    if (!text.isEmpty()) {
      const double typed = support::LocaleNumber(S(text));
      const std::string formatted = support::FixDecimalPoint(support::FormattedText(typed, format));
      // The host's format rounds to its decimals; a value it would round to
      // zero (no digit but zeros left) is recorded as sent, so that replaying
      // the instruction sets what the controller was given and not a zero.
      const bool lost = typed != 0 && formatted.find_first_of("123456789") == std::string::npos;
      values += Q(lost ? support::FixDecimalPoint(S(text)) : formatted);
    }
  }
  const QString instruction = QString::fromLatin1(design_.instructionName) + u'"' + values + u'"';
  return {QVariant::fromValue<qint16>(1), instruction};
}

void SetupDialog::EndThroughOwner() {
  if (owner_) owner_->InternalTerminate();
}

void SetupDialog::cmdOK_Click() {
  QPointer<SetupDialog> self(this);
  // No second OK while the first one's commands run.
  setEnabled(false);
  try {
    if (!owner_) support::Raise(support::kObjectNotSet, design_.windowClass);
    CheckTypedValues();
    const bool sent = owner_->InternalSendCommand(SettingCommand());
    // The host may have terminated the command during the wait.
    if (!self) return;
    if (sent && ControllerAccepted()) {
      owner_->SaveInstructions(Instruction());
      setEnabled(true);
      EndThroughOwner();
      return;
    }
    // An owner that is no longer active closes this window itself.
    if (!owner_ || !owner_->IsActive()) return;
    setEnabled(true);
    EndThroughOwner();
  } catch (const support::RuntimeError& e) {
    if (!self) return;
    ShowInformation(Q(e.Description()));
    if (self) setEnabled(true);
  }
}

void SetupDialog::cmdCancel_Click() {
  try {
    EndThroughOwner();
  } catch (const support::RuntimeError& e) {
    ShowInformation(Q(e.Description()));
  }
}

void SetupDialog::cmdHelp_Click() { modUtilities::ShowHelpTopic(this, design_.helpContext); }

void SetupDialog::closeEvent(QCloseEvent* event) {
  // Unloaded by the owner, or never started: the window goes.
  if (IsUnloaded() || !owner_) {
    event->accept();
    if (!IsUnloaded()) Unload();
    return;
  }
  event->ignore();
  // While OK's commands run the window takes no input, the close box included.
  if (!isEnabled()) return;
  // The close box ends the command; the owner's termination closes the window.
  cmdCancel_Click();
}

void SetupDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      if (!isEnabled()) break;
      // Enter presses the button that has the focus, else the default one.
      auto* focused = qobject_cast<QPushButton*>(focusWidget());
      (focused != nullptr ? focused : cmdOK_)->click();
      return;
    }
    case Qt::Key_Escape:
      if (isEnabled()) cmdCancel_->click();
      return;
    case Qt::Key_F1:
      cmdHelp_Click();
      return;
    default:
      break;
  }
  agent::CommandWindow::keyPressEvent(event);
}

bool SetupDialog::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QLineEdit*>(watched);
  if (box == nullptr) return agent::CommandWindow::eventFilter(watched, event);

  if (event->type() == QEvent::FocusIn) {
    // The whole value is selected, so that typing replaces it.
    box->selectAll();
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;

  auto* key = static_cast<QKeyEvent*>(event);
  if (IsWindowKey(key->key())) {
    keyPressEvent(key);
    return true;
  }
  // Keys that type nothing (arrows, Delete, Tab) edit or move as usual.
  const QString typed = key->text();
  if (typed.isEmpty() || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Tab ||
      key->key() == Qt::Key_Backtab) {
    return false;
  }
  for (const char32_t ch : typed.toUcs4()) {
    int code = int(ch);
    modUtilities::FilterNumericKey(code, box, false, true);
    if (code == 0) return true;  // refused: beeped and dropped
  }
  return false;
}

}  // namespace setup
