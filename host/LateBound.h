// Late-bound calls by member name: the one road from the agent to the host's
// objects, so that the same agent code runs against an in-process host object
// or an out-of-process proxy.
//
// Values cross as QVariant: numbers, texts, Booleans, QVariantList for
// arrays, and QVariant::fromValue<QObject*>() for object references.
//
// In-process objects are plain QObjects. A member M is reached as follows:
//   get M          Q_PROPERTY M, else Q_INVOKABLE M()
//   get M(args)    Q_INVOKABLE M(args...)              e.g. s9(i, c), S6A(n)
//   let M = v      Q_PROPERTY M (writable), else Q_INVOKABLE put_M(v)
//   let M(args)=v  Q_INVOKABLE put_M(args..., v)       e.g. put_s9(i, c, v)
//   call M(args)   Q_INVOKABLE M(args...), chosen by argument count
// Arguments are converted to the parameter types of the chosen member.
// A QObject member that throws support::RuntimeError passes it through.
#pragma once

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace host {

// The identifier of a member resolved once by name, under which later calls
// reach it without looking the name up again (an automation DISPID).
using DispId = int;

// An object whose members are called by name. Every failing call raises
// support::RuntimeError (438 for a member it does not have, 91 when the
// object is gone).
//
// A caller that reads a member often (a scan reading its points one
// coordinate at a time) resolves the name once with IdOfName and calls by the
// identifier afterwards: no name is compared and, for values that fit a
// QVariant, nothing is allocated per call.
class LateBound {
 public:
  virtual ~LateBound() = default;

  // The identifier of member; the same name always gives the same identifier.
  // Resolving never fails: a member the object lacks raises 438 when called.
  virtual DispId IdOfName(const QString& member) = 0;
  // Reads the property, or calls the method, of identifier id with args; returns
  // its value (an invalid QVariant for a method without result).
  virtual QVariant GetById(DispId id, std::span<const QVariant> args = {}) = 0;
  // Writes the property of identifier id (with index args for a parameterised one).
  virtual void LetById(DispId id, const QVariant& value, std::span<const QVariant> args = {}) = 0;

  // The commonest call of a scan: a Double element of a table with two
  // indexes (s9(i, c), s(k, j)), passed without a QVariant when the member
  // is a method taking exactly (int, int) [and the Double, to write] and
  // answering a Double [or nothing]. False, with nothing called, for any
  // other member or object: the caller then goes through GetById or
  // LetById, whose rules hold for everything else.
  virtual bool TryGetElement(DispId id, int i, int j, double& value) {
    (void)id, (void)i, (void)j, (void)value;
    return false;
  }
  virtual bool TryLetElement(DispId id, int i, int j, double value) {
    (void)id, (void)i, (void)j, (void)value;
    return false;
  }

  // The same by name, resolving the name on every call.
  QVariant Get(const QString& member, const QVariantList& args = {}) { return GetById(IdOfName(member), Span(args)); }
  void Let(const QString& member, const QVariant& value, const QVariantList& args = {}) {
    LetById(IdOfName(member), value, Span(args));
  }
  // Calls method `member`; same as Get, named for readability at call sites.
  QVariant Call(const QString& member, const QVariantList& args = {}) { return Get(member, args); }

 protected:
  static std::span<const QVariant> Span(const QVariantList& args) {
    return {args.constData(), static_cast<std::size_t>(args.size())};
  }
};

using LateBoundPtr = std::shared_ptr<LateBound>;

// Late binding onto a QObject's meta-object. Holds the object weakly unless
// constructed to own it. A name is looked up in the meta-object on its first
// call (for each argument count); the members found are kept by identifier.
class QObjectLateBound : public LateBound {
 public:
  // Refers to obj without owning it; calls after obj is destroyed raise 91.
  explicit QObjectLateBound(QObject* obj);
  // Takes ownership of obj (deleted with this wrapper).
  explicit QObjectLateBound(std::unique_ptr<QObject> obj);
  ~QObjectLateBound() override;

  QObjectLateBound(const QObjectLateBound&) = delete;
  QObjectLateBound& operator=(const QObjectLateBound&) = delete;

  DispId IdOfName(const QString& member) override;
  QVariant GetById(DispId id, std::span<const QVariant> args = {}) override;
  void LetById(DispId id, const QVariant& value, std::span<const QVariant> args = {}) override;
  bool TryGetElement(DispId id, int i, int j, double& value) override;
  bool TryLetElement(DispId id, int i, int j, double value) override;

  // The object, or nullptr once it is gone.
  QObject* Object() const { return object_.data(); }

  // The most arguments a call can take.
  static constexpr int kMaxArgs = 10;

 private:
  // One method of the object that a name reaches, with its types.
  struct Method {
    int index = -1;  // absolute index in the meta-object
    QMetaType returnType;
    std::array<QMetaType, kMaxArgs> parameters{};
  };
  // The methods of one name with one argument count; looked up on first use.
  struct Overloads {
    bool resolved = false;
    std::vector<Method> methods;
  };
  // A member name and what it reaches: its property and its methods (M for
  // get and call, put_M for let), by argument count.
  struct Member {
    QString name;
    bool propertyResolved = false;
    int property = -1;
    std::array<Overloads, kMaxArgs + 1> getters;
    std::array<Overloads, kMaxArgs + 1> putters;
  };

  QObject* Alive() const;
  Member& MemberOf(DispId id);
  int PropertyOf(Member& member);
  const std::vector<Method>& MethodsOf(Member& member, bool put, std::size_t argCount);
  QVariant Invoke(Member& member, bool put, std::span<const QVariant> args, const QVariant* value);
  // The one method of member that takes (int, int) [and a Double, to put]
  // and answers a Double [nothing, to put]; nullptr when there is none or
  // more than one.
  const Method* ElementMethod(Member& member, bool put);
  // Calls that method with argv (answer first); false, calling nothing,
  // when member has none.
  bool CallElement(DispId id, bool put, void** argv);

  QPointer<QObject> object_;
  bool owned_ = false;
  std::deque<Member> members_;  // by identifier; a deque keeps them in place while calls nest
  QHash<QString, DispId> ids_;  // identifier by name
};

// Wraps an object reference carried in a QVariant (QObject*, or a LateBoundPtr
// carried as such); empty when the variant holds no object.
LateBoundPtr LateBoundFromVariant(const QVariant& v);

// Creates objects by ProgID ("OrvexCoreData.OrvexCoreData", "AgentTracera.ScanCircle").
class ObjectFactory {
 public:
  using Creator = std::function<LateBoundPtr()>;

  // The process-wide factory.
  static ObjectFactory& Instance();

  // Registers (or replaces) the creator of progId.
  void Register(const QString& progId, Creator creator);
  // Removes progId; later creations of it fail.
  void Unregister(const QString& progId);
  // Creates an object of progId; raises 429 when none is registered.
  LateBoundPtr Create(const QString& progId) const;

 private:
  std::map<QString, Creator> creators_;
};

}  // namespace host

Q_DECLARE_METATYPE(host::LateBoundPtr)
