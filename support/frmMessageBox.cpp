/*
 * Builds, sizes and runs the modal message window. Initialize works in a fixed order. It clears
 * the previous buttons, then picks the button set, default button and icon from the option bits.
 * SizeToText then fixes the label and window size, and ArrangeButtons places the buttons against
 * that size; both must run before the centring, which reads windowWidth_ and windowHeight_. Layout
 * values stay in whole twips until geometry is set. Each button carries its result in its Tag
 * property, and a click stores that result in returnCode_.
 */
#include "support/frmMessageBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QtMath>
#include <algorithm>
#include <array>

#include "support/modStringRes.h"
#include "support/modUtilities.h"

namespace {

// Design of the window, in twips.
constexpr int kDesignWidth = 5430;
constexpr int kDesignHeight = 1830;
constexpr int kIconLeft = 180;
constexpr int kIconTop = 360;
constexpr int kIconSize = 510;
constexpr int kLabelLeft = 1020;
constexpr int kLabelTop = 120;
constexpr int kLabelWidth = 4245;
constexpr int kLabelHeight = 1095;
constexpr int kButtonWidth = 1275;
constexpr int kButtonHeight = 345;
constexpr int kGap = 150;
constexpr int kMinButtonsWidth = 3700;
constexpr int kMinHeight = 1080;

// The frame (borders and caption) a fixed dialog gets: the window manager
// adds its decoration only once the window is shown, so the layout reserves
// the classic one, 3 pixels of border on each side and an 18-pixel caption.
constexpr int kFrameWidth = 90;
constexpr int kFrameHeight = 360;

// One button of a set: the number of its caption and the result it returns.
struct ButtonSpec {
  long caption;
  int result;
};

// Maps the low four option bits to buttons from left to right, and GetResString looks up the
// caption numbers; 0 and any value above 5 give the single button with result 1.
QList<ButtonSpec> ButtonSet(int set) {
  switch (set) {
    case 1: return {{110004, 1}, {110005, 2}};
    case 2: return {{110090, 3}, {110091, 4}, {110092, 5}};
    case 3: return {{110006, 6}, {110007, 7}, {110005, 2}};
    case 4: return {{110006, 6}, {110007, 7}};
    case 5: return {{110091, 4}, {110005, 2}};
    default: return {{110004, 1}};
  }
}

// A widget not yet on a screen can report none, so the primary screen answers for it.
QScreen* ScreenOf(const QWidget* w) {
  QScreen* screen = w->screen();
  return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

frmMessageBox::frmMessageBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("frmMessageBox"));
  setWindowTitle(QStringLiteral("Message Box"));
  setModal(true);

  Timer1_ = new QTimer(this);
  Timer1_->setObjectName(QStringLiteral("Timer1"));
  Timer1_->setInterval(250);
  // Lets the host's calls into the program be served while the user reads.
  connect(Timer1_, &QTimer::timeout, this, [] { QCoreApplication::processEvents(); });

  picIcon_ = new QLabel(this);
  picIcon_->setObjectName(QStringLiteral("picIcon"));
  lblMsg_ = new QLabel(this);
  lblMsg_->setObjectName(QStringLiteral("lblMsg"));
  lblMsg_->setWordWrap(true);
  lblMsg_->setTextFormat(Qt::PlainText);
  lblMsg_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  picIcon_->setGeometry(ToPixelsX(kIconLeft), ToPixelsY(kIconTop), ToPixelsX(kIconSize),
                        ToPixelsY(kIconSize));
  lblMsg_->setGeometry(ToPixelsX(kLabelLeft), ToPixelsY(kLabelTop), ToPixelsX(kLabelWidth),
                       ToPixelsY(kLabelHeight));
  // The client area is the design size less the reserved frame: 5340 by 1470 twips, 356 by 98
  // pixels at 15 twips per pixel.
  setFixedSize(ToPixelsX(kDesignWidth - kFrameWidth), ToPixelsY(kDesignHeight - kFrameHeight));

  // Loading the window gives it the system's user-interface font.
  modUtilities::ApplySystemFont(this);
}

double frmMessageBox::TwipsPerPixelX() const {
  const qreal dpi = ScreenOf(this)->logicalDotsPerInchX();
  // 96 dpi gives 1440 / 96 = 15 twips per pixel and 144 dpi gives 10; a screen reporting no
  // resolution falls back to 15.
  return dpi > 0 ? 1440.0 / dpi : 15.0;
}

