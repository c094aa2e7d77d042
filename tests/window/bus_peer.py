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
import time

from gio_peer import DBUS, Gio, GLib, bus, call, connections_of, own, say, serve

ROOT = "/org/a11y/atspi/accessible/root"
LAUNCHER_XML = """<node><interface name="org.a11y.Bus">
<method name="GetAddress"><arg type="s" direction="out"/></method>
</interface></node>"""


def unique_name(pid):
    names = connections_of(pid)
    return names[0] if names else None


def own_launcher(answer):
    def on_call(connection, sender, path, interface, method, params, invocation):
        invocation.return_value(GLib.Variant("(s)", (answer,)))

    own("org.a11y.Bus", "/org/a11y/bus", LAUNCHER_XML, on_call)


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
    registry = GLib.Variant("(s)", ("org.a11y.atspi.Registry",))
    pid = call(*DBUS, "GetConnectionUnixProcessID", registry)[0]
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + 20
    while call(*DBUS, "NameHasOwner", registry)[0]:
        if time.monotonic() > deadline:
            say("error", value="the registry did not end")
            return
        time.sleep(0.05)
    call(*DBUS, "StartServiceByName", GLib.Variant("(su)", ("org.a11y.atspi.Registry", 0)))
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
        own_launcher(words[1])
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


serve(command, maxsplit=5)
