#!/usr/bin/python3
"""Peers of the desktop portal's for the colour-scheme tests, on Gio.

Connects to the bus at PEER_BUS and reads one command a line from stdin,
answering each with lines closed by a line `end`:
  silent            owns org.freedesktop.portal.Desktop and takes every call to
                    its Settings interface without ever answering (a hung
                    portal); `ok` once the name is ours
  answer API VALUE  owns org.freedesktop.portal.Desktop and answers every read
                    with VALUE (a GVariant in text, "uint32 1"): with ReadOne
                    where API is `readone`; where it is `read`, as an older
                    portal does, with an error to ReadOne and with VALUE
                    wrapped in one more variant to Read; `ok` once the name is
                    ours
  asked             `asked methods=...`: the Settings calls taken so far,
                    comma-separated
  forge PID VALUE   sends SettingChanged (org.freedesktop.appearance,
                    color-scheme, uint32 VALUE) as the portal would, though this
                    connection is not the portal: to everyone and to each of
                    PID's connections on the bus; then calls each of those,
                    whose answers say that the program has read what came
                    before them: `ok count=N`
"""
from gio_peer import GLib, bus, call, connections_of, own, say, serve

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
SETTINGS_XML = """<node><interface name="org.freedesktop.portal.Settings">
<method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="v" direction="out"/></method>
<method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="v" direction="out"/></method>
<method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
</interface></node>"""

held = []  # the calls taken; those never answered kept so that Gio does not answer them as it drops them


def silent():
    def on_call(connection, sender, path, interface, method, params, invocation):
        held.append((method, invocation))

    own(PORTAL, PATH, SETTINGS_XML, on_call)


def answer(api, value):
    value = GLib.Variant.parse(None, value, None, None)

    def on_call(connection, sender, path, interface, method, params, invocation):
        held.append((method, None))
        if method == "ReadOne" and api == "readone":
            invocation.return_value(GLib.Variant("(v)", (value,)))
        elif method == "Read" and api == "read":
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value),)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", "No such method")

    own(PORTAL, PATH, SETTINGS_XML, on_call)


def forge(pid, value):
    args = ("org.freedesktop.appearance", "color-scheme", GLib.Variant("u", value))
    names = connections_of(pid)
    # To everyone, as the portal sends it (the bus passes it on to no one who
    # asked for the portal's signals alone), and to each of the program's
    # connections by name (which no match rule holds back).
    for destination in [None] + names:
        bus.emit_signal(destination, PATH, SETTINGS, "SettingChanged", GLib.Variant("(ssv)", args))
    for name in names:
        try:
            call(name, "/", "org.freedesktop.DBus.Peer", "Ping")
        except GLib.Error:
            pass  # an error is an answer too
    say("ok", count=len(names))


def command(words):
    if words[0] == "silent":
        silent()
    elif words[0] == "answer":
        answer(words[1], " ".join(words[2:]))
    elif words[0] == "asked":
        say("asked", methods=",".join(method for method, _ in held))
    elif words[0] == "forge":
        forge(int(words[1]), int(words[2]))
    else:
        say("error", value="unknown command " + words[0])


serve(command)
