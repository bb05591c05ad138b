// The shared body of the three setup dialogs of the Agent command: a small
// window that asks the controller for one setting (one or two values), shows
// it in text boxes, sends the edited values when the user confirms and hands
// the host an instruction to record in the measurement program.
//
// Life of a dialog: the Agent creates it and calls Start, which keeps the
// owner and its common data object, lays out the captions and arms tmrLoad;
// the first tick asks the controller ("KS", "KT" or "KD") and shows the
// window. OK sends the values ("KS 10.5,5" ...), saves the instruction and
// ends the command; Cancel, Esc and the close box end it without sending.
// A command counts as done only when the controller accepted it (s0 is 0):
// a refused query leaves the boxes empty, a refused setting records nothing.
// A box text that is not a number as a user types one (a pasted text) is
// reported before anything is sent.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <memory>
#include <vector>

#include "agent/CommandWindow.h"
#include "host/CommonData.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace setup {

class SetupDialog : public agent::CommandWindow {
  Q_OBJECT

 public:
  // One value of the setting: its caption above the box, the box, the unit
  // beside it. Positions and sizes in twips (15 to a pixel).
  struct ValueDesign {
    const char* labelName;  // object name of the caption label
    long labelString;       // string number of its caption
    QPoint labelAt;
    const char* boxName;    // object name of the text box
    QRect box;
    const char* unitsName;  // object name of the unit label
    QPoint unitsAt;
  };

  // What tells one dialog from the others.
  struct Design {
    const char* windowClass;      // "FormTrackSpeed" ...; also the source of its errors
    long captionString;           // string number of the window caption
    QSize size;                   // inner size, twips
    long helpContext;             // topic of the help button and F1
    const char* mnemonic;         // the controller setting: "KS", "KT", "KD"
    const char* instructionName;  // "TrackSpeed " ...: the instruction's leading text
    long unitsInches;             // string number of the unit in inch mode
    long unitsMillimetres;        // ... and in millimetre mode
    std::vector<ValueDesign> values;
  };

  ~SetupDialog() override;

  // Keeps owner and its Common (before any control is touched, since the
  // captions depend on Common's Inches), sets up the window and arms the
  // first query. sCmdLine is not used. Raises 91 without an owner.
  void Start(agent::CommandObject* owner, const QString& sCmdLine) override;
  // Drops the owner and Common and unloads.
  void Unload() override;

  // The help topic of this window (F1 and the help button).
  long HelpContextID() const { return design_.helpContext; }
  // The number of value boxes, and box i of them.
  int ValueCount() const { return int(boxes_.size()); }
  QLineEdit* ValueBox(int i) const;

 protected:
  explicit SetupDialog(Design design, QWidget* parent = nullptr);

  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The load handler: font, position, captions, units.
  void Form_Load();
  // Moves the buttons right (and widens the window) when a caption or unit
  // would reach them.
  void MakeRoomForCaptions();
  // The first tick: ask the controller, fill the boxes, show the window.
  void tmrLoad_Timer();
  void cmdOK_Click();
  void cmdCancel_Click();
  void cmdHelp_Click();

  // The boxes' texts hold a number each, in the form a user can type
  // (digits and at most one decimal separator); an empty box passes.
  // Raises 13 naming the box otherwise, before anything reaches the machine.
  void CheckTypedValues() const;
  // The command OK sends: the setting with the typed values, or the bare
  // query when a box is empty.
  QString SettingCommand() const;
  // The instruction handed to the host: {1 (16-bit), name "values"}.
  QVariantList Instruction();
  // True when the host reports that the controller accepted the command
  // that just completed (Common's s0 is 0).
  bool ControllerAccepted();
  // The common data object; raises 91 when there is none.
  host::CommonData& Common();
  // Ends the command through the owner (errors are the owner's to handle).
  void EndThroughOwner();

  Design design_;
  // The command object that opened the window, and its shared data object.
  QPointer<agent::CommandObject> owner_;
  std::shared_ptr<host::CommonData> common_;

  // Controls, owned by the window.
  std::vector<QLabel*> captions_;
  std::vector<QLineEdit*> boxes_;
  std::vector<QLabel*> units_;
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
  QPushButton* cmdHelp_ = nullptr;
  QTimer* tmrLoad_ = nullptr;
};

}  // namespace setup
