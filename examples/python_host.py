#!/usr/bin/python3
"""A host for the Tracera agent on the session bus, in Python, to start from.

It plays the part of a measurement application: it serves its context
(org.tracera.Host.Context) and its common data object
(org.tracera.Host.CommonData) on the session bus, creates one command object
in the agent (org.tracera.Agent), initialises it with an instruction and runs
the controller commands the object posts on a small controller of its own
that is off line: every command completes at once without motion, settings
answer with the values below, a scan pass returns no points (so a scan posts
its nominal points with "BM "). When the object tells AgentComplete, the host
terminates and releases it.

    python_host.py [CLASS [INSTRUCTION]]

CLASS defaults to ScanCircle, INSTRUCTION to a bore of diameter 25 at X 10
Y 20 scanned every 30 degrees. Each request the agent posts is printed as one
JSON array of its command texts, then "AgentComplete(False)" (or True).
The exit status is 0 when the object completed and was released, 1 otherwise.

The contract is docs/session-bus.md and dbus/org.tracera.*.xml.
Needs python3-dbus and python3-gi (the GLib main loop).
"""
import json
import os
import struct
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

AGENT = "org.tracera.Agent"
FACTORY_PATH = "/org/tracera/Agent"
FACTORY = "org.tracera.Agent.Factory"
HOST_CALLS = "org.tracera.Agent.HostCalls"
CONTEXT = "org.tracera.Host.Context"
COMMON = "org.tracera.Host.CommonData"
CONTEXT_PATH = "/example/Context"
COMMON_PATH = "/example/Common"
ACCESS_DENIED = "org.freedesktop.DBus.Error.AccessDenied"


class Refused(dbus.exceptions.DBusException):
    _dbus_error_name = ACCESS_DENIED


class Controller:
    """An off-line controller: settings answer in s7 (s8, s10), everything
    else completes with status 0 and no points."""

    # Millimetres and millimetres per second.
    SETTINGS = {"AL": [5.0], "CL": [2.0], "PR": [2.0], "FS": [1.0], "KD": [0.3], "K1": [0.05],
                "SD": [10.0], "KS": [5.0, 3.0], "KT": [0.05], "TT": [0.03, 0.03, 0.03],
                "TU": [0.05, 0.05, 0.05], "TV": [0.05, 0.05, 0.05]}

    def __init__(self):
        self.settings = {k: list(v) for k, v in self.SETTINGS.items()}
        self.s0 = 0
        self.s7 = self.s8 = self.s10 = 0.0
        self.s9 = []                       # points (x, y, z) of the last pass
        self.s = [[0.0] * 8 for _ in range(32)]  # s(k, j): 32 items of 8 results

    def execute(self, text):
        mnemonic, _, args = text.partition(" ")
        if mnemonic in self.settings:
            if args:
                self.settings[mnemonic] = [float(a) for a in args.split(",")]
            values = self.settings[mnemonic] + [0.0, 0.0]
            self.s7, self.s8, self.s10 = values[0], values[1], values[2]
        elif mnemonic == "AS":
            self.s7, self.s8 = 1.0, self.settings["KD"][0]  # pass mode 1: the feature's own path
        elif mnemonic == "RN":
            self.s7, self.s9 = 0.0, []
        self.s0 = 0

    def answers(self):
        """Every scalar answer, with the types the agent expects."""
        return dbus.Dictionary({
            "s0": dbus.Int32(self.s0),
            "s1": dbus.Int32(2), "s2": dbus.Int32(3), "s3": dbus.Int32(4),  # plane XY, normal Z
            "s4": dbus.Int32(0), "s5": dbus.Int32(0), "s6": dbus.Int32(0),
            "s7": dbus.Double(self.s7), "s8": dbus.Double(self.s8), "s10": dbus.Double(self.s10),
            "ScanDeflectStatus": dbus.Int32(1),
            "TrapScanDeflectStatus": dbus.Boolean(False),
            "Inches": dbus.Boolean(False),
            "MpOnline": dbus.Boolean(False),
            "S6A1": dbus.Int32(4), "S6A2": dbus.Int32(4),
            "LastErrorStatus": dbus.Int32(0),
        }, signature="sv")


