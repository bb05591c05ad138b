// Speed of one controller command's round trip through a command object: post
// to the host, wait in the event loop, completion from the host, and the
// answer read back from the common data object. A scan makes hundreds of
// these, so the wait must cost little beyond the host's own work.
#include <QApplication>
#include <QObject>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>

#include "agent/AgentFactory.h"
#include "agent/CommandWindow.h"
#include "host/LateBound.h"

namespace {

// A host that completes every command on the next turn of the event loop.
class InstantHost : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Language MEMBER language_)
  Q_PROPERTY(int LastErrorStatus MEMBER lastError_)
  Q_PROPERTY(QVariant CommonDataProcess MEMBER process_)
  Q_PROPERTY(QVariant CommonDataHandle MEMBER process_)

 public:
  Q_INVOKABLE int CommandPost(const QVariant&, bool, bool) {
    const int id = ++lastId_;
    QTimer::singleShot(0, this, [this, id] { agent_->Call("CommandComplete", {id}); });
    return id;
  }
  Q_INVOKABLE void CommandAbort(int) {}
  Q_INVOKABLE void AgentComplete(bool) {}

  host::LateBoundPtr agent_;

 private:
  int language_ = 1033;
  int lastError_ = 0;
  QVariant process_ = 1;
  int lastId_ = 0;
};

class InstantCommon : public QObject {
  Q_OBJECT
  Q_PROPERTY(int s0 MEMBER s0_)
  Q_PROPERTY(double s7 MEMBER s7_)

 public:
  Q_INVOKABLE bool Initialize(const QVariant&, const QVariant&) { return true; }
  Q_INVOKABLE int S6A(int) const { return 3; }

 private:
  int s0_ = 0;
  double s7_ = 4.0;
};

class NullWindow : public agent::CommandWindow {
 public:
  void Start(agent::CommandObject*, const QString&) override {}
};

QApplication& App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "agent_send_bench";
  static char* argv[] = {name, nullptr};
  // Kept to the end of the process: Qt's own clean-up at exit needs it.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void BM_SendAndWait(benchmark::State& state, const char* progId) {
  App();
  InstantCommon common;
  host::ObjectFactory::Instance().Register(
      "OrvexCoreData.OrvexCoreData", [&common] { return std::make_shared<host::QObjectLateBound>(&common); });
  agent::RegisterWindowClass("FormScanLine", [] { return new NullWindow; });
  agent::RegisterWindowClass("FormScanCircle", [] { return new NullWindow; });

  InstantHost hostContext;
  auto obj = agent::CreateCommandObject(progId);
  hostContext.agent_ = std::make_shared<host::QObjectLateBound>(obj.get());
  obj->Initialize(QVariant::fromValue<QObject*>(&hostContext), "X");
  const auto data = obj->CommonData();
  for (auto _ : state) {
    const bool ok = obj->InternalSendCommand("PR");
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(data->s7());
  }
  obj->Terminate();
  obj.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK_CAPTURE(BM_SendAndWait, line, "AgentTracera.ScanLine");
// The circle scan also reads the host's status before each pass of its wait.
BENCHMARK_CAPTURE(BM_SendAndWait, circle, "AgentTracera.ScanCircle");

}  // namespace

#include "agent_send_bench.moc"
