#!/usr/bin/python3
"""A small screen-reader client for the accessibility tests, on libatspi.

Reads one command a line from stdin and answers each with lines of the form
`kind key=value ...` (a `name=` or `value=` field takes the rest of its
line), closed by a line `end`:
  apps PID...         `ok` once each program is registered with its window
  count PID           how many of the desktop's applications are the program's
  tree PID            `app ...`, then `node ...` for each part, depth first
  name PID            `label name=...`: the reading label's name, asked afresh
  events SECONDS PID  `event ...` for each event the programs send in that
                      time, then `during ...`: a request for the reading
                      label's extents made during PID's measurement
  listen              `ok` once events are being kept from then on
  until SECONDS PID TYPE
                      waits until PID has sent an event of TYPE (or the time
                      is up), then `event ...` for each event kept since the
                      last `until`
  frame PID           `frame states=...`: PID's frame's states, asked afresh
  button PID          `button ...`: the push button of PID's alert, with its
                      states, interfaces and actions; `none` while there is
                      no alert
  act PID INDEX       presses that button through its action INDEX:
                      `acted answer=True|False` (or `error name=...`)
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# A request made during a measurement waits for it to end.
Atspi.set_timeout(5000, 5000)
EVENT_KINDS = ("object:", "window:", "focus:", "document:")


def say(kind, **fields):
    last = {k: fields.pop(k) for k in ("name", "value") if k in fields}
    words = [kind] + [f"{k.replace('_', '-')}={v}" for k, v in fields.items()]
    words += [f"{k}={v}" for k, v in last.items()]
    print(" ".join(words), flush=True)


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def count_apps(pid):
    """How many of the desktop's applications are the program's."""
    desktop = Atspi.get_desktop(0)
    count = 0
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                count += 1
        except GLib.Error:
            continue
    return count


def parts(acc):
    yield acc
    for i in range(acc.get_child_count()):
        yield from parts(acc.get_child_at_index(i))


def related(acc, kind):
    for relation in acc.get_relation_set():
        if relation.get_relation_type() == kind:
            return ",".join(relation.get_target(i).path for i in range(relation.get_n_targets()))
    return "-"


def reading_label(pid):
    for part in parts(application(pid)):
        if part.get_role() == Atspi.Role.LABEL and related(part, Atspi.RelationType.LABELLED_BY) != "-":
            return part
    return None


def box(acc, coord):
    r = acc.get_extents(coord)
    return f"{r.x},{r.y},{r.width},{r.height}"


def tree(pid):
    app = application(pid)
    parent = app.get_parent()
    say("app", toolkit=app.get_toolkit_name(), version=app.get_toolkit_version(),
        atspi=app.get_atspi_version(), id=app.get_id(), children=app.get_child_count(),
        parent=parent.get_role().value_nick if parent else "-", role=app.get_role().value_nick,
        interfaces=",".join(app.get_interfaces()), name=app.get_name())
    for part in parts(app):
        if part is app:
            continue
        say("node", path=part.path, parent=part.get_parent().path, index=part.get_index_in_parent(),
            role=part.get_role().value_nick, role_name=part.get_role_name().replace(" ", "-"),
            layer=part.get_layer().value_nick, screen=box(part, Atspi.CoordType.SCREEN),
            window=box(part, Atspi.CoordType.WINDOW),
            states=",".join(sorted(s.value_nick for s in part.get_state_set().get_states())),
            label_for=related(part, Atspi.RelationType.LABEL_FOR),
            labelled_by=related(part, Atspi.RelationType.LABELLED_BY),
            interfaces=",".join(part.get_interfaces()), name=part.get_name())


def wait_for_apps(pids, timeout=20):
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        apps = [application(pid) for pid in pids]
        if all(app is not None and app.get_child_count() > 0 for app in apps):
            say("ok")
            return
        while context.iteration(False):
            pass
        time.sleep(0.05)
    say("missing")


def policy(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return int(stat.read().rsplit(")", 1)[1].split()[38])


def source_of(event):
    """The event's process, its source's role and its text value ("-" for none)."""
    try:
        pid = event.source.get_process_id()
        role = event.source.get_role().value_nick
    except GLib.Error:
        pid, role = -1, "-"
    value = event.any_data if isinstance(event.any_data, str) else "-"
    return pid, role, value


def events(seconds, measured):
    start = time.monotonic()
    label = reading_label(measured)
    seen = []
    during = {"seen": 0}

    def on_event(event):
        pid, role, value = source_of(event)
        seen.append(dict(t=round(time.monotonic() - start, 3), pid=pid, type=event.type, role=role, value=value))

    def ask_during_measurement():
        if policy(measured) != 1:
            return True
        during["seen"] = 1
        asked = time.monotonic()
        try:
            during["answer"] = box(label, Atspi.CoordType.WINDOW)
        except GLib.Error:
            during["answer"] = "-"
        during["latency_ms"] = round((time.monotonic() - asked) * 1000)
        during["policy_after"] = policy(measured)
        return False

    listener = Atspi.EventListener.new(on_event)
    for kind in EVENT_KINDS:
        listener.register(kind)
    loop = GLib.MainLoop()
    GLib.timeout_add(2, ask_during_measurement)
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    loop.run()
    for kind in EVENT_KINDS:
        listener.deregister(kind)
    for event in seen:
        say("event", **event)
    say("during", **during)


kept = []


def keep(event):
    pid, role, value = source_of(event)
    kept.append(dict(pid=pid, type=event.type, role=role, detail1=event.detail1, value=value))


keeper = Atspi.EventListener.new(keep)


def listen():
    for kind in EVENT_KINDS:
        keeper.register(kind)
    say("ok")


def until(seconds, pid, kind):
    deadline = time.monotonic() + seconds
    loop = GLib.MainLoop()

    def check():
        if time.monotonic() >= deadline or any(e["pid"] == pid and e["type"] == kind for e in kept):
            loop.quit()
            return False
        return True

    GLib.timeout_add(10, check)
    loop.run()
    for event in kept:
        say("event", **event)
    kept.clear()


def frame(pid):
    part = application(pid).get_child_at_index(0)
    part.clear_cache()
    say("frame", states=",".join(sorted(s.value_nick for s in part.get_state_set().get_states())),
        name=part.get_name())


def alert_button(pid):
    app = application(pid)
    for i in range(app.get_child_count()):
        window = app.get_child_at_index(i)
        if window.get_role() != Atspi.Role.ALERT:
            continue
        for part in parts(window):
            if part.get_role() == Atspi.Role.PUSH_BUTTON:
                return window, part
    return None, None


def spaced(text):
    return text.replace(" ", "_") or "-"


def button(pid):
    alert, part = alert_button(pid)
    if part is None:
        say("none")
        return
    count = part.get_n_actions()
    actions = [(part.get_action_name(i), part.get_localized_name(i), part.get_action_description(i),
                part.get_key_binding(i)) for i in range(count)]
    try:
        beyond = part.get_action_name(count)
    except GLib.Error as error:
        beyond = "error:" + error.message
    say("button", path=part.path, parent=part.get_parent().path, alert=alert.path, n_actions=count,
        actions=",".join("/".join(spaced(t) for t in action) for action in actions),
        name_beyond=spaced(beyond), role=part.get_role().value_nick,
        states=",".join(sorted(s.value_nick for s in part.get_state_set().get_states())),
        interfaces=",".join(part.get_interfaces()), name=part.get_name())


def act(pid, index):
    _, part = alert_button(pid)
    say("acted", answer=part.do_action(index))


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            if words[0] == "apps":
                wait_for_apps([int(w) for w in words[1:]])
            elif words[0] == "count":
                say("count", n=count_apps(int(words[1])))
            elif words[0] == "tree":
                tree(int(words[1]))
            elif words[0] == "name":
                label = reading_label(int(words[1]))
                label.clear_cache()
                say("label", name=label.get_name())
            elif words[0] == "listen":
                listen()
            elif words[0] == "until":
                until(float(words[1]), int(words[2]), words[3])
            elif words[0] == "frame":
                frame(int(words[1]))
            elif words[0] == "button":
                button(int(words[1]))
            elif words[0] == "act":
                act(int(words[1]), int(words[2]))
            elif words[0] == "events":
                events(float(words[1]), int(words[2]))
            else:
                say("error", name="unknown command " + words[0])
        except Exception as error:  # the test fails on it, with the reason
            say("error", name=repr(error))
        print("end", flush=True)


if __name__ == "__main__":
    main()