class Host:
    def __init__(self, bus, loop):
        self.bus = bus
        self.loop = loop
        self.controller = Controller()
        self.agent_name = None     # the agent's unique name: the only peer served
        self.object_path = None
        self.next_id = 1
        self.completed = None
        self.released = False
        self.failure = None

    # --- what the agent calls -------------------------------------------------

    def check(self, sender):
        if sender != self.agent_name:
            raise Refused("only the agent this host drives may call it")

    def post(self, v):
        texts = [str(t) for t in v] if isinstance(v, (list, tuple)) else [str(v)]
        print(json.dumps(texts), flush=True)
        lcmdid = self.next_id
        self.next_id += 1
        # The command runs after this call has returned; the completion goes
        # to the object with every answer, without waiting for a reply.
        GLib.idle_add(self.run, lcmdid, texts)
        return lcmdid

    def run(self, lcmdid, texts):
        for text in texts:
            self.controller.execute(text)
            if self.controller.s0 != 0:
                break  # a batch stops at its first failure
        agent = self.bus.get_object(self.agent_name, self.object_path, introspect=False)
        agent.CommandCompleteWithAnswers(dbus.Int32(lcmdid), self.controller.answers(),
                                         dbus_interface=HOST_CALLS, ignore_reply=True)
        return False

    def agent_complete(self, aborted):
        self.completed = bool(aborted)
        print("AgentComplete(%s)" % ("True" if aborted else "False"), flush=True)
        # The object has finished: terminate it, then release it.
        obj = dbus.Interface(self.bus.get_object(AGENT, self.object_path, introspect=False), self.interface)
        obj.Terminate(reply_handler=self.release, error_handler=self.fail)

    def release(self, *_):
        factory = dbus.Interface(self.bus.get_object(AGENT, FACTORY_PATH, introspect=False), FACTORY)
        factory.Release(dbus.ObjectPath(self.object_path), reply_handler=self.done, error_handler=self.fail)

    def done(self, *_):
        self.released = True
        self.loop.quit()

    def fail(self, error):
        self.failure = str(error)
        self.loop.quit()

    # --- what the host calls --------------------------------------------------

    def start(self, cls, instruction):
        factory = dbus.Interface(self.bus.get_object(AGENT, FACTORY_PATH), FACTORY)
        self.object_path = str(factory.Create("AgentTracera." + cls))
        self.interface = "org.tracera.Agent." + cls
        self.agent_name = self.bus.get_name_owner(AGENT)
        obj = dbus.Interface(self.bus.get_object(AGENT, self.object_path, introspect=False), self.interface)
        # The agent calls this host back while it handles Initialize (for the
        # language): the call must not block the main loop.
        obj.Initialize(dbus.ObjectPath(CONTEXT_PATH), instruction,
                       reply_handler=self.initialized, error_handler=self.fail)

    def initialized(self, result):
        if int(result) != -1:
            self.fail("Initialize answered %d" % int(result))


class Context(dbus.service.Object):
    def __init__(self, bus, host):
        super().__init__(bus, CONTEXT_PATH)
        self.host = host

    @dbus.service.method(CONTEXT, in_signature="", out_signature="i", sender_keyword="sender")
    def Language(self, sender=None):
        self.host.check(sender)
        return 1033  # English (United States)

    @dbus.service.method(CONTEXT, in_signature="vbb", out_signature="ia{sv}", sender_keyword="sender")
    def CommandPost(self, v, b, vError, sender=None):
        self.host.check(sender)
        lcmdid = self.host.post(v)
        return lcmdid, dbus.Dictionary({"s0": dbus.Int32(0)}, signature="sv")

    @dbus.service.method(CONTEXT, in_signature="i", out_signature="", sender_keyword="sender")
    def CommandAbort(self, lCmdId, sender=None):
        self.host.check(sender)

    @dbus.service.method(CONTEXT, in_signature="", out_signature="i", sender_keyword="sender")
    def LastErrorStatus(self, sender=None):
        self.host.check(sender)
        return 0

    @dbus.service.method(CONTEXT, in_signature="b", out_signature="", sender_keyword="sender")
    def AgentComplete(self, vAborted, sender=None):
        self.host.check(sender)
        GLib.idle_add(lambda: self.host.agent_complete(vAborted) and False)

    @dbus.service.method(CONTEXT, in_signature="v", out_signature="", sender_keyword="sender")
    def SetInstructionAccumulator(self, v, sender=None):
        self.host.check(sender)
        print("InstructionAccumulator", json.dumps([int(v[0]), str(v[1])]), flush=True)

    @dbus.service.method(CONTEXT, in_signature="", out_signature="s", sender_keyword="sender")
    def MachineKey(self, sender=None):
        self.host.check(sender)
        return "EXAMPLE-MACHINE"

    @dbus.service.method(CONTEXT, in_signature="", out_signature="s", sender_keyword="sender")
    def UserKey(self, sender=None):
        self.host.check(sender)
        return "EXAMPLE-USER"

    @dbus.service.method(CONTEXT, in_signature="", out_signature="v", sender_keyword="sender")
    def CommonDataProcess(self, sender=None):
        self.host.check(sender)
        return dbus.String(self.host.bus.get_unique_name(), variant_level=1)  # this host's own unique name

    @dbus.service.method(CONTEXT, in_signature="", out_signature="v", sender_keyword="sender")
    def CommonDataHandle(self, sender=None):
        self.host.check(sender)
        return dbus.ObjectPath(COMMON_PATH, variant_level=1)

    @dbus.service.method(CONTEXT, in_signature="v", out_signature="", sender_keyword="sender")
    def CommandPostPriority(self, v, sender=None):
        self.host.check(sender)
        print("priority", json.dumps([str(v)]), flush=True)

    @dbus.service.method(CONTEXT, in_signature="", out_signature="", sender_keyword="sender")
    def CommandAbortCurrent(self, sender=None):
        self.host.check(sender)

    @dbus.service.method(CONTEXT, in_signature="iv", out_signature="", sender_keyword="sender")
    def MonitorEventPost(self, lType, values, sender=None):
        self.host.check(sender)


