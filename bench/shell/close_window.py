"""Asks every visible top-level window of a process to close, as a window manager's close button
does (a WM_DELETE_WINDOW client message), and prints the wall clock in ns right after the request
left. Usage: close_window.py <pid>. Needs xdotool and the X11 client library."""
import ctypes
import ctypes.util
import subprocess
import sys
import time

windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", sys.argv[1]],
                         capture_output=True, text=True).stdout.split()
x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33
display = x11.XOpenDisplay(None)
if not display or not windows:
    sys.exit(1)
protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
delete = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
for window in windows:
    event = XEvent()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.window = int(window)
    event.xclient.message_type = protocols
    event.xclient.format = 32
    event.xclient.l[0] = delete
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
x11.XFlush(display)
print(time.time_ns())
