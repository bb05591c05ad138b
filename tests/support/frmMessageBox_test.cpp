/*
 * Exercises the message box shown by modMessageBox::ShowMessageBox: which buttons each style
 * produces, what each returns, the Enter and Escape keys, the icon, the layout, the placement, the
 * caption and the language. Each test goes through Run, which starts the blocking call and polls
 * the top-level widgets until a visible frmMessageBox appears. It then hands that box to a
 * callback that inspects it and must end it by a click or a key, and returns what ShowMessageBox
 * answered. SetUp writes the host registry and reloads English strings before every test, so a
 * language switched by one test does not carry into the next.
 */
#include "support/frmMessageBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "support/modMessageBox.h"
#include "tests/support/HostInstallation.h"
#include "common/CaseName.h"

namespace {

using Act = std::function<void(frmMessageBox&)>;

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.WriteStandardRegistry();
    long language = 1033;  // the English catalogues copied beside the tests
    // Reset comes before Init so that strings loaded by an earlier test, such as the German ones,
    // are dropped rather than kept.
    modStringRes::ResetStringResources();
    modStringRes::InitStringResources(language);
  }

  // Shows the message box; act runs once the window is up and must close it.
  static int Run(const QString& text, int options, const QString& title, const Act& act) {
    // Polling works because ShowMessageBox blocks in its own modal event loop, and timers keep
    // firing inside it, so the callback runs while the box is open.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<frmMessageBox*>(w);
        if (box != nullptr && box->isVisible()) {
          // Stopping before act makes the callback run once even if the box stays visible
          // afterwards, as it does when Escape is ignored.
          poll.stop();
          act(*box);
          return;
        }
      }
    });
    // A box the test forgot to close ends the wait instead of hanging it.
    QTimer watchdog;
    // After 10000 ms, done(-1) makes ShowMessageBox return, so the test fails on its expectations
    // rather than waiting forever.
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<frmMessageBox*>(w); box != nullptr && box->isVisible()) box->done(-1);
      }
    });
    // Both timers must start before the blocking call, since code after it only runs once the box
    // has closed.
    poll.start();
    watchdog.start(10000);
    return modMessageBox::ShowMessageBox(text, options, title);
  }

  static void Press(frmMessageBox& box, int key) {
    // sendEvent delivers the key synchronously, so the box has handled it before Press returns.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &press);
  }

  static QStringList Captions(const frmMessageBox& box) {
    QStringList out;
    // Captions come back in Buttons() order, the same left-to-right order that
    // ExpectButtonsLaidOut checks.
    for (QPushButton* b : box.Buttons()) out << b->text();
    return out;
  }

  HostInstallation host_;
};

// One row per style: the expected captions in order, and the value returned by clicking the button
// at each index.
struct ButtonSetCase {
  int style;
  QStringList captions;
  QList<int> results;
};

class MessageBoxButtonSets : public MessageBoxTest, public ::testing::WithParamInterface<ButtonSetCase> {};

TEST_P(MessageBoxButtonSets, EachButtonAnswersItsResult) {
  const ButtonSetCase& c = GetParam();
  // A fresh box is opened for each button because a click closes it; style 3 opens three boxes,
  // which return 6, 7 and 2.
  for (int i = 0; i < c.results.size(); ++i) {
    QStringList captions;
    const int result = Run(QStringLiteral("Continue?"), c.style, QStringLiteral("Test"), [&](frmMessageBox& box) {
      captions = Captions(box);
      box.Buttons().at(i)->click();
    });
    EXPECT_EQ(captions, c.captions);
    EXPECT_EQ(result, c.results.at(i)) << "button " << i + 1;
  }
}

