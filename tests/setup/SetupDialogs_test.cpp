// The three setup dialogs driven for real, through the Agent command object,
// against a scripted host: what they ask, show, send and record.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "common/ScriptedHost.h"
#include "setup/RegisterSetupDialogs.h"
#include "setup/SetupDialog.h"
#include "setup/ShowInformation.h"
#include "support/TextRules.h"
#include "common/QtPrinters.h"
#include "support/frmMessageBox.h"
#include "support/modStringRes.h"
#include "support/modUtilities.h"

namespace {

// What tells the three commands apart, as a test sees them.
struct Dialog {
  // The text handed to Initialize of the "AgentTracera.Agent" object; it selects which of the
  // three dialogs opens and also labels each case in SCOPED_TRACE.
  const char* cmdLine;
  // The objectName that Open expects the command's window to carry.
  const char* windowClass;
  // The command posted first to read the current values; settings go out as this text, a space and
  // the values (as in "KS 12.5,7.25"), and an emptied box sends this text alone.
  const char* query;
  // The keyword that begins the recorded instruction text, trailing space included, as in
  // TrackSpeed "12.500,7.250".
  const char* instructionName;
  // The objectNames of the value boxes, in the order the query's s7 and s8 fill them and the
  // setting joins them with commas.
  QStringList boxes;
  // Resource string numbers passed to GetResString for the expected units label; Common().inches_
  // picks between this and millimetreUnits.
  long inchUnits;
  long millimetreUnits;
  // Expected HelpContextID, and the topic that HelpTopicUrl builds for the Help button and F1.
  long helpContext;
};

const Dialog kTrackSpeed{"TRACKSPEED",         "FormTrackSpeed", "KS", "TrackSpeed ", {"txtSpeed(0)", "txtSpeed(1)"},
                         124184,               124185,           27006};
const Dialog kTrackZone{"TRACKTARGETZONE", "FormTrackZone", "KT", "TrackMoveZone ", {"txtDistance"}, 124034, 124035,
                        27007};
const Dialog kProbeDeflect{"SOFTPROBEDEFLECT", "FormProbeDeflect", "KD", "SoftProbeDeflection ",
                           {"txtDeflection"},  124034,            124035, 27020};
// All three dialogs, for the tests that must hold for every one of them.
const Dialog kAll[] = {kTrackSpeed, kTrackZone, kProbeDeflect};

// Each test owns one ScriptedHost and at most one command object; dialog_ is a QPointer, so it
// turns null once the dialog is deleted, which DialogGone and the later checks rely on.
class SetupDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dialogs are registered before any command object is created, so the command's Window()
    // can be a SetupDialog.
    setup::RegisterSetupDialogs();
    // A point is the baseline separator; cases that need a comma set it themselves, and TearDown
    // resets it to "".
    support::SetDecimalSeparator(".");
    NewHost();
    // Errors are caught as "title: description" in information_ instead of a modal box; returning
    // 1 answers the box. The previous reporter is kept so TearDown can put it back.
    previousReporter_ = setup::SetInformationReporter([this](const QString& description, const QString& title) {
      information_.append(title + ": " + description);
      return 1;
    });
  }

  void TearDown() override {
    // The command is ended while the host it was initialised with still exists; only then is the
    // host released and the global reporter and separator restored.
    EndCommand();
    host_.reset();
    setup::SetInformationReporter(previousReporter_);
    support::SetDecimalSeparator("");
  }

  // Ends the running command, if any, and lets its window go.
  void EndCommand() {
    // Terminate runs before the object is released so the command ends by its normal path, and
    // Settle lets its window's deferred close and deletion run.
    if (agent_) agent_->Terminate();
    agent_.reset();
    Settle();
  }

  // A fresh host with an empty script and record, for the next case of a table.
  void NewHost() {
    // The old command is ended first, so no running command outlives the host it talks to.
    EndCommand();
    host_.reset();
    host_ = std::make_unique<test::ScriptedHost>();
    // With this on, the host terminates the command as soon as it reports AgentComplete, which is
    // what makes the dialog go after OK.
    host_->SetTerminateOnAgentComplete(true);
  }

  // Runs the command of d and waits until its dialog is shown (or the wait
  // gives up); returns the dialog.
  setup::SetupDialog* Open(const Dialog& d) {
    agent_ = agent::CreateCommandObject(QStringLiteral("AgentTracera.Agent"));
    host_->SetAgent(agent_.get());
    // Initialize returns with the window still hidden (see
    // NothingIsSentBeforeInitializeHasReturned): the query and the showing happen later in the
    // event loop, hence the wait below.
    agent_->Initialize(host_->ContextVariant(), QString::fromLatin1(d.cmdLine));
    dialog_ = qobject_cast<setup::SetupDialog*>(agent_->Window());
    // Null when the command's window is no SetupDialog; callers ASSERT_NE on the result.
    if (dialog_ == nullptr) return nullptr;
    EXPECT_EQ(dialog_->objectName(), QString::fromLatin1(d.windowClass));
    // Waits up to 2000 ms; on a timeout the failure is recorded but the dialog is still returned.
    EXPECT_TRUE(QTest::qWaitFor([this] { return dialog_ && dialog_->isVisible(); }, 2000));
    return dialog_;
  }

  // The controller answers query with s7 and s8.
  void Reports(const QString& query, double s7, double s8 = 0) {
    // On returns the scripted answer for this exact command text; s7 fills the first box and s8
    // the second. For example, Reports("KS", 10, 5.5) with three decimals shows "10.000" and
    // "5.500".
    test::Answer& answer = host_->On(query);
    answer.s7 = s7;
    answer.s8 = s8;
  }

  QLineEdit* Box(const QString& name) const { return dialog_->findChild<QLineEdit*>(name); }
  QPushButton* Button(const char* name) const { return dialog_->findChild<QPushButton*>(QLatin1String(name)); }

  // Replaces the text of box by typing, as a user does after the box has
  // taken the focus (which selects its text).
  void Type(const QString& box, const QString& keys) {
    QLineEdit* edit = Box(box);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // Selecting everything first makes keyClicks replace the text rather than append to it, while
    // each key still passes through the dialog's key filter.
    edit->selectAll();
    QTest::keyClicks(edit, keys);
  }

  // Clicks OK and lets the host finish what follows (completion, AgentComplete
  // and its Terminate).
  void PressOK() {
    QTest::mouseClick(Button("cmdOK"), Qt::LeftButton);
    // The setting's completion arrives through the event loop, so Settle runs before any check; an
    // empty information_ proves no error was reported on the way.
    Settle();
    EXPECT_EQ(information_, QStringList()) << "no error expected";
  }

  // Lets the event loop run until nothing is pending any more.
  static void Settle() {
    // Ten fixed waits of 5 ms rather than a condition; a scripted answer delayed by 20 ms, as in
    // TheCloseBoxIsRefusedWhileOKRuns, completes within them.
    for (int i = 0; i < 10; ++i) QTest::qWait(5);
  }

  // True when the dialog has gone: unloaded or deleted.
  bool DialogGone() const { return dialog_.isNull() || dialog_->IsUnloaded(); }

  // The instruction texts the host received (element 1 of each array).
  QStringList InstructionTexts() const {
    QStringList texts;
    // Each recorded instruction must be a two-element list, a 16-bit Short 1 and then the text;
    // any other shape is reported and skipped.
    for (const QVariant& v : host_->Instructions()) {
      const QVariantList list = v.toList();
      EXPECT_EQ(list.size(), 2);
      if (list.size() != 2) continue;
      EXPECT_EQ(list[0].typeId(), QMetaType::Short) << "element 0 is the 16-bit Integer 1";
      EXPECT_EQ(list[0].toInt(), 1);
      texts.append(list[1].toString());
    }
    return texts;
  }

  std::unique_ptr<test::ScriptedHost> host_;
  std::unique_ptr<agent::CommandObject> agent_;
  QPointer<setup::SetupDialog> dialog_;
  QStringList information_;
  setup::InformationReporter previousReporter_;
};

