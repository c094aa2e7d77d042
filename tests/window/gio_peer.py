"""What the tests' bus peers (bus_peer.py, portal_peer.py) share, on Gio.

The connection to the bus at PEER_BUS, the answer lines, calls that start
no service, taking a name with an object behind it, and the loop that reads
one command a line from stdin and closes each answer with a line `end`.
"""
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

TIMEOUT_MS = 20000
DBUS = ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus")

bus = Gio.DBusConnection.new_for_address_sync(
    os.environ["PEER_BUS"],
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None, None)


def say(kind, **fields):
    print(" ".join([kind] + [f"{k}={v}" for k, v in fields.items()]), flush=True)


def call(dest, path, interface, member, args=None, reply=None):
    return bus.call_sync(dest, path, interface, member, args, reply,
                         Gio.DBusCallFlags.NO_AUTO_START, TIMEOUT_MS, None)


def own(name, path, xml, on_call):
    """Serves the interface in `xml` at `path` and takes `name` (replacing no
    one who holds it): `ok`, or `refused`."""
    info = Gio.DBusNodeInfo.new_for_xml(xml)
    bus.register_object(path, info.interfaces[0], on_call, None, None)
    result = call(*DBUS, "RequestName", GLib.Variant("(su)", (name, 4)))[0]
    say("ok" if result == 1 else "refused")


def connections_of(pid):
    """The unique names of the process's connections to the bus."""
    names = []
    for name in call(*DBUS, "ListNames")[0]:
        if not name.startswith(":"):
            continue
        try:
            if call(*DBUS, "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)))[0] == pid:
                names.append(name)
        except GLib.Error:
            continue
    return names


def serve(command, maxsplit=-1):
    """Runs `command(words)` for each line of stdin until it ends."""
    loop = GLib.MainLoop()

    def on_input(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.split(maxsplit=maxsplit)
        if words:
            try:
                command(words)
            except Exception as error:  # the test fails on it, with the reason
                say("error", value=repr(error).replace(" ", "_"))
            print("end", flush=True)
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    loop.run()
