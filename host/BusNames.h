// The names under which the agent and its host meet on the session bus: the
// agent's well-known name, its factory and command objects, and the
// interfaces a host serves for its context and common data object. The
// interfaces themselves are committed as introspection XML in dbus/.
#pragma once

namespace host::bus {

// The agent's well-known name and its factory object.
inline constexpr const char* kAgentService = "org.tracera.Agent";
inline constexpr const char* kFactoryPath = "/org/tracera/Agent";
inline constexpr const char* kFactoryInterface = "org.tracera.Agent.Factory";
// Command objects live below the factory: /org/tracera/Agent/Object1, ...
inline constexpr const char* kObjectPathPrefix = "/org/tracera/Agent/Object";
// Each class's members are under "org.tracera.Agent." + the class name.
inline constexpr const char* kClassInterfacePrefix = "org.tracera.Agent.";
// What every command object offers its host beside its class's members: the
// completion that carries the command's answers, and pushed status changes.
inline constexpr const char* kHostCallsInterface = "org.tracera.Agent.HostCalls";

// The interfaces a host serves (at object paths of its own choosing).
inline constexpr const char* kContextInterface = "org.tracera.Host.Context";
inline constexpr const char* kCommonDataInterface = "org.tracera.Host.CommonData";

// Errors that cross the bus. A run-time error travels with the message
// "error N (source): description".
inline constexpr const char* kRuntimeErrorName = "org.tracera.Error.RuntimeError";
inline constexpr const char* kAccessDeniedName = "org.freedesktop.DBus.Error.AccessDenied";
inline constexpr const char* kInvalidArgsName = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr const char* kUnknownMethodName = "org.freedesktop.DBus.Error.UnknownMethod";
inline constexpr const char* kUnknownObjectName = "org.freedesktop.DBus.Error.UnknownObject";

// The error number a caller sees when the peer on the bus is gone or does not
// answer (the language's "remote server unavailable").
inline constexpr long kRemoteUnavailable = 462;

// The most points one call of the point table carries; a larger table comes
// in several calls (a message must stay well below the bus's size limit).
inline constexpr int kPointsPerCall = 1000000;

}  // namespace host::bus
