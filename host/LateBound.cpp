#include "host/LateBound.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include "support/RuntimeError.h"

namespace host {
namespace {

const char* const kSource = "LateBound";

[[noreturn]] void RaiseMissing(const QString& member) {
  support::Raise(support::kMemberNotSupported, kSource,
                 "Object doesn't support this property or method: " + member.toStdString());
}

// Argument storage for one call: QVariant parameters get the variant itself,
// others the variant converted to the parameter's type.
struct PreparedArgs {
  QVariantList values;
  std::vector<QGenericArgument> generic;
};

bool Prepare(const QMetaMethod& m, const QVariantList& args, PreparedArgs& out) {
  out.values = args;
  out.generic.assign(10, QGenericArgument());
  for (int k = 0; k < args.size(); ++k) {
    const QMetaType type = m.parameterMetaType(k);
    QVariant& value = out.values[k];
    if (type.id() == QMetaType::QVariant) {
      out.generic[k] = QGenericArgument("QVariant", &value);
      continue;
    }
    if (value.metaType() != type && !value.convert(type)) return false;
    out.generic[k] = QGenericArgument(type.name(), value.constData());
  }
  return true;
}

}  // namespace

QObjectLateBound::QObjectLateBound(QObject* obj) : object_(obj) {}

QObjectLateBound::QObjectLateBound(std::unique_ptr<QObject> obj) : object_(obj.release()), owned_(true) {}

QObjectLateBound::~QObjectLateBound() {
  if (owned_ && object_) delete object_.data();
}

QVariant QObjectLateBound::Invoke(const QString& method, const QVariantList& args) {
  QObject* obj = object_.data();
  if (obj == nullptr) support::Raise(support::kObjectNotSet, kSource);
  if (args.size() > 10) support::Raise(support::kInvalidCall, kSource, "Too many arguments");
  const QMetaObject* mo = obj->metaObject();
  const QByteArray name = method.toLatin1();
  bool found = false;
  for (int i = mo->methodCount() - 1; i >= 0; --i) {
    const QMetaMethod m = mo->method(i);
    if (m.name() != name || m.parameterCount() != args.size()) continue;
    if (m.methodType() != QMetaMethod::Method && m.methodType() != QMetaMethod::Slot) continue;
    found = true;
    PreparedArgs prepared;
    if (!Prepare(m, args, prepared)) continue;  // another overload may take these types

    QVariant result;
    QGenericReturnArgument ret;
    const QMetaType returnType = m.returnMetaType();
    if (returnType.id() == QMetaType::QVariant) {
      ret = QGenericReturnArgument("QVariant", &result);
    } else if (returnType.isValid() && returnType.id() != QMetaType::Void) {
      result = QVariant(returnType);
      ret = QGenericReturnArgument(returnType.name(), result.data());
    }
    const auto& g = prepared.generic;
    if (!m.invoke(obj, Qt::DirectConnection, ret, g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9])) {
      support::Raise(support::kInvalidCall, kSource, "Call of " + method.toStdString() + " failed");
    }
    return result;
  }
  if (found) support::Raise(support::kTypeMismatch, kSource, "Type mismatch in call of " + method.toStdString());
  RaiseMissing(method);
}

QVariant QObjectLateBound::Get(const QString& member, const QVariantList& args) {
  QObject* obj = object_.data();
  if (obj == nullptr) support::Raise(support::kObjectNotSet, kSource);
  if (args.isEmpty()) {
    const int index = obj->metaObject()->indexOfProperty(member.toLatin1().constData());
    if (index >= 0) return obj->metaObject()->property(index).read(obj);
  }
  return Invoke(member, args);
}

void QObjectLateBound::Let(const QString& member, const QVariant& value, const QVariantList& args) {
  QObject* obj = object_.data();
  if (obj == nullptr) support::Raise(support::kObjectNotSet, kSource);
  if (args.isEmpty()) {
    const int index = obj->metaObject()->indexOfProperty(member.toLatin1().constData());
    if (index >= 0) {
      const QMetaProperty property = obj->metaObject()->property(index);
      if (!property.isWritable()) RaiseMissing(member);
      QVariant converted = value;
      // A Variant property takes the value as it is (an array stays an array).
      if (property.metaType().id() != QMetaType::QVariant && !converted.convert(property.metaType())) {
        support::Raise(support::kTypeMismatch, kSource);
      }
      if (!property.write(obj, converted)) support::Raise(support::kInvalidCall, kSource);
      return;
    }
  }
  QVariantList all = args;
  all.append(value);
  Invoke("put_" + member, all);
}

LateBoundPtr LateBoundFromVariant(const QVariant& v) {
  if (v.canConvert<LateBoundPtr>() && v.metaType() == QMetaType::fromType<LateBoundPtr>()) {
    return v.value<LateBoundPtr>();
  }
  if (v.metaType().flags() & QMetaType::PointerToQObject) {
    QObject* obj = v.value<QObject*>();
    if (obj != nullptr) return std::make_shared<QObjectLateBound>(obj);
  }
  return nullptr;
}

ObjectFactory& ObjectFactory::Instance() {
  static ObjectFactory factory;
  return factory;
}

void ObjectFactory::Register(const QString& progId, Creator creator) { creators_[progId] = std::move(creator); }

void ObjectFactory::Unregister(const QString& progId) { creators_.erase(progId); }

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