// --- Opening: the first query -------------------------------------------------

TEST_F(SetupDialogTest, QueryFillsTheBoxesWithTheHostsDecimalsAndUnits) {
  // decimals and inches go into the host's Common state, separator is the local decimal separator,
  // and shown holds the expected box texts.
  struct Case {
    Dialog d;
    int decimals;
    bool inches;
    const char* separator;
    QStringList shown;
  };
  // With zero decimals the reported 10 and 5.5 appear as "10." and "6.": rounded to whole numbers
  // with the separator still written.
  const Case cases[] = {
      {kTrackSpeed, 3, false, ".", {"10.000", "5.500"}},
      {kTrackSpeed, 3, true, ",", {"10,000", "5,500"}},
      {kTrackSpeed, 0, false, ".", {"10.", "6."}},
      {kTrackZone, 4, true, ",", {"10,0000"}},
      {kProbeDeflect, 2, false, ".", {"10.00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.d.cmdLine) + " decimals " + std::to_string(c.decimals));
    support::SetDecimalSeparator(c.separator);
    NewHost();
    host_->Common().linearDecimals_ = c.decimals;
    host_->Common().inches_ = c.inches;
    Reports(c.d.query, 10.0, 5.5);
    ASSERT_NE(Open(c.d), nullptr);

    // Opening posts the query and nothing more.
    EXPECT_EQ(host_->Posted(), QStringList{c.d.query});
    for (int i = 0; i < c.d.boxes.size(); ++i) EXPECT_EQ(Box(c.d.boxes[i])->text(), c.shown[i]);
    // Every label whose name starts with "lblUnits" must show the inch or millimetre string,
    // depending on the host's unit setting.
    const QString unit = modStringRes::GetResString(c.inches ? c.d.inchUnits : c.d.millimetreUnits);
    for (QLabel* label : dialog_->findChildren<QLabel*>()) {
      if (label->objectName().startsWith("lblUnits")) {
        EXPECT_EQ(label->text(), unit);
      }
    }
    EXPECT_EQ(dialog_->HelpContextID(), c.d.helpContext);
  }
}

TEST_F(SetupDialogTest, CaptionsComeFromTheStringNumbers) {
  ASSERT_NE(Open(kTrackSpeed), nullptr);
  EXPECT_EQ(dialog_->windowTitle(), modStringRes::GetResString(124190));
  EXPECT_EQ(dialog_->findChild<QLabel*>("lblTrackSpeed(0)")->text(), modStringRes::GetResString(124268));
  EXPECT_EQ(dialog_->findChild<QLabel*>("lblTrackSpeed(1)")->text(), modStringRes::GetResString(124269));
  EXPECT_EQ(Button("cmdOK")->text(), modStringRes::GetResString(110004));
  EXPECT_EQ(Button("cmdCancel")->text(), modStringRes::GetResString(110005));
  EXPECT_EQ(Button("cmdHelp")->text(), modStringRes::GetResString(110008));
}

TEST_F(SetupDialogTest, FailedQueryLeavesTheBoxesEmptyAndStillOpens) {
  for (const Dialog& d : kAll) {
    SCOPED_TRACE(d.cmdLine);
    NewHost();
    // The controller refuses the query: its stale values must not be shown.
    host_->Common().s7_ = 99.0;
    host_->On(d.query).s0 = -1;
    ASSERT_NE(Open(d), nullptr);
    for (const QString& box : d.boxes) EXPECT_EQ(Box(box)->text(), QString());
  }
}

TEST_F(SetupDialogTest, CancelledQueryLeavesTheBoxesEmptyAndStillOpens) {
  // The query never completes; it is cancelled while waiting, which must give exactly one abort
  // and still open an enabled dialog with empty boxes.
  test::Answer& query = host_->On("KS");
  query.completion = test::Completion::Never;
  query.whileWaiting = [this] { agent_->InternalCancelCommand(); };
  ASSERT_NE(Open(kTrackSpeed), nullptr);
  EXPECT_EQ(host_->Aborts().size(), 1u);
  EXPECT_EQ(Box("txtSpeed(0)")->text(), QString());
  EXPECT_EQ(Box("txtSpeed(1)")->text(), QString());
  EXPECT_TRUE(dialog_->isEnabled());
}

TEST_F(SetupDialogTest, NothingIsSentBeforeInitializeHasReturned) {
  agent_ = agent::CreateCommandObject(QStringLiteral("AgentTracera.Agent"));
  host_->SetAgent(agent_.get());
  agent_->Initialize(host_->ContextVariant(), QStringLiteral("TRACKSPEED"));
  // Nothing may be posted during Initialize itself; the query is only sent afterwards.
  EXPECT_TRUE(host_->Posted().isEmpty());
  ASSERT_NE(agent_->Window(), nullptr);
  EXPECT_FALSE(agent_->Window()->isVisible()) << "the window opens once the values are read";
}

// --- OK ---------------------------------------------------------------------------

TEST_F(SetupDialogTest, TypedValuesUnderADecimalCommaLocaleAreSentWithAPoint) {
  struct Case {
    Dialog d;
    QStringList typed;
    const char* command;
    const char* instruction;
  };
  // Typed digits reach the controller as typed with a point, while the recorded instruction is
  // formatted with the host's default three decimals: "12,5" becomes "KS 12.5" and "12.500".
  const Case cases[] = {
      {kTrackSpeed, {"12,5", "7,25"}, "KS 12.5,7.25", "TrackSpeed \"12.500,7.250\""},
      {kTrackZone, {"0,5"}, "KT 0.5", "TrackMoveZone \"0.500\""},
      {kProbeDeflect, {"0,15"}, "KD 0.15", "SoftProbeDeflection \"0.150\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d.cmdLine);
    support::SetDecimalSeparator(",");
    NewHost();
    ASSERT_NE(Open(c.d), nullptr);
    for (int i = 0; i < c.typed.size(); ++i) {
      Type(c.d.boxes[i], c.typed[i]);
      EXPECT_EQ(Box(c.d.boxes[i])->text(), c.typed[i]);
    }
    PressOK();

    EXPECT_EQ(host_->Posted(), (QStringList{c.d.query, c.command}));
    EXPECT_EQ(InstructionTexts(), QStringList{c.instruction});
    // The command reports AgentComplete once, with false.
    EXPECT_EQ(host_->AgentCompletes(), std::vector<bool>{false});
    EXPECT_TRUE(DialogGone());
  }
}

// With one decimal the untouched 10 is shown and sent as "10.0", the typed 7.25 is sent as typed
// and recorded rounded to "7.3".
TEST_F(SetupDialogTest, InstructionTakesTheHostsLinearFormat) {
  host_->Common().linearDecimals_ = 1;
  Reports("KS", 10.0, 5.0);
  ASSERT_NE(Open(kTrackSpeed), nullptr);
  Type("txtSpeed(1)", "7.25");
  PressOK();
  EXPECT_EQ(host_->Posted(), (QStringList{"KS", "KS 10.0,7.25"}));
  EXPECT_EQ(InstructionTexts(), QStringList{"TrackSpeed \"10.0,7.3\""});
}

// A value the host's format would round to zero is saved as it was sent:
// the recorded program must not replay a zone or speed of 0.
TEST_F(SetupDialogTest, AValueTheFormatRoundsToZeroIsSavedAsSent) {
  host_->Common().linearDecimals_ = 4;
  ASSERT_NE(Open(kTrackZone), nullptr);
  Type("txtDistance", "0.00001");
  PressOK();
  EXPECT_EQ(host_->Posted(), (QStringList{"KT", "KT 0.00001"}));
  EXPECT_EQ(InstructionTexts(), QStringList{"TrackMoveZone \"0.00001\""});
}

TEST_F(SetupDialogTest, EnterInABoxPressesOK) {
  ASSERT_NE(Open(kTrackZone), nullptr);
  Type("txtDistance", "2");
  // Return in a box acts as OK: "2" is sent as typed and recorded as "2.000".
  QTest::keyClick(Box("txtDistance"), Qt::Key_Return);
  Settle();
  EXPECT_EQ(host_->Posted(), (QStringList{"KT", "KT 2"}));
  EXPECT_EQ(InstructionTexts(), QStringList{"TrackMoveZone \"2.000\""});
}

// With one of two boxes emptied, the second field is left blank ("10.000,"); a single emptied box
// records an empty string; both send the bare query.
TEST_F(SetupDialogTest, AnEmptyBoxSendsTheBareQueryAndRecordsAnEmptyValue) {
  struct Case {
    Dialog d;
    QString emptied;
    const char* instruction;
  };
  const Case cases[] = {
      {kTrackSpeed, "txtSpeed(1)", "TrackSpeed \"10.000,\""},
      {kTrackZone, "txtDistance", "TrackMoveZone \"\""},
      {kProbeDeflect, "txtDeflection", "SoftProbeDeflection \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d.cmdLine);
    NewHost();
    Reports(c.d.query, 10.0);
    ASSERT_NE(Open(c.d), nullptr);
    Box(c.emptied)->clear();
    PressOK();
    EXPECT_EQ(host_->Posted(), (QStringList{c.d.query, c.d.query}));
    EXPECT_EQ(InstructionTexts(), QStringList{c.instruction});
    EXPECT_EQ(host_->AgentCompletes(), std::vector<bool>{false});
  }
}

// s0 of -1 refuses the setting: nothing is recorded, the command still completes once with false,
// and the dialog goes.
TEST_F(SetupDialogTest, RefusedSettingWithAnActiveOwnerEndsWithoutRecording) {
  Reports("KS", 10.0, 5.0);
  host_->On("KS 10.000,5.000").s0 = -1;
  ASSERT_NE(Open(kTrackSpeed), nullptr);
  PressOK();
  EXPECT_EQ(host_->Posted(), (QStringList{"KS", "KS 10.000,5.000"}));
  EXPECT_TRUE(host_->Instructions().isEmpty());
  EXPECT_EQ(host_->AgentCompletes(), std::vector<bool>{false});
  EXPECT_TRUE(DialogGone());
}

TEST_F(SetupDialogTest, CancelledSettingWithAnActiveOwnerEndsWithoutRecording) {
  bool enabledWhileWaiting = true;
  test::Answer& setting = host_->On("KS 1,2");
  setting.completion = test::Completion::Never;
  // Records whether the dialog was disabled during the pending setting, then cancels it.
  setting.whileWaiting = [this, &enabledWhileWaiting] {
    enabledWhileWaiting = dialog_->isEnabled();
    agent_->InternalCancelCommand();
  };
  ASSERT_NE(Open(kTrackSpeed), nullptr);
  Type("txtSpeed(0)", "1");
  Type("txtSpeed(1)", "2");
  PressOK();
  EXPECT_FALSE(enabledWhileWaiting) << "no second OK while the first one runs";
  EXPECT_EQ(host_->Aborts().size(), 1u);
  EXPECT_TRUE(host_->Instructions().isEmpty());
  EXPECT_EQ(host_->AgentCompletes(), std::vector<bool>{false});
}

TEST_F(SetupDialogTest, TheCloseBoxIsRefusedWhileOKRuns) {
  bool closed = true;
  // The setting completes late, after 20 ms; a close attempted meanwhile must return false, and
  // the setting must still be recorded once without an abort.
  test::Answer& setting = host_->On("KD 1");
  setting.completion = test::Completion::Late;
  setting.delayMs = 20;
  setting.whileWaiting = [this, &closed] { closed = dialog_->close(); };
  ASSERT_NE(Open(kProbeDeflect), nullptr);
  Type("txtDeflection", "1");
  PressOK();
  EXPECT_FALSE(closed);
  EXPECT_EQ(host_->Posted(), (QStringList{"KD", "KD 1"}));
  EXPECT_TRUE(host_->Aborts().empty());
  EXPECT_EQ(InstructionTexts(), QStringList{"SoftProbeDeflection \"1.000\""});
  EXPECT_EQ(host_->AgentCompletes(), std::vector<bool>{false}) << "the command ends once";
}

TEST_F(SetupDialogTest, FailedSettingWithAnInactiveOwnerLeavesTheWindowDisabled) {
  // The host terminates the command while "KT " waits: the owner is no
  // longer active and closes the window itself.
  test::Answer& setting = host_->On("KT 3");
  setting.completion = test::Completion::Never;
  // The host terminates the command itself during the wait, so the dialog must report no
  // AgentComplete; if it still exists it must be disabled.
  setting.whileWaiting = [this] { agent_->Terminate(); };
  ASSERT_NE(Open(kTrackZone), nullptr);
  Type("txtDistance", "3");
  QTest::mouseClick(Button("cmdOK"), Qt::LeftButton);
  Settle();
  EXPECT_EQ(host_->Posted(), (QStringList{"KT", "KT 3"}));
  EXPECT_TRUE(host_->Instructions().isEmpty());
  EXPECT_TRUE(host_->AgentCompletes().empty()) << "the host ended the command, the dialog must not";
  if (dialog_) {
    EXPECT_FALSE(dialog_->isEnabled());
  }
  EXPECT_TRUE(DialogGone());
}

TEST_F(SetupDialogTest, PastedTextIsReportedAndNothingIsSent) {
  // The key filter guards typing only; a pasted text must not reach the
  // controller as extra arguments.
  Reports("KS", 10.0, 5.0);
  ASSERT_NE(Open(kTrackSpeed), nullptr);
  // Each pasted text is rejected before anything is posted: one "User Information" report naming
  // the text, with the dialog left enabled for another try.
  for (const QString pasted : {"1,2", "5 XX", "abc", ".", "1.2.3", "--1"}) {
    SCOPED_TRACE(pasted.toStdString());
    information_.clear();
    Box("txtSpeed(1)")->setText(pasted);
    QTest::mouseClick(Button("cmdOK"), Qt::LeftButton);
    Settle();
    EXPECT_EQ(host_->Posted(), QStringList{"KS"});
    ASSERT_EQ(information_.size(), 1);
    EXPECT_TRUE(information_[0].startsWith("User Information: ")) << information_[0].toStdString();
    EXPECT_TRUE(information_[0].contains(pasted));
    EXPECT_TRUE(dialog_->isEnabled());
  }
  // Still usable: a sound value goes through.
  information_.clear();
  Type("txtSpeed(1)", "4");
  PressOK();
  EXPECT_EQ(host_->Posted(), (QStringList{"KS", "KS 10.000,4"}));
  EXPECT_EQ(InstructionTexts(), QStringList{"TrackSpeed \"10.000,4.000\""});
}

TEST_F(SetupDialogTest, AnErrorReachesTheRealInformationBox) {
  setup::SetInformationReporter(nullptr);
  ASSERT_NE(Open(kTrackZone), nullptr);
  Box("txtDistance")->setText("x");
  QString title;
  QString text;
  int buttons = 0;
  // The message box is modal and runs its own event loop inside mouseClick; this timer fires
  // within it, reads the box and clicks its last button to close it.
  QTimer::singleShot(50, [&] {
    auto* box = qobject_cast<frmMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->lblMsg()->text();
    buttons = int(box->Buttons().size());
    box->Buttons().last()->click();
  });
  QTest::mouseClick(Button("cmdOK"), Qt::LeftButton);
  EXPECT_EQ(title, "User Information");
  EXPECT_TRUE(text.contains("\"x\"")) << text.toStdString();
  EXPECT_EQ(buttons, 2) << "OK and Cancel";
  EXPECT_TRUE(dialog_->isEnabled());
  EXPECT_EQ(host_->Posted(), QStringList{"KT"});
}

// --- Keys ----------------------------------------------------------------------------

TEST_F(SetupDialogTest, TheKeyFilterRefusesSignsLettersAndASecondSeparator) {
  support::SetDecimalSeparator(",");
  ASSERT_NE(Open(kProbeDeflect), nullptr);
  QLineEdit* box = Box("txtDeflection");
  // With a comma separator, "-", "a", the second ",", "x" and "." are refused, leaving "12,57".
  Type("txtDeflection", "-1a2,5,x.7");
  EXPECT_EQ(box->text(), "12,57");
  // A separator replacing the selected one is accepted.
  box->setSelection(2, 1);
  QTest::keyClicks(box, ",");
  EXPECT_EQ(box->text(), "12,57");
  QTest::keyClick(box, Qt::Key_End);
  QTest::keyClick(box, Qt::Key_Backspace);
  EXPECT_EQ(box->text(), "12,5");
}

TEST_F(SetupDialogTest, ABoxSelectsItsWholeTextOnFocus) {
  Reports("KS", 10.0, 5.0);
  ASSERT_NE(Open(kTrackSpeed), nullptr);
  // Focus only moves within an active window, so the dialog is activated and focus is taken away
  // before the box gets mouse focus.
  dialog_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_));
  Button("cmdCancel")->setFocus();
  Box("txtSpeed(1)")->setFocus(Qt::MouseFocusReason);
  // Mouse focus selects the whole "5.000", so the single key "8" replaces it.
  EXPECT_EQ(Box("txtSpeed(1)")->selectedText(), "5.000");
  QTest::keyClicks(Box("txtSpeed(1)"), "8");
  EXPECT_EQ(Box("txtSpeed(1)")->text(), "8");
}

// --- Ending without a setting --------------------------------------------------------

TEST_F(SetupDialogTest, CancelEscAndTheCloseBoxSendNothing) {
  enum class How { Cancel, Esc, CloseBox };
  for (How how : {How::Cancel, How::Esc, How::CloseBox}) {
    SCOPED_TRACE(int(how));
    NewHost();
    ASSERT_NE(Open(kTrackSpeed), nullptr);
    Type("txtSpeed(0)", "3");
    switch (how) {
      case How::Cancel:
        QTest::mouseClick(Button("cmdCancel"), Qt::LeftButton);
        break;
      case How::Esc:
        QTest::keyClick(Box("txtSpeed(0)"), Qt::Key_Escape);
        break;
      case How::CloseBox:
        // The close itself is refused; the host's termination closes it.
        EXPECT_FALSE(dialog_->close());
        break;
    }
    Settle();
    EXPECT_EQ(host_->Posted(), QStringList{"KS"});
    EXPECT_TRUE(host_->Instructions().isEmpty());
    EXPECT_EQ(host_->AgentCompletes(), std::vector<bool>{false});
    EXPECT_TRUE(DialogGone());
  }
}

// --- Help --------------------------------------------------------------------------

TEST_F(SetupDialogTest, HelpButtonAndF1OpenTheDialogsTopic) {
  // The help files shipped beside the program are found by the command's
  // language set-up; the desktop viewer is replaced by a recorder.
  QList<QUrl> opened;
  // A recorder replaces the desktop viewer: each opened URL is appended, and returning true
  // reports success.
  modUtilities::SetHelpOpener([&](const QUrl& url) {
    opened.append(url);
    return true;
  });

  for (const Dialog& d : kAll) {
    SCOPED_TRACE(d.cmdLine);
    opened.clear();
    NewHost();
    ASSERT_NE(Open(d), nullptr);
    ASSERT_FALSE(modUtilities::HelpFile().isEmpty());
    const QUrl topic = modUtilities::HelpTopicUrl(modUtilities::HelpFile(), d.helpContext);
    QTest::mouseClick(Button("cmdHelp"), Qt::LeftButton);
    // The Help button and F1 in the first box must both open the same topic and post nothing
    // beyond the opening query.
    QTest::keyClick(Box(d.boxes[0]), Qt::Key_F1);
    EXPECT_EQ(opened, (QList<QUrl>{topic, topic}));
    EXPECT_EQ(host_->Posted(), QStringList{d.query});
  }
  // The help opener and the help file are global, so both are reset for the tests that follow.
  modUtilities::SetHelpOpener(nullptr);
  modUtilities::ClearHelpFile();
}

// --- Layout --------------------------------------------------------------------------

TEST_F(SetupDialogTest, ControlsStayInsideTheWindowAndApart) {
  // English and the longer German captions, with the longer inch units.
  for (const int language : {1033, 1031}) {
    for (const Dialog& d : kAll) {
      SCOPED_TRACE(std::string(d.cmdLine) + " language " + std::to_string(language));
      NewHost();
      host_->Common().inches_ = true;
      host_->Context().language_ = language;
      ASSERT_NE(Open(d), nullptr);
      const QRect screen = dialog_->screen()->geometry();
      // Centred on the screen, give or take the frame the platform adds once shown.
      const QPoint offCentre = dialog_->frameGeometry().center() - screen.center();
      // The frame's centre may be at most 16 pixels off the screen's centre, counting x and y
      // together.
      EXPECT_LE(offCentre.manhattanLength(), 16) << offCentre.x() << "," << offCentre.y();
      const QRect inside = dialog_->rect();
      QList<QWidget*> controls;
      // Only visible direct children count; each must lie inside the client rectangle and overlap
      // no other, every pair being checked in both orders.
      for (QWidget* w : dialog_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isVisible()) controls.append(w);
      }
      for (QWidget* a : controls) {
        EXPECT_TRUE(inside.contains(a->geometry())) << a->objectName().toStdString();
        for (QWidget* b : controls) {
          if (a == b) continue;
          EXPECT_FALSE(a->geometry().intersects(b->geometry()))
              << a->objectName().toStdString() << " overlaps " << b->objectName().toStdString();
        }
      }
    }
  }
}

}  // namespace
