#!/usr/bin/python3
"""What a window manager does to and knows of the top-level windows, for a
display that has none.

  x_windows.py iconify WID   iconifies the window as an ICCCM window manager
                             does: WM_STATE becomes IconicState, and the window
                             is unmapped
  x_windows.py stacking      the mapped top-level windows, bottom to top, one
                             decimal id a line
"""
import sys

from Xlib import X

from x_display import open_display

ICONIC_STATE = 3


def iconify(d, window_id):
    window = d.create_resource_object("window", window_id)
    wm_state = d.intern_atom("WM_STATE")
    window.change_property(wm_state, wm_state, 32, [ICONIC_STATE, X.NONE])
    window.unmap()


def stacking(d):
    # The root's children come in stacking order, bottom first.
    for child in d.screen().root.query_tree().children:
        if child.get_attributes().map_state == X.IsViewable:
            print(child.id)


def main():
    d = open_display()
    if sys.argv[1] == "iconify":
        iconify(d, int(sys.argv[2], 0))
    elif sys.argv[1] == "stacking":
        stacking(d)
    else:
        sys.exit(f"unknown command {sys.argv[1]}")
    d.sync()
    d.close()


if __name__ == "__main__":
    main()
