/*
 * Implements late binding onto a QObject's meta-object. IdOfName hands out indexes into members_,
 * and each Member caches its property index and, for each direction and argument count, the
 * methods its name reaches, all found on first use. GetById and LetById try the property when
 * there are no index arguments; otherwise Invoke calls the first overload whose parameters take
 * the converted arguments, through QMetaObject::metacall. TryGetElement and TryLetElement reach
 * one (int, int) Double method without any QVariant. LateBoundFromVariant and ObjectFactory
 * produce LateBoundPtrs from a variant or from a ProgID.
 */
#include "host/LateBound.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QVarLengthArray>

#include "support/RuntimeError.h"

namespace host {
namespace {

const char* const kLateBoundSource = "LateBound";

// Declared noreturn, so Invoke can end on this call without returning a value.
[[noreturn]] void RaiseMissing(const QString& member) {
  support::Raise(support::kMemberNotSupported, kLateBoundSource,
                 "Object doesn't support this property or method: " + member.toStdString());
}

}  // namespace

QObjectLateBound::QObjectLateBound(QObject* obj) : object_(obj) {}

// The object moves from the unique_ptr into the QPointer, and owned_ records that the destructor
// must delete it.
QObjectLateBound::QObjectLateBound(std::unique_ptr<QObject> obj) : object_(obj.release()), owned_(true) {}

QObjectLateBound::~QObjectLateBound() {
  // The QPointer reads null if the object was destroyed elsewhere first, so that case is not
  // deleted twice.
  if (owned_ && object_) delete object_.data();
}

// An identifier is a position in members_. A new name appends an empty Member and is resolved only
// when called, so an unknown name never fails here. For example "X" gets 0, then "Y" gets 1, and
// "X" again gets 0.
DispId QObjectLateBound::IdOfName(const QString& member) {
  const auto it = ids_.constFind(member);
  if (it != ids_.constEnd()) return it.value();
  const DispId id = static_cast<DispId>(members_.size());
  members_.emplace_back();
  members_.back().name = member;
  ids_.insert(member, id);
  return id;
}

// Raises kObjectNotSet once the QPointer has been cleared by the object's destruction.
QObject* QObjectLateBound::Alive() const {
  QObject* obj = object_.data();
  if (obj == nullptr) support::Raise(support::kObjectNotSet, kLateBoundSource);
  return obj;
}

// Only identifiers from IdOfName are valid; any other raises kMemberNotSupported.
QObjectLateBound::Member& QObjectLateBound::MemberOf(DispId id) {
  if (id < 0 || static_cast<std::size_t>(id) >= members_.size()) {
    support::Raise(support::kMemberNotSupported, kLateBoundSource, "Object doesn't support this property or method");
  }
  return members_[static_cast<std::size_t>(id)];
}

// indexOfProperty gives -1 when there is no such property. The flag caches that -1 too, so a name
// that only names methods is looked up once.
int QObjectLateBound::PropertyOf(Member& member) {
  if (!member.propertyResolved) {
    member.property = Alive()->metaObject()->indexOfProperty(member.name.toLatin1().constData());
    member.propertyResolved = true;
  }
  return member.property;
}

const std::vector<QObjectLateBound::Method>& QObjectLateBound::MethodsOf(Member& member, bool put,
                                                                        std::size_t argCount) {
  // argCount indexes an array of kMaxArgs + 1 entries; Invoke checks the count first, and
  // ElementMethod asks only for 2 or 3.
  Overloads& overloads = (put ? member.putters : member.getters)[argCount];
  if (overloads.resolved) return overloads.methods;
  const QMetaObject* mo = Alive()->metaObject();
  const QByteArray name = (put ? "put_" + member.name : member.name).toLatin1();
  // Derived classes first, as a call by name has always chosen.
  for (int i = mo->methodCount() - 1; i >= 0; --i) {
    const QMetaMethod m = mo->method(i);
    // Only methods and slots of exactly argCount parameters are kept; signals and constructors
    // with the name are skipped. A put looks for put_M.
    if (m.parameterCount() != static_cast<int>(argCount) || m.name() != name) continue;
    if (m.methodType() != QMetaMethod::Method && m.methodType() != QMetaMethod::Slot) continue;
    Method method;
    method.index = i;
    method.returnType = m.returnMetaType();
    for (std::size_t k = 0; k < argCount; ++k) method.parameters[k] = m.parameterMetaType(static_cast<int>(k));
    overloads.methods.push_back(method);
  }
  overloads.resolved = true;
  return overloads.methods;
}

// For a let, value is appended as the last parameter. For example put_s9(i, c, v) arrives as args
// {i, c} plus value v, which gives an argCount of 3.
QVariant QObjectLateBound::Invoke(Member& member, bool put, std::span<const QVariant> args, const QVariant* value) {
  QObject* obj = Alive();
  const std::size_t argCount = args.size() + (value != nullptr ? 1 : 0);
  if (argCount > static_cast<std::size_t>(kMaxArgs))
    support::Raise(support::kInvalidCall, kLateBoundSource, "Too many arguments");
  const std::vector<Method>& methods = MethodsOf(member, put, argCount);
  // The arguments, converted in place to the parameter types; kept on the
  // stack so that a call with numbers allocates nothing. Made only for an
  // argument that needs converting: a call whose arguments have the
  // parameters' types constructs and destroys no QVariant at all, and
  // nothing is filled that the call does not pass (this runs once for every
  // coordinate a scan reads).
  QVarLengthArray<QVariant, kMaxArgs> converted;
  void* argv[kMaxArgs + 1];
  for (const Method& method : methods) {
    // Drops the conversions made for an overload that was just rejected.
    if (!converted.isEmpty()) converted.clear();
    bool ok = true;
    for (std::size_t k = 0; k < argCount && ok; ++k) {
      const QVariant& arg = k < args.size() ? args[k] : *value;
      const QMetaType type = method.parameters[k];
      // Parameters are taken by value or const reference: the caller's value
      // is passed as it is when it has the parameter's type already.
      if (type.id() == QMetaType::QVariant) {
        // A QVariant parameter receives the caller's variant itself.
        argv[k + 1] = const_cast<QVariant*>(&arg);
      } else if (arg.metaType() == type) {
        argv[k + 1] = const_cast<void*>(arg.constData());
      } else {
        QVariant& v = converted.emplace_back(arg);  // never beyond kMaxArgs: no reallocation
        // A failed conversion still sets argv, but ok is false and the overload is skipped.
        ok = v.convert(type);
        argv[k + 1] = const_cast<void*>(v.constData());
      }
    }
    if (!ok) continue;  // another overload may take these types

    QVariant result;
    const QMetaType returnType = method.returnType;
    // Sets up the return slot: a QVariant return is written straight into result, other types get
    // storage of their own type built in result, and void gets nullptr.
    if (returnType.id() == QMetaType::QVariant) {
      argv[0] = &result;
    } else if (returnType.id() == QMetaType::Double) {
      result = QVariant(0.0);  // the common answer, without the type's generic construction
      argv[0] = result.data();
    } else if (returnType.isValid() && returnType.id() != QMetaType::Void) {
      result = QVariant(returnType);
      argv[0] = result.data();
    } else {
      argv[0] = nullptr;
    }
    QMetaObject::metacall(obj, QMetaObject::InvokeMetaMethod, method.index, argv);
    // The first overload that takes the arguments wins, in the highest-index-first order of
    // MethodsOf.
    return result;
  }
  // No overload took the arguments. If methods with this count exist, this is a type mismatch;
  // otherwise the member is missing.
  const QString name = put ? "put_" + member.name : member.name;
  if (!methods.empty())
    support::Raise(support::kTypeMismatch, kLateBoundSource, "Type mismatch in call of " + name.toStdString());
  RaiseMissing(name);
}

// A property is used only with no arguments, so it shadows a zero-argument method of the same
// name.
QVariant QObjectLateBound::GetById(DispId id, std::span<const QVariant> args) {
  Member& member = MemberOf(id);
  QObject* obj = Alive();
  if (args.empty()) {
    const int index = PropertyOf(member);
    if (index >= 0) return obj->metaObject()->property(index).read(obj);
  }
  return Invoke(member, false, args, nullptr);
}

void QObjectLateBound::LetById(DispId id, const QVariant& value, std::span<const QVariant> args) {
  Member& member = MemberOf(id);
  QObject* obj = Alive();
  if (args.empty()) {
    const int index = PropertyOf(member);
    if (index >= 0) {
      const QMetaProperty property = obj->metaObject()->property(index);
      // A read-only property raises kMemberNotSupported instead of falling back to put_M.
      if (!property.isWritable()) RaiseMissing(member.name);
      QVariant converted = value;
      // A Variant property takes the value as it is (an array stays an array).
      if (property.metaType().id() != QMetaType::QVariant && !converted.convert(property.metaType())) {
        support::Raise(support::kTypeMismatch, kLateBoundSource);
      }
      if (!property.write(obj, converted)) support::Raise(support::kInvalidCall, kLateBoundSource);
      return;
    }
  }
  Invoke(member, true, args, &value);
}

// Requires exactly one overload of the count (2 to get, 3 to put) with int, int parameters; any
// other shape returns nullptr and the general path handles the call.
const QObjectLateBound::Method* QObjectLateBound::ElementMethod(Member& member, bool put) {
  const std::vector<Method>& methods = MethodsOf(member, put, put ? 3 : 2);
  if (methods.size() != 1) return nullptr;  // overloads are chosen by the general call
  const Method& m = methods.front();
  if (m.parameters[0].id() != QMetaType::Int || m.parameters[1].id() != QMetaType::Int) return nullptr;
  if (put) return m.parameters[2].id() == QMetaType::Double && m.returnType.id() == QMetaType::Void ? &m : nullptr;
  return m.returnType.id() == QMetaType::Double ? &m : nullptr;
}

// argv follows the metacall layout: the return slot first, then i, j and, for a put, the value.
bool QObjectLateBound::CallElement(DispId id, bool put, void** argv) {
  Member& member = MemberOf(id);
  QObject* obj = Alive();
  const Method* m = ElementMethod(member, put);
  if (m == nullptr) return false;
  QMetaObject::metacall(obj, QMetaObject::InvokeMetaMethod, m->index, argv);
  return true;
}

bool QObjectLateBound::TryGetElement(DispId id, int i, int j, double& value) {
  // The caller's double is the return slot, so the method writes its answer straight into value.
  void* argv[] = {&value, &i, &j};
  return CallElement(id, false, argv);
}

bool QObjectLateBound::TryLetElement(DispId id, int i, int j, double value) {
  // The put method returns nothing, so its return slot is nullptr.
  void* argv[] = {nullptr, &i, &j, &value};
  return CallElement(id, true, argv);
}

LateBoundPtr LateBoundFromVariant(const QVariant& v) {
  // Admits only a variant whose type is exactly LateBoundPtr.
  if (v.canConvert<LateBoundPtr>() && v.metaType() == QMetaType::fromType<LateBoundPtr>()) {
    return v.value<LateBoundPtr>();
  }
  // A QObject pointer is wrapped without ownership. Anything else, including a null QObject*,
  // gives nullptr.
  if (v.metaType().flags() & QMetaType::PointerToQObject) {
    QObject* obj = v.value<QObject*>();
    if (obj != nullptr) return std::make_shared<QObjectLateBound>(obj);
  }
  return nullptr;
}

ObjectFactory& ObjectFactory::Instance() {
  // A function-local static, built on first use.
  static ObjectFactory factory;
  return factory;
}

void ObjectFactory::Register(const QString& progId, Creator creator) { creators_[progId] = std::move(creator); }

void ObjectFactory::Unregister(const QString& progId) { creators_.erase(progId); }

// An unknown ProgID and a creator that returns nothing both raise kCannotCreateObject.
LateBoundPtr ObjectFactory::Create(const QString& progId) const {
  const auto it = creators_.find(progId);
  LateBoundPtr obj = it == creators_.end() ? nullptr : it->second();
  if (!obj) {
    support::Raise(support::kCannotCreateObject, "ObjectFactory",
                   "ActiveX component can't create object: " + progId.toStdString());
  }
  return obj;
}

}  // namespace host
