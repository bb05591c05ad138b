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

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <map>
#include <memory>

namespace host {

// An object whose members are called by name. Every failing call raises
// support::RuntimeError (438 for a member it does not have, 91 when the
// object is gone).
class LateBound {
 public:
  virtual ~LateBound() = default;

  // Reads property `member`, or calls method `member` with args; returns its
  // value (an invalid QVariant for a method without result).
  virtual QVariant Get(const QString& member, const QVariantList& args = {}) = 0;
  // Writes property `member` (with index args for a parameterised property).
  virtual void Let(const QString& member, const QVariant& value, const QVariantList& args = {}) = 0;
  // Calls method `member`; same as Get, named for readability at call sites.
  QVariant Call(const QString& member, const QVariantList& args = {}) { return Get(member, args); }
};

using LateBoundPtr = std::shared_ptr<LateBound>;

// Late binding onto a QObject's meta-object. Holds the object weakly unless
// constructed to own it.
class QObjectLateBound : public LateBound {
 public:
  // Refers to obj without owning it; calls after obj is destroyed raise 91.
  explicit QObjectLateBound(QObject* obj);
  // Takes ownership of obj (deleted with this wrapper).
  explicit QObjectLateBound(std::unique_ptr<QObject> obj);
  ~QObjectLateBound() override;

  QObjectLateBound(const QObjectLateBound&) = delete;
  QObjectLateBound& operator=(const QObjectLateBound&) = delete;

  QVariant Get(const QString& member, const QVariantList& args = {}) override;
  void Let(const QString& member, const QVariant& value, const QVariantList& args = {}) override;

  // The object, or nullptr once it is gone.
  QObject* Object() const { return object_.data(); }

 private:
  QVariant Invoke(const QString& method, const QVariantList& args);

  QPointer<QObject> object_;
  bool owned_ = false;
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