// The last row adds 16, the Critical value in the icon cases, and 0x200, a default bit in the
// default cases, to style 4, and still expects only Yes and No.
INSTANTIATE_TEST_SUITE_P(
    Styles, MessageBoxButtonSets,
    ::testing::Values(ButtonSetCase{0, {"OK"}, {1}}, ButtonSetCase{1, {"OK", "Cancel"}, {1, 2}},
                      ButtonSetCase{2, {"Abort", "Retry", "Ignore"}, {3, 4, 5}},
                      ButtonSetCase{3, {"Yes", "No", "Cancel"}, {6, 7, 2}},
                      ButtonSetCase{4, {"Yes", "No"}, {6, 7}}, ButtonSetCase{5, {"Retry", "Cancel"}, {4, 2}},
                      // Icon and default bits leave the button set alone.
                      ButtonSetCase{0x214, {"Yes", "No"}, {6, 7}}),
    [](const auto& info) { return tests::CaseName(info.index, "style_" + std::to_string(info.param.style) + "_" + info.param.captions.join("").toStdString()); });

// defaultButton is the 1-based position DefaultButton reports, and resultOnEnter is what Return
// should yield.
struct DefaultCase {
  int style;
  int defaultButton;
  int resultOnEnter;
};

class MessageBoxDefaults : public MessageBoxTest, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(MessageBoxDefaults, EnterPressesTheDefaultButton) {
  int defaultButton = 0;
  bool isDefault = false;
  const int result = Run(QStringLiteral("Choose"), GetParam().style, QString(), [&](frmMessageBox& box) {
    defaultButton = box.DefaultButton();
    // DefaultButton is 1-based, so one is subtracted to index Buttons().
    isDefault = box.Buttons().at(defaultButton - 1)->isDefault();
    Press(box, Qt::Key_Return);
  });
  EXPECT_EQ(defaultButton, GetParam().defaultButton);
  EXPECT_TRUE(isDefault);
  EXPECT_EQ(result, GetParam().resultOnEnter);
}

// 0x100 picks button 2; 0x200 picks button 3 with three buttons but button 1 with fewer; 0x300
// gives button 1. So 3 + 0x200 returns Cancel's 2 and 2 + 0x300 returns Abort's 3.
INSTANTIATE_TEST_SUITE_P(Styles, MessageBoxDefaults,
                         ::testing::Values(DefaultCase{4, 1, 6}, DefaultCase{4 + 0x100, 2, 7},
                                           DefaultCase{0 + 0x200, 1, 1}, DefaultCase{1 + 0x200, 1, 1},
                                           DefaultCase{3 + 0x200, 3, 2}, DefaultCase{2 + 0x300, 1, 3}),
    [](const auto& info) { return tests::CaseName(info.index, "style_" + std::to_string(info.param.style) + "_default_" + std::to_string(info.param.defaultButton)); });

TEST_F(MessageBoxTest, EscapePressesCancel) {
  // Styles 1 and 3 both include Cancel, so Escape answers 2 for each.
  EXPECT_EQ(Run(QStringLiteral("Go on?"), 1, QString(), [](frmMessageBox& box) { Press(box, Qt::Key_Escape); }), 2);
  EXPECT_EQ(Run(QStringLiteral("Go on?"), 3, QString(), [](frmMessageBox& box) { Press(box, Qt::Key_Escape); }), 2);
}

