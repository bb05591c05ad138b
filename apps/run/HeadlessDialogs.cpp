/*
 * Answers message boxes when no user is present. The constructor installs an event filter on the
 * whole application and the destructor removes it. The filter catches the Show event of each
 * frmMessageBox or QMessageBox and keeps one line with its caption, text and chosen button in
 * answered_, also handing that line to announce_. It then queues a click on that button, or a
 * close of the box when it has none.
 */
#include "apps/run/HeadlessDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "apps/reports/ReportLanguage.h"
#include "support/frmMessageBox.h"

namespace apps {

namespace {

QString OneLine(QString text) {
  // "\r\n" is replaced before "\n" so that a Windows line end leaves no stray carriage return:
  // "a\r\nb" becomes "a / b".
  text.replace("\r\n", " / ");
  text.replace('\n', " / ");
  return text.trimmed();
}

// Mnemonic ampersands are dropped, so "&Yes" reads "Yes".
QString Caption(const QAbstractButton* b) { return b == nullptr ? QString("none") : b->text().remove('&'); }

}  // namespace

MessageBoxAnswerer::MessageBoxAnswerer(std::function<void(const QString&)> announce, QObject* parent)
    : QObject(parent), announce_(std::move(announce)) {
  qApp->installEventFilter(this);
}

MessageBoxAnswerer::~MessageBoxAnswerer() { qApp->removeEventFilter(this); }

bool MessageBoxAnswerer::eventFilter(QObject* watched, QEvent* event) {
  // Every path returns false, so the box still gets its Show event and opens as usual.
  if (event->type() != QEvent::Show) return false;
  QAbstractButton* button = nullptr;
  QString caption, text;
  if (auto* box = qobject_cast<frmMessageBox*>(watched)) {
    const auto& buttons = box->Buttons();
    // DefaultButton counts from 1. A value of 0, or one past the list, leaves no button, and the
    // box is then closed instead of clicked.
    const int index = box->DefaultButton() - 1;
    if (index >= 0 && index < buttons.size()) button = buttons[index];
    caption = box->windowTitle();
    text = box->lblMsg() != nullptr ? box->lblMsg()->text() : QString();
  } else if (auto* standard = qobject_cast<QMessageBox*>(watched)) {
    button = standard->defaultButton();
    if (button == nullptr && !standard->buttons().isEmpty()) button = standard->buttons().first();
    caption = standard->windowTitle();
    text = standard->text();
  } else {
    return false;
  }
  // The caption, the message and the button are the agent's own texts, in
  // the host's language already; the words around them are tracera's.
  const QString line = ReportTranslated()
                           ? FormatOwnText(ownText::kMessageBoxLine, {caption, OneLine(text), Caption(button)})
                           : QString("message box \"%1\": %2 -> %3 pressed").arg(caption, OneLine(text), Caption(button));
  answered_ << line;
  if (announce_) announce_(line);
  // Pressed once the modal loop runs, as a user's click would be.
  QPointer<QAbstractButton> target(button);
  QPointer<QWidget> window(qobject_cast<QWidget*>(watched));
  // The QPointers turn null if the button or the box is deleted before the timer fires.
  QTimer::singleShot(0, this, [target, window] {
    if (target) {
      target->click();
    } else if (window) {
      window->close();
    }
  });
  return false;
}

}  // namespace apps
