// Message boxes on a run nobody watches: every one the agent opens is
// answered as a user would answer it (its default button pressed), and what
// it said is kept and printed, so that a modal box can neither hang a
// headless run nor pass unnoticed.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace apps {

class MessageBoxAnswerer : public QObject {
  Q_OBJECT

 public:
  // Watches the application's windows while it lives; announce is called
  // with one line for each box answered.
  explicit MessageBoxAnswerer(std::function<void(const QString&)> announce, QObject* parent = nullptr);
  ~MessageBoxAnswerer() override;

  // One line per box answered: its caption, its text and the button pressed.
  const QStringList& Answered() const { return answered_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(const QString&)> announce_;
  QStringList answered_;
};

}  // namespace apps
