#!/usr/bin/python3
"""A peer on a bus for the hostile-bus tests, on Gio.

Connects to the bus at PEER_BUS and reads one command a line from stdin,
answering each with lines closed by a line `end`:
  own ANSWER        owns org.a11y.Bus and answers its GetAddress with ANSWER
                    (as at-spi's launcher does, or anyone who takes the name);
                    `ok` once the name is ours
  name PID          `name value=...`: PID's unique name on the bus
  call DEST PATH INTERFACE MEMBER [ARGS]
                    calls with ARGS, a GVariant tuple in text ("(uint32 7,)");
                    `error value=NAME` or `ok value=REPLY`
  forge COUNT       sends COUNT org.a11y.atspi.Socket.Available signals, as
                    only the registry should; `ok`
  new-registry      ends the registry (by the process id the bus gives for its
                    name) and has the bus start another; `ok` once it runs
  time PID COUNT    COUNT GetExtents calls to PID's frame, one after another:
                    `time median-us=... p95-us=... calls-per-s=...`
  listed PID        once PID has answered a call (so has handled everything
                    sent before it), `listed count=N`: how often the registry
                    lists PID's application on the desktop
"""
import os
import signal
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ROOT = "/org/a11y/atspi/accessible/root"
TIMEOUT_MS = 20000
LAUNCHER_XML = """<node><interface name="org.a11y.Bus">
<method name="GetAddress"><arg type="s" direction="out"/></method>
</interface></node>"""

bus = Gio.DBusConnection.new_for_address_sync(
    os.environ["PEER_BUS"],
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None, None)


def say(kind, **fields):
    print(" ".join([kind] + [f"{k}={v}" for k, v in fields.items()]), flush=True)


def call(dest, path, interface, member, args=None, reply=None):
    return bus.call_sync(dest, path, interface, member, args, reply,
                         Gio.DBusCallFlags.NO_AUTO_START, TIMEOUT_MS, None)


def unique_name(pid):
    names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames")[0]
    for name in names:
        if not name.startswith(":"):
            continue
        try:
            owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)))[0]
        except GLib.Error:
            continue
        if owner == pid:
            return name
    return None


def own(answer):
    def on_call(connection, sender, path, interface, method, params, invocation):
        invocation.return_value(GLib.Variant("(s)", (answer,)))

    info = Gio.DBusNodeInfo.new_for_xml(LAUNCHER_XML)
    bus.register_object("/org/a11y/bus", info.interfaces[0], on_call, None, None)
    result = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                  GLib.Variant("(su)", ("org.a11y.Bus", 4)))[0]
    say("ok" if result == 1 else "refused")


def forge(count):
    for _ in range(count):
        bus.emit_signal(None, ROOT, "org.a11y.atspi.Socket", "Available",
                        GLib.Variant("((so))", ((bus.get_unique_name(), ROOT),)))
    bus.flush_sync(None)
    say("ok")


def listed(pid):
    name = unique_name(pid)
    call(name, ROOT, "org.freedesktop.DBus.Introspectable", "Introspect")
    children = call("org.a11y.atspi.Registry", ROOT, "org.a11y.atspi.Accessible", "GetChildren")[0]
    say("listed", count=sum(1 for child, _ in children if child == name))


def new_registry():
    dbus = ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus")
    registry = GLib.Variant("(s)", ("org.a11y.atspi.Registry",))
    pid = call(*dbus, "GetConnectionUnixProcessID", registry)[0]
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + 20
    while call(*dbus, "NameHasOwner", registry)[0]:
        if time.monotonic() > deadline:
            say("error", value="the registry did not end")
            return
        time.sleep(0.05)
    call(*dbus, "StartServiceByName", GLib.Variant("(su)", ("org.a11y.atspi.Registry", 0)))
    say("ok")


def timed_calls(pid, count):
    name = unique_name(pid)
    frame = "/org/a11y/atspi/accessible/w1_0"
    args = GLib.Variant("(u)", (0,))
    took = []
    start = time.monotonic()
    for _ in range(count):
        before = time.monotonic()
        call(name, frame, "org.a11y.atspi.Component", "GetExtents", args)
        took.append(time.monotonic() - before)
    total = time.monotonic() - start
    took.sort()
    say("time", median_us=round(took[len(took) // 2] * 1e6), p95_us=round(took[len(took) * 95 // 100] * 1e6),
        calls_per_s=round(count / total))


def command(words):
    if words[0] == "own":
        own(words[1])
    elif words[0] == "name":
        say("name", value=unique_name(int(words[1])))
    elif words[0] == "call":
        args = GLib.Variant.parse(None, words[5], None, None) if len(words) > 5 else None
        try:
            say("ok", value=call(words[1], words[2], words[3], words[4], args).print_(False))
        except GLib.Error as error:
            say("error", value=Gio.DBusError.get_remote_error(error))
    elif words[0] == "forge":
        forge(int(words[1]))
    elif words[0] == "new-registry":
        new_registry()
    elif words[0] == "time":
        timed_calls(int(words[1]), int(words[2]))
    elif words[0] == "listed":
        listed(int(words[1]))
    else:
        say("error", value="unknown command " + words[0])


def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    words = line.split(maxsplit=5)
    if words:
        try:
            command(words)
        except Exception as error:  # the test fails on it, with the reason
            say("error", value=repr(error).replace(" ", "_"))
        print("end", flush=True)
    return True


loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                  GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
loop.run()
