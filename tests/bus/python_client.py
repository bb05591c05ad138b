#!/usr/bin/python3
"""Drives the agent on the session bus with the Python D-Bus binding, so that
the contract is shown usable from a client that is not Qt: create an object by
its automation name, read its members, get errors for wrong argument types and
for a stranger's calls, release it."""
import os
import sys

import dbus

SERVICE = "org.tracera.Agent"
bus = dbus.SessionBus()
factory = dbus.Interface(bus.get_object(SERVICE, "/org/tracera/Agent"), "org.tracera.Agent.Factory")


def check(condition, what):
    if not condition:
        print("FAILED:", what)
        sys.exit(1)


def error_of(call):
    try:
        call()
    except dbus.exceptions.DBusException as e:
        return e.get_dbus_name(), e.get_dbus_message()
    return None, None


check("AgentTracera.ScanLine" in factory.Classes(), "Classes lists the scan classes")
path = factory.Create("AgentTracera.ScanLine")
check(path.startswith("/org/tracera/Agent/Object"), "Create returns an object path")
obj = bus.get_object(SERVICE, path)
xml = obj.Introspect(dbus_interface="org.freedesktop.DBus.Introspectable")
check('<interface name="org.tracera.Agent.ScanLine">' in xml, "the object offers its class's interface")
line = dbus.Interface(obj, "org.tracera.Agent.ScanLine")
check(line.Name() == "AgentTracera.ScanLine", "Name")
check(line.IsActive() == False, "IsActive before Initialize")
check(line.InternalLastError() == 0, "InternalLastError")
check(line.InternalSendCommand("AL", True) == False, "a send without a host fails")
name, _ = error_of(lambda: line.CommandComplete("seven", signature="s"))
check(name == "org.freedesktop.DBus.Error.InvalidArgs", "a text for the command id: " + str(name))
name, message = error_of(lambda: line.UserKey())
check(name == "org.tracera.Error.RuntimeError" and message.startswith("error 91 "), "UserKey without a host")
name, _ = error_of(lambda: factory.Create("AgentTracera.Nothing"))
check(name == "org.tracera.Error.RuntimeError", "an unknown class")

stranger = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
name, _ = error_of(lambda: stranger.get_object(SERVICE, path).Name(dbus_interface="org.tracera.Agent.ScanLine"))
check(name == "org.freedesktop.DBus.Error.AccessDenied", "a stranger's call: " + str(name))

factory.Release(path)
name, _ = error_of(lambda: line.Name())
check(name == "org.freedesktop.DBus.Error.UnknownObject", "a released object is gone")
print("every check passed")