class CommonData(dbus.service.Object):
    def __init__(self, bus, host):
        super().__init__(bus, COMMON_PATH)
        self.host = host

    @dbus.service.method(COMMON, in_signature="", out_signature="a{sv}", sender_keyword="sender")
    def Answers(self, sender=None):
        self.host.check(sender)
        return self.host.controller.answers()

    @dbus.service.method(COMMON, in_signature="ii", out_signature="ihiiad", sender_keyword="sender")
    def Tables(self, first, count, sender=None):
        self.host.check(sender)
        c = self.host.controller
        points = c.s9[max(first, 0):max(first, 0) + max(count, 0)]
        fd = os.memfd_create("example-points", os.MFD_CLOEXEC)
        try:
            os.write(fd, b"".join(struct.pack("<3d", *p) for p in points))
            handle = dbus.types.UnixFd(fd)  # the bus sends a duplicate
        finally:
            os.close(fd)
        flat = [value for row in c.s for value in row]
        return len(c.s9), handle, len(c.s), len(c.s[0]), dbus.Array(flat, signature="d")

    @dbus.service.method(COMMON, in_signature="sai", out_signature="v", sender_keyword="sender")
    def Get(self, member, index, sender=None):
        self.host.check(sender)
        answers = self.host.controller.answers()
        key = member + "".join(str(i) for i in index)
        if key in answers:
            return answers[key]
        if member == "s9" and len(index) == 2:
            return dbus.Double(self.host.controller.s9[index[0]][index[1]])
        if member == "s" and len(index) == 2:
            return dbus.Double(self.host.controller.s[index[0]][index[1]])
        raise dbus.exceptions.DBusException("error 438 (OrvexCoreData): no member " + member,
                                            name="org.tracera.Error.RuntimeError")

    @dbus.service.method(COMMON, in_signature="asaiaiav", out_signature="", sender_keyword="sender")
    def Write(self, members, first, second, values, sender=None):
        self.host.check(sender)
        c = self.host.controller
        for member, i, j, value in zip(members, first, second, values):
            if member == "s9":
                while len(c.s9) <= i:
                    c.s9.append([0.0, 0.0, 0.0])
                c.s9[i][j] = float(value)
            elif member == "s":
                c.s[i][j] = float(value)


def main(argv):
    cls = argv[1] if len(argv) > 1 else "ScanCircle"
    instruction = argv[2] if len(argv) > 2 else "INT,PA,30,10,20,0,25,0,0"
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    host = Host(bus, loop)
    context = Context(bus, host)
    common = CommonData(bus, host)

    def start():
        try:
            host.start(cls, instruction)
        except dbus.exceptions.DBusException as e:
            host.fail(e)
        return False

    GLib.idle_add(start)
    GLib.timeout_add_seconds(120, lambda: host.fail("no AgentComplete within two minutes") or False)
    loop.run()
    del context, common
    if host.failure is not None:
        print("failed:", host.failure, file=sys.stderr)
        return 1
    return 0 if host.completed is not None and host.released else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