TEST_F(MessageBoxTest, EscapeWithoutCancelKeepsTheBoxOpen) {
  bool stillOpen = false;
  const int result = Run(QStringLiteral("Yes or no?"), 4, QString(), [&](frmMessageBox& box) {
    Press(box, Qt::Key_Escape);
    // close() is tried as well, and processEvents lets any close take effect before visibility is
    // read.
    box.close();
    QCoreApplication::processEvents();
    stillOpen = box.isVisible();
    // Clicking No is what ends this box, so the expected result is 7.
    box.Buttons().at(1)->click();
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(result, 7);
}

// key is the name IconKey should report; an empty key means no icon is shown.
struct IconCase {
  int style;
  QString key;
};

class MessageBoxIcons : public MessageBoxTest, public ::testing::WithParamInterface<IconCase> {};

TEST_P(MessageBoxIcons, IconMovesTheTextToItsRight) {
  const IconCase& c = GetParam();
  bool shown = false;
  bool hasPicture = false;
  QString key;
  int labelLeft = -1;
  int expectedLeft = -1;
  Run(QStringLiteral("Something happened."), c.style, QString(), [&](frmMessageBox& box) {
    shown = box.picIcon()->isVisible();
    hasPicture = !box.picIcon()->pixmap().isNull();
    key = box.IconKey();
    labelLeft = box.lblMsg()->x();
    // The text starts 840 twips from the left beside an icon and 150 without one; at 15 twips per
    // pixel these are 56 and 10 pixels.
    expectedLeft = qRound((c.key.isEmpty() ? 150 : 840) / box.TwipsPerPixelX());
    box.Buttons().front()->click();
  });
  EXPECT_EQ(key, c.key);
  EXPECT_EQ(shown, !c.key.isEmpty());
  if (shown) {
    EXPECT_TRUE(hasPicture);
  }
  EXPECT_EQ(labelLeft, expectedLeft);
}

// Styles 80 and 1 + 0x100 expect no icon key, and so the 150-twip text position.
INSTANTIATE_TEST_SUITE_P(Styles, MessageBoxIcons,
                         ::testing::Values(IconCase{16, "Critical"}, IconCase{32, "Question"},
                                           IconCase{48, "Exclamation"}, IconCase{64, "Information"},
                                           IconCase{0, ""}, IconCase{80, ""}, IconCase{1 + 0x100, ""}),
    [](const auto& info) { return tests::CaseName(info.index, "style_" + std::to_string(info.param.style) + "_" + (info.param.key.isEmpty() ? std::string("NoIcon") : info.param.key.toStdString())); });

// Every button lies inside the window, in order, none over another, and
// below the text.
void ExpectButtonsLaidOut(const frmMessageBox& box, const QString& text) {
  const QList<QPushButton*>& buttons = box.Buttons();
  const QRect client = box.rect();
  const QRect textRect = QFontMetrics(box.lblMsg()->font())
                             .boundingRect(QRect(0, 0, box.lblMsg()->width(), 0), Qt::TextWordWrap, text);
  for (int i = 0; i < buttons.size(); ++i) {
    const QRect g = buttons[i]->geometry();
    EXPECT_TRUE(client.contains(g)) << "button " << i + 1;
    // Buttons are checked against the height of the wrapped text as drawn, not the label's own
    // height.
    EXPECT_GT(g.top(), box.lblMsg()->y() + textRect.height()) << "button " << i + 1;
    if (i > 0) {
      EXPECT_GT(g.left(), buttons[i - 1]->geometry().right());
    }
  }
}

TEST_F(MessageBoxTest, OneWordStillLeavesRoomForTheButtons) {
  for (int style : {0, 2, 3 + 48}) {
    Run(QStringLiteral("Done"), style, QString(), [&](frmMessageBox& box) {
      const int count = int(box.Buttons().size());
      // The minimum width is the larger of 3700 twips and 1425 per button (1275 wide plus a 150
      // gap) plus 150; three buttons need 4425.
      EXPECT_GE(box.WindowWidthTwips(), std::max(3700, count * (1275 + 150) + 150)) << style;
      ExpectButtonsLaidOut(box, QStringLiteral("Done"));
      // The last button ends 150 twips from the window's right edge.
      const QRect last = box.Buttons().back()->geometry();
      // A 1-pixel tolerance absorbs rounding when twips are converted to pixels.
      EXPECT_NEAR(last.right() + 1, (box.WindowWidthTwips() - 150) / box.TwipsPerPixelX(), 1.0);
      box.Buttons().front()->click();
    });
  }
}

TEST_F(MessageBoxTest, LongTextWrapsAtTheScreenWidthAndTheWindowGrows) {
  // Thirty repeats make the text wider than any screen, so it has to wrap.
  const QString text = QStringLiteral("The controller did not answer the request in time. ").repeated(30);
  int shortHeight = 0;
  Run(QStringLiteral("Short."), 0, QString(), [&](frmMessageBox& box) {
    shortHeight = box.height();
    box.Buttons().front()->click();
  });
  Run(text, 16, QString(), [&](frmMessageBox& box) {
    const double tx = box.TwipsPerPixelX();
    const QRect screen = box.screen()->geometry();
    // The widest window allowed is the screen width in twips less 3000.
    const int maxWidth = qRound(screen.width() * tx) - 3000;
    // The label fills that width less the 840-twip icon offset and the 150-twip right margin,
    // converted back to pixels.
    EXPECT_EQ(box.lblMsg()->width(), qRound((maxWidth - 840 - 150) / tx));
    EXPECT_LE(box.WindowWidthTwips(), maxWidth);
    // More than three extra line heights show that the window grew with the wrapped text.
    EXPECT_GT(box.height(), shortHeight + 3 * QFontMetrics(box.lblMsg()->font()).height());
    EXPECT_TRUE(box.lblMsg()->wordWrap());
    ExpectButtonsLaidOut(box, text);
    // The icon sits beside the middle of the text, never above the top margin.
    EXPECT_GE(box.picIcon()->y(), qRound(120 / box.TwipsPerPixelY()));
    EXPECT_GT(box.picIcon()->y(), box.lblMsg()->y());
    box.Buttons().front()->click();
  });
}

TEST_F(MessageBoxTest, WindowIsCentredModalAndOnTop) {
  Run(QStringLiteral("Centred"), 1, QStringLiteral("User Information"), [](frmMessageBox& box) {
    const QRect screen = box.screen()->geometry();
    const double tx = box.TwipsPerPixelX();
    const double ty = box.TwipsPerPixelY();
    // The frame's position is compared with centring computed from the window's twip size, to
    // within one pixel.
    EXPECT_NEAR(box.frameGeometry().x(), (screen.width() - box.WindowWidthTwips() / tx) / 2, 1.0);
    EXPECT_NEAR(box.frameGeometry().y(), (screen.height() - box.WindowHeightTwips() / ty) / 2, 1.0);
    EXPECT_TRUE(box.isModal());
    EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(box.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("User Information"));
    // Timer1 is found by object name and must tick every 250 ms while the box is open.
    auto* timer = box.findChild<QTimer*>(QStringLiteral("Timer1"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 250);
    box.Buttons().front()->click();
  });
}

TEST_F(MessageBoxTest, WithoutTitleTheCaptionIsTheExecutablesName) {
  QString title;
  Run(QStringLiteral("InternalSendError: Overflow"), 0, QString(), [&](frmMessageBox& box) {
    title = box.windowTitle();
    box.Buttons().front()->click();
  });
  EXPECT_EQ(title, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
  // The second check pins the name of the test executable itself.
  EXPECT_EQ(title, QStringLiteral("support_tests"));
}

TEST_F(MessageBoxTest, HostCallsAreServedWhileTheBoxIsOpen) {
  bool served = false;
  Run(QStringLiteral("Waiting"), 0, QString(), [&](frmMessageBox& box) {
    // These single-shot timers fire inside the box's modal loop; served turning true shows that
    // other events are still handled.
    QTimer::singleShot(30, [&] { served = true; });
    // With &box as context, the click is dropped if the box is already gone; at 60 ms it comes
    // after the 30 ms flag.
    QTimer::singleShot(60, &box, [&box] { box.Buttons().front()->click(); });
  });
  EXPECT_TRUE(served);
}

TEST_F(MessageBoxTest, ButtonsFollowTheHostsLanguage) {
  long german = 1031;
  // The switch happens after SetUp, and the next test's SetUp resets the strings to English.
  modStringRes::InitStringResources(german);
  QStringList captions;
  Run(QStringLiteral("Weiter?"), 3, QString(), [&](frmMessageBox& box) {
    captions = Captions(box);
    box.Buttons().front()->click();
  });
  EXPECT_EQ(captions, (QStringList{"Ja", "Nein", "Abbrechen"}));
}

}  // namespace