double frmMessageBox::TwipsPerPixelY() const {
  const qreal dpi = ScreenOf(this)->logicalDotsPerInchY();
  return dpi > 0 ? 1440.0 / dpi : 15.0;
}

int frmMessageBox::FrameWidthTwips() { return kFrameWidth; }
int frmMessageBox::FrameHeightTwips() { return kFrameHeight; }

int frmMessageBox::ToPixelsX(int twips) const { return qRound(twips / TwipsPerPixelX()); }
int frmMessageBox::ToPixelsY(int twips) const { return qRound(twips / TwipsPerPixelY()); }

int frmMessageBox::Initialize(const QString& sText, int iOptions, const QString& sTitle) {
  // Deleting the previous call's buttons lets the same window be initialised again without
  // stacking buttons.
  for (QPushButton* button : cmdButton_) delete button;
  cmdButton_.clear();
  cancelButton_ = nullptr;
  iconShown_ = false;
  iconKey_.clear();

  setWindowTitle(sTitle);

  for (const ButtonSpec& spec : ButtonSet(iOptions & 0xF)) {
    AddButton(modStringRes::GetResString(spec.caption), spec.result);
  }

  const int count = int(cmdButton_.size());
  defaultButton_ = 1;
  // Bits 0x300 make the second or third button the default only when the set has that many
  // buttons; otherwise, and when both bits are set, the first stays the default.
  if ((iOptions & 0x300) == 0x100 && count > 1) defaultButton_ = 2;
  if ((iOptions & 0x300) == 0x200 && count > 2) defaultButton_ = 3;

  QStyle::StandardPixmap pixmap = QStyle::SP_CustomBase;
  // Bits 0xF0 pick the icon (16, 32, 48 or 64); any other value hides it, and SizeToText then
  // starts the label at the left margin.
  switch (iOptions & 0xF0) {
    case 16: iconKey_ = QStringLiteral("Critical"); pixmap = QStyle::SP_MessageBoxCritical; break;
    case 32: iconKey_ = QStringLiteral("Question"); pixmap = QStyle::SP_MessageBoxQuestion; break;
    case 48: iconKey_ = QStringLiteral("Exclamation"); pixmap = QStyle::SP_MessageBoxWarning; break;
    case 64: iconKey_ = QStringLiteral("Information"); pixmap = QStyle::SP_MessageBoxInformation; break;
    default: break;
  }
  if (!iconKey_.isEmpty()) {
    const int side = ToPixelsX(kIconSize);
    picIcon_->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(side, side));
    picIcon_->show();
    iconShown_ = true;
  } else {
    picIcon_->hide();
  }

  SizeToText(sText);
  ArrangeButtons();

  QScreen* screen = ScreenOf(this);
  const QRect area = screen->geometry();
  const double tx = TwipsPerPixelX();
  const double ty = TwipsPerPixelY();
  const int screenWidth = qRound(area.width() * tx);
  const int screenHeight = qRound(area.height() * ty);
  // Centring is worked out in twips and converted back: a 1920-pixel screen at 15 is 28800 twips,
  // so a 3700-twip window starts (28800 - 3700) / 2 = 12550 twips, 837 pixels, from the screen's
  // left edge.
  move(area.left() + ToPixelsX((screenWidth - windowWidth_) / 2),
       area.top() + ToPixelsY((screenHeight - windowHeight_) / 2));

  lblMsg_->setText(sText);

  Timer1_->start();
  exec();
  Timer1_->stop();
  return returnCode_;
}

void frmMessageBox::AddButton(const QString& caption, int resultCode) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(QStringLiteral("cmdButton") + QString::number(cmdButton_.size() + 1));
  button->setProperty("Tag", QString::number(resultCode));
  // With auto-default off, focus moving between buttons leaves Enter on the button that
  // ActivateDefaultButton chose.
  button->setAutoDefault(false);
  button->setFont(lblMsg_->font());
  button->resize(ToPixelsX(kButtonWidth), ToPixelsY(kButtonHeight));
  // Over the label's spare height, so that the whole button takes clicks.
  button->raise();
  button->show();
  connect(button, &QPushButton::clicked, this, [this, button] {
    returnCode_ = button->property("Tag").toString().toInt();
    done(returnCode_);
  });
  if (resultCode == 2) cancelButton_ = button;
  cmdButton_.append(button);
}

