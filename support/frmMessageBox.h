// The program's own message box window: a text, an optional standard icon and
// one of the standard button sets labelled in the host's language. It sizes
// itself to the text, stays on top and answers the result code of the button
// pressed. Lengths of the layout are worked out in twips (1/1440 inch), each
// step rounded to whole twips, and converted to pixels with the screen's
// logical resolution: 1440 / logical dpi twips per pixel, 15 at 96 dpi.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class QTimer;

class frmMessageBox : public QDialog {
  Q_OBJECT

 public:
  explicit frmMessageBox(QWidget* parent = nullptr);

  // Builds the window for sText with the style iOptions (button set, icon,
  // default button) and the caption sTitle, shows it modally and returns
  // ReturnCode once a button has closed it.
  int Initialize(const QString& sText, int iOptions, const QString& sTitle);

  // The result code of the button pressed; 0 until one is.
  int ReturnCode() const { return returnCode_; }
  void SetReturnCode(int code) { returnCode_ = code; }

  // --- What the window shows, for its users and tests --------------------

  // The message buttons from left to right (cmdButton(1) to cmdButton(count)).
  const QList<QPushButton*>& Buttons() const { return cmdButton_; }
  // The default button, 1-based.
  int DefaultButton() const { return defaultButton_; }
  // Whether the icon is shown, and which one ("Critical", "Question",
  // "Exclamation", "Information" or "").
  bool IconShown() const { return iconShown_; }
  const QString& IconKey() const { return iconKey_; }
  QLabel* lblMsg() const { return lblMsg_; }
  QLabel* picIcon() const { return picIcon_; }
  // Twips per pixel of the screen the window sizes itself for.
  double TwipsPerPixelX() const;
  double TwipsPerPixelY() const;
  // The outer size the layout gave the window, in twips: the client area
  // plus the dialog frame the layout reserves (FrameWidthTwips, FrameHeightTwips).
  int WindowWidthTwips() const { return windowWidth_; }
  int WindowHeightTwips() const { return windowHeight_; }
  static int FrameWidthTwips();
  static int FrameHeightTwips();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 public slots:
  // Esc and the window's close request press the Cancel button, if there is one.
  void reject() override;

 private:
  void AddButton(const QString& caption, int resultCode);
  void SizeToText(const QString& sText);
  void ArrangeButtons();
  void ActivateDefaultButton();
  int ToPixelsX(int twips) const;
  int ToPixelsY(int twips) const;

  QTimer* Timer1_;
  QLabel* picIcon_;
  QLabel* lblMsg_;
  QList<QPushButton*> cmdButton_;
  QPushButton* cancelButton_ = nullptr;
  int defaultButton_ = 1;
  bool iconShown_ = false;
  QString iconKey_;
  int returnCode_ = 0;
  int windowWidth_ = 0;
  int windowHeight_ = 0;
};
