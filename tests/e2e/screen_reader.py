"""What a screen reader gets from the real program over AT-SPI, read as a screen reader reads
it: the tree and the events on the accessibility bus. Run by screen_reader.sh inside a
private session bus, with the program's path, a save to load, and the texts it expects in
the environment. Prints one line per check that failed; exits 1 when one did.

Every wait is for an event (a focus change, a text change, a window, the program's end),
with a time limit that only ends a wait that has failed."""

import atexit
import collections
import os
import signal
import subprocess
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib

QLMEDIT, SAVE = sys.argv[1:3]
MAIN, BOX, RANGE_BOX, EXIT_BOX = (os.environ[k] for k in ("MAIN", "BOX", "RANGE_BOX", "EXIT_BOX"))
WRITTEN, FUNDS_RANGE, EXIT_QUESTION = (
    os.environ[k] for k in ("WRITTEN", "FUNDS_RANGE", "EXIT_QUESTION"))
FOCUSED = "object:state-changed:focused"
INSERTED = "object:text-changed:insert"
LIMIT = 20

problems = []


def check(ok, what):
    if not ok:
        problems.append(what)
        print("FAIL:", what, flush=True)
    return ok


def stop(what):
    check(False, what)
    sys.exit(1)


# An event as it was when it came: a box's objects are gone once it has closed.
Seen = collections.namedtuple("Seen", "type source role name description detail1 data")
queue = collections.deque()
history = []


def on_event(event):
    role = name = description = None
    try:
        role, name = event.source.get_role(), event.source.get_name()
        if event.type.startswith("window:"):
            description = event.source.get_description()
    except GLib.Error:
        pass
    data = event.any_data if isinstance(event.any_data, str) else None
    queue.append(Seen(event.type, event.source, role, name, description, event.detail1, data))


def text_of(obj):
    return Atspi.Text.get_text(obj, 0, -1)


def whole(obj, what, expected):
    """The box's text, and the text's attribute run from its start, as a reader takes them to
    say the value: both cover the whole value."""
    text = text_of(obj)
    check(text == expected, "%s reads %r, not %r" % (what, text, expected))
    _, start, end = Atspi.Text.get_attribute_run(obj, 0, False)
    check((start, end) == (0, len(expected)),
          "%s: the attribute run at 0 is [%d, %d), not the whole %r" % (what, start, end, expected))


def alert_says(box, what, expected):
    """A reader says an alert's text from its label, and its description after it: the text
    is there once."""
    check(find(box.source, Atspi.Role.LABEL, expected), "%s has no label %r" % (what, expected))
    check(box.description != expected, "%s's description says its text again" % what)


def describe(e):
    what = e.data if e.data is not None else e.detail1
    return "%s on %s %r (%s)" % (e.type, e.role.value_nick if e.role else "?", e.name, what)


exit_status = []


def wait(what, ready):
    """Runs the events' loop until ready() holds; fails after LIMIT seconds."""
    expired = []
    timer = GLib.timeout_add(LIMIT * 1000, lambda: expired.append(True))
    try:
        while True:
            found = ready()
            if found:
                return found
            if expired:
                stop("%s: not within %d s; the last events: %s" % (
                    what, LIMIT, "; ".join(describe(e) for e in history[-8:])))
            GLib.MainContext.default().iteration(True)
    finally:
        if not expired:
            GLib.source_remove(timer)


def until(what, matches):
    """The first event from now on that matches."""
    def ready():
        while queue:
            e = queue.popleft()
            history.append(e)
            if matches(e):
                return e
        if exit_status:
            stop("%s: the program ended (status %d)" % (what, exit_status[0]))
        return None
    return wait(what, ready)


def focus_gained(e):
    return e.type == FOCUSED and e.detail1 == 1


def focus_on(role, name):
    return lambda e: focus_gained(e) and e.role == role and e.name == name


def keys(*names):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *names], check=True)


def press(obj, what):
    """Carries out the control's Press action."""
    names = [obj.get_action_name(i) for i in range(obj.get_n_actions())]
    check("Press" in names, "%s has no Press action, only %s" % (what, names))
    if "Press" in names:
        obj.do_action(names.index("Press"))


def find(parent, role, name):
    """The first object of that role and name under parent, depth first."""
    for i in range(parent.get_child_count()):
        child = parent.get_child_at_index(i)
        if child.get_role() == role and child.get_name() == name:
            return child
        found = find(child, role, name)
        if found:
            return found
    return None


def states(obj):
    return obj.get_state_set()


# Listening before the program starts: none of its events is missed. Asking for the
# desktop first starts the accessibility bus, which the program then finds at its start.
Atspi.get_desktop(0).get_child_count()
listener = Atspi.EventListener.new(on_event)
for kind in (FOCUSED, "object:text-changed", "window:activate"):
    listener.register(kind)
