"""Launches a program and prints the milliseconds from its launch until one of its top-level windows is
mapped, then ends it. Usage: first_map.py <program> [arguments...]. Needs the X11 client library.

One connection to the X server for the whole wait: the window's map arrives as an event, so no storm of
short-lived connections (a search every few milliseconds) competes with the program's own connection
on a loaded machine. The program's own output goes to a log that is shown when it ends before its
window does."""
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


def main():
    display = x11.XOpenDisplay(None)
    if not display:
        print("cannot reach the X display", file=sys.stderr)
        return 1
    root = x11.XDefaultRootWindow(display)
    pid_atom = x11.XInternAtom(display, b"_NET_WM_PID", 0)
    # Listening before the launch: no map can come before the wait.
    x11.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY_MASK)
    x11.XSync(display, 0)
    log = tempfile.TemporaryFile()
    start = time.time_ns()
    program = subprocess.Popen(sys.argv[1:], stdout=log, stderr=subprocess.STDOUT)
    fd = x11.XConnectionNumber(display)
    mapped = None
    event = XEvent()
    while mapped is None:
        while mapped is None and x11.XPending(display) > 0:
            x11.XNextEvent(display, ctypes.byref(event))
            if event.type == MAP_NOTIFY and window_pid(display, event.xmap.window, pid_atom) == program.pid:
                mapped = time.time_ns()
        if mapped is not None:
            break
        if program.poll() is not None:
            log.seek(0)
            output = log.read().decode(errors="replace").strip()
            print("the program ended before its window showed (exit %s): %s\n%s"
                  % (program.returncode, " ".join(sys.argv[1:]), output), file=sys.stderr)
            return 1
        select.select([fd], [], [], 0.05)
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