void frmMessageBox::SizeToText(const QString& sText) {
  const double tx = TwipsPerPixelX();
  const double ty = TwipsPerPixelY();
  const int count = int(cmdButton_.size());
  const int maxWidth = qRound(ScreenOf(this)->geometry().width() * tx) - 3000;
  const int top = kLabelTop;
  // The row needs a gap before each button and one after the last, but never less than 3700 twips:
  // three buttons give 3 * 1425 + 150 = 4425, and two give 3000, which is raised to 3700.
  const int buttonsWidth = std::max(count * (kButtonWidth + kGap) + kGap, kMinButtonsWidth);

  const QFontMetrics metrics(lblMsg_->font());
  int textWidth = qRound(metrics.size(0, sText).width() * tx) + qRound(4 * tx);
  const int left = iconShown_ ? kIconLeft + kIconSize + kGap : kGap;
  // Short text is widened to the button row: with no icon, a 1500-twip text gives 1500 + 150 + 150
  // < 3700, so the text becomes 3400 and the window 3700 twips wide.
  if (textWidth + left + kGap < buttonsWidth) textWidth = buttonsWidth - 2 * kGap;
  const int frame = kFrameHeight + top;
  const int labelWidth = maxWidth < left + textWidth + kGap ? maxWidth - left - kGap : textWidth;

  // The height comes from wrapping the text at the label's width in pixels and converting back to
  // twips; the label also gets 480 twips for the frame and the top margin.
  const QRect wrapped = metrics.boundingRect(QRect(0, 0, qRound(labelWidth / tx), 0),
                                             Qt::TextWordWrap, sText);
  const int labelHeight = qRound(wrapped.height() * ty) + frame;
  const int buttonRoom = kButtonHeight + 2 * kGap;

  windowWidth_ = left - kGap + labelWidth + 2 * kGap;
  windowHeight_ = labelHeight + buttonRoom >= kMinHeight ? labelHeight + buttonRoom
                                                         : labelHeight + kMinHeight;
  setFixedSize(ToPixelsX(windowWidth_ - kFrameWidth), ToPixelsY(windowHeight_ - kFrameHeight));

  lblMsg_->setGeometry(ToPixelsX(left), ToPixelsY(top), ToPixelsX(labelWidth), ToPixelsY(labelHeight));
  if (iconShown_) {
    // The icon is placed against the label's middle but never higher than the label's top.
    const int iconTop = std::max(top, (labelHeight - kIconSize) / 2 - top);
    picIcon_->move(ToPixelsX(kIconLeft), ToPixelsY(iconTop));
  }
}

void frmMessageBox::ArrangeButtons() {
  const int count = int(cmdButton_.size());
  const int step = kButtonWidth + kGap;
  // Buttons are right-aligned from the last one: in a 3700-twip window with two buttons, the
  // second starts at 3700 - 1425 = 2275 and the first 1425 further left, at 850.
  const int x = windowWidth_ - kButtonWidth - kGap;
  const int y = windowHeight_ - kButtonHeight - 450;
  for (int i = 1; i <= count; ++i) {
    cmdButton_[i - 1]->move(ToPixelsX(x - (count - i) * step), ToPixelsY(y));
  }
}

void frmMessageBox::ActivateDefaultButton() {
  // Before any Initialize there are no buttons, so the index is checked before it is used.
  if (defaultButton_ < 1 || defaultButton_ > cmdButton_.size()) return;
  QPushButton* button = cmdButton_[defaultButton_ - 1];
  button->setDefault(true);
  button->setFocus(Qt::ActiveWindowFocusReason);
}

void frmMessageBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ActivateDefaultButton();
}

// Each reactivation restores default and focus, so Enter presses the chosen button even after the
// user has been in another window.
void frmMessageBox::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    ActivateDefaultButton();
  }
}

void frmMessageBox::reject() {
  // Without a Cancel button, Esc and the close request do nothing, so only a button press ends
  // exec.
  if (cancelButton_ != nullptr) cancelButton_->click();
}