app = subprocess.Popen([QLMEDIT, SAVE])
GLib.child_watch_add(GLib.PRIORITY_DEFAULT, app.pid, lambda pid, status: exit_status.append(status))
# A check that stops the run leaves no program behind; until the watch has seen it end, the
# pid is still the program's.
atexit.register(lambda: exit_status or os.kill(app.pid, signal.SIGKILL))

# The window is active once one of its controls has the focus; the save is loaded once the
# population box shows its value.
first = until("a control of the main window focused", focus_gained)
window = find(first.source.get_application(), Atspi.Role.FRAME, MAIN)
if not window:
    stop("no frame named %s" % MAIN)
funds = find(window, Atspi.Role.TEXT, "資金")
population = find(window, Atspi.Role.TEXT, "人口")
if not funds or not population:
    stop("no edit boxes named 資金 and 人口")
if text_of(population) != "5000":
    until("the save's values shown", lambda e: e.type == INSERTED and text_of(population) == "5000")
whole(population, "the population", "5000")

# The full-width captions are read by their names; the field frame is a named group, no stop
# of the tab order.
help_button = find(window, Atspi.Role.PUSH_BUTTON, "ヘルプ")
about = find(window, Atspi.Role.PUSH_BUTTON, "バージョン情報")
check(help_button and about, "no push buttons named ヘルプ and バージョン情報")
group = find(window, Atspi.Role.PANEL, "資金と人口")
if check(group, "no group named 資金と人口"):
    check(not states(group).contains(Atspi.StateType.FOCUSABLE), "the group takes the focus")
if not about:
    sys.exit(1)

# Tab from About goes straight to the funds.
Atspi.Component.grab_focus(about)
until("About focused", focus_on(Atspi.Role.PUSH_BUTTON, "バージョン情報"))
keys("Tab")
e = until("a focus after Tab from About", focus_gained)
check((e.role, e.name) == (Atspi.Role.TEXT, "資金"), "Tab from About: %s" % describe(e))

# Leaving the funds with a value out of range: the range message is an alert while the box
# still holds the value; once it is dismissed, the box's new text "0" reaches the bus while
# the focus stays on the next control.
keys("ctrl+a", *"2000000001")
until("2000000001 in the funds", lambda e: e.name == "資金" and text_of(funds) == "2000000001")
keys("Tab")
box = until("the range message", lambda e: e.type == "window:activate" and e.name == RANGE_BOX)
check(box.role == Atspi.Role.ALERT, "the range message has the role %s" % box.role.value_nick)
alert_says(box, "the range message", FUNDS_RANGE)
whole(funds, "the funds before the message was dismissed", "2000000001")
until("the range message's OK focused", focus_on(Atspi.Role.PUSH_BUTTON, "OK"))
since = len(history)
keys("Return")
until("the funds' new text", lambda e: e.type == INSERTED and e.name == "資金" and e.data == "0")
whole(funds, "the funds after the reset", "0")
if not any(focus_gained(e) for e in history[since:]):
    until("the focus back in the main window", focus_gained)
# The main window may be activated more than once on its way back; each time the focus
# lands on the population.
back = [e.name for e in history[since:] if focus_gained(e)]
check(set(back) == {"人口"}, "the focus after the range message went to %s" % back)
check(states(population).contains(Atspi.StateType.FOCUSED), "the population lost the focus")

# The result of a write is a dialog; the exit question is an alert.
keys("ctrl+s")
box = until("the write's message", lambda e: e.type == "window:activate" and e.name == BOX)
check(box.role == Atspi.Role.DIALOG, "the write's message has the role %s" % box.role.value_nick)
check(box.description == WRITTEN, "the write's message says %r" % box.description)
until("the write's OK focused", focus_on(Atspi.Role.PUSH_BUTTON, "OK"))
keys("Return")
until("Write focused again", focus_on(Atspi.Role.PUSH_BUTTON, "ファイル書き込み"))
keys("ctrl+q")
box = until("the exit question", lambda e: e.type == "window:activate" and e.name == EXIT_BOX)
check(box.role == Atspi.Role.ALERT, "the exit question has the role %s" % box.role.value_nick)
alert_says(box, "the exit question", EXIT_QUESTION)
yes = until("the exit question's Yes focused", focus_on(Atspi.Role.PUSH_BUTTON, "はい(Y)"))
# Pressed through its action, as a reader's user may, not by a key: Qt's bridge holds each key
# event until the registry answers and frees none at exit, so a key's release still on its
# way when the program ends would show as a leak under the sanitizers.
press(yes.source, "the exit question's Yes")
status = wait("the program's end", lambda: exit_status)[0]
check(os.waitstatus_to_exitcode(status) == 0, "the program ended with status %d" % status)
sys.exit(1 if problems else 0)
