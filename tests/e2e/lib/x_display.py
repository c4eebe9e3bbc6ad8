"""The X display that DISPLAY names, reached as libxcb (xdotool, Qt) reaches
it: through its abstract socket first.

Each end-to-end script runs in a network namespace of its own, where Xvfb can
take display :0 again; abstract sockets belong to the namespace, but the
socket file /tmp/.X11-unix/X0 is shared, and is the last server's to start.
python-xlib takes that file when it exists, which may lead to another script's
display.
"""
import socket

from Xlib import display
from Xlib.support import unix_connect

_file_first = unix_connect.get_socket


def _abstract_first(dname, protocol, host, dno):
    if protocol in (None, "unix") and host in (None, "", "unix"):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect("\0/tmp/.X11-unix/X%d" % dno)
            s.set_inheritable(False)
            return s
        except OSError:
            s.close()
    return _file_first(dname, protocol, host, dno)


unix_connect.get_socket = _abstract_first


def open_display():
    return display.Display()
