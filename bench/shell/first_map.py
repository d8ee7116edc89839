"""Launches a program and prints the milliseconds from its launch until one of its top-level windows is
mapped, then ends it: first_map.py <program> [arguments...]. Or waits for a window of a running
process to be mapped (it may be already), leaving the process running: first_map.py --pid <pid>.
Exits 1 when the process ends first. Needs the X11 client library.

One connection to the X server for the whole wait: the window's map arrives as an event, so no storm of
short-lived connections (a search every few milliseconds) competes with the program's own connection
on a loaded machine. A launched program's own output goes to a log that is shown when it ends before
its window does."""
import ctypes
import ctypes.util
import os
import select
import subprocess
import sys
import tempfile
import time

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
XA_CARDINAL = 6


class MapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", MapEvent), ("pad", ctypes.c_long * 24)]


x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
    ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p),
                           ctypes.POINTER(ctypes.c_uint)]


class WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


IS_VIEWABLE = 2
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(WindowAttributes)]
# A window that goes before its property is read is an error to ignore, not one to end this program.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignore_errors = ERROR_HANDLER(lambda display, error: 0)
x11.XSetErrorHandler(ignore_errors)


def window_pid(display, window, pid_atom):
    kind = ctypes.c_ulong()
    width = ctypes.c_int()
    count = ctypes.c_ulong()
    after = ctypes.c_ulong()
    data = ctypes.c_void_p()
    status = x11.XGetWindowProperty(display, window, pid_atom, 0, 1, 0, XA_CARDINAL, ctypes.byref(kind),
                                    ctypes.byref(width), ctypes.byref(count), ctypes.byref(after),
                                    ctypes.byref(data))
    if status != 0 or not data.value:
        return None
    pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if count.value == 1 else None
    x11.XFree(data)
    return pid


def already_mapped(display, root, pid, pid_atom):
    """True when a top-level window of `pid` is viewable now."""
    root_out = ctypes.c_ulong()
    parent = ctypes.c_ulong()
    children = ctypes.c_void_p()
    count = ctypes.c_uint()
    if not x11.XQueryTree(display, root, ctypes.byref(root_out), ctypes.byref(parent), ctypes.byref(children),
                          ctypes.byref(count)):
        return False
    found = False
    windows = ctypes.cast(children, ctypes.POINTER(ctypes.c_ulong))
    for i in range(count.value):
        attributes = WindowAttributes()
        if (window_pid(display, windows[i], pid_atom) == pid
                and x11.XGetWindowAttributes(display, windows[i], ctypes.byref(attributes))
                and attributes.map_state == IS_VIEWABLE):
            found = True
            break
    if children.value:
        x11.XFree(children)
    return found


def wait_for_window(display, root, pid, pid_atom, ended):
    """The time in ns a window of `pid` was seen mapped, or None when `ended()` says the process went."""
    fd = x11.XConnectionNumber(display)
    event = XEvent()
    while True:
        while x11.XPending(display) > 0:
            x11.XNextEvent(display, ctypes.byref(event))
            if event.type == MAP_NOTIFY and window_pid(display, event.xmap.window, pid_atom) == pid:
                return time.time_ns()
        if ended():
            return None
        select.select([fd], [], [], 0.05)


def main():
    display = x11.XOpenDisplay(None)
    if not display:
        print("cannot reach the X display", file=sys.stderr)
        return 1
    root = x11.XDefaultRootWindow(display)
    pid_atom = x11.XInternAtom(display, b"_NET_WM_PID", 0)
    # Listening before the launch (or before looking at what is mapped): no map can slip past the wait.
    x11.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY_MASK)
    x11.XSync(display, 0)
    if sys.argv[1:2] == ["--pid"]:
        pid = int(sys.argv[2])

        def gone():
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return True
            # A child that ended and was not reaped yet is a zombie: ended all the same.
            try:
                with open("/proc/%d/stat" % pid) as stat:
                    return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
            except OSError:
                return True

        if already_mapped(display, root, pid, pid_atom):
            return 0
        return 0 if wait_for_window(display, root, pid, pid_atom, gone) is not None else 1
    log = tempfile.TemporaryFile()
    start = time.time_ns()
    program = subprocess.Popen(sys.argv[1:], stdout=log, stderr=subprocess.STDOUT)
    mapped = wait_for_window(display, root, program.pid, pid_atom, lambda: program.poll() is not None)
    if mapped is None:
        log.seek(0)
        output = log.read().decode(errors="replace").strip()
        print("the program ended before its window showed (exit %s): %s\n%s"
              % (program.returncode, " ".join(sys.argv[1:]), output), file=sys.stderr)
        return 1
    program.terminate()
    try:
        program.wait(timeout=10)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
    print((mapped - start) // 1000000)
    return 0


if __name__ == "__main__":
    sys.exit(main())
