// The Qt WebEngine shell.
