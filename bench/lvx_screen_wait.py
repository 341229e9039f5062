#!/usr/bin/env python3
"""lvx_screen_wait.py SESSION KEY ROW: sends KEY to the tmux session SESSION
and prints the seconds until its status line (the first row of the screen)
shows Row:ROW exactly. With --text TEXT in place of ROW: until TEXT shows
anywhere on the screen.

lvx_hit_bench.sh times the viewer while it counts on every core of a small
machine, so the wait must take no processor time of its own while the
viewer works: no polling. This driver is a tmux control-mode client, which
blocks until the pane writes (a %output line) and only then asks tmux for
the screen. The screen decides, not the bytes written: the viewer redraws
only the cells that changed, so a row number can reach the terminal in
pieces. Times are taken with time.monotonic(), from just before the key is
written to the reading of the first screen that shows the row."""
import os
import re
import select
import subprocess
import sys
import time

TIMEOUT = 120


class Control:
    """One `tmux -C attach` connection: commands go in, and its output is
    split into %output notifications and command replies (%begin..%end)."""

    def __init__(self, session):
        # -C (not -CC): plain lines, no terminal modes to set up. A control
        # client that sets no size does not change the window's 80x25.
        self.proc = subprocess.Popen(['tmux', '-C', 'attach', '-t', session],
                                     stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, bufsize=0)
        self.fd = self.proc.stdout.fileno()
        self.pending = b''
        self.reply = None  # the lines of the reply being read, if any
        self.ours = False  # that reply answers one of our commands
        self.replies = []  # finished replies to our commands, oldest first
        self.output = False  # the pane wrote since this was last cleared

    def send(self, command):
        self.proc.stdin.write(command.encode() + b'\n')

    def read(self, deadline):
        """Blocks until tmux says something (or the deadline passes) and
        files it away; False when tmux ended or the deadline passed."""
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([self.fd], [], [], left)[0]:
            return False
        data = os.read(self.fd, 65536)
        if not data:
            return False
        self.pending += data
        *lines, self.pending = self.pending.split(b'\n')
        for line in lines:
            if self.reply is not None:
                if line.startswith((b'%end ', b'%error ')):
                    if self.ours:
                        self.replies.append(self.reply)
                    self.reply = None
                else:
                    self.reply.append(line)
            elif line.startswith(b'%begin '):
                # The attach itself is answered too, with flags 0, and not
                # always before the reply to our first command.
                self.reply = []
                self.ours = int(line.split()[3]) & 1 == 1
            elif line.startswith(b'%output '):
                self.output = True
        return True

    def next_reply(self, deadline):
        while not self.replies:
            if not self.read(deadline):
                return None
        return self.replies.pop(0)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def fail(control, why):
    print(why, file=sys.stderr)
    try:
        control.send('capture-pane -p -t ' + session)
        screen = control.next_reply(time.monotonic() + 5) or []
    except OSError:  # the session ended: lvx quit or died
        screen = []
    for line in screen:
        print(line.decode(errors='replace'), file=sys.stderr)
    sys.exit(1)


session, key = sys.argv[1:3]
if sys.argv[3] == '--text':
    row = sys.argv[4]
    wanted = sys.argv[4].encode()

    def shows(screen):
        return any(wanted in line for line in screen)
else:
    row = sys.argv[3]
    shows_row = re.compile(rb'Row:' + row.encode() + rb'( |$)')

    def shows(screen):
        return bool(screen) and bool(shows_row.search(screen[0]))
control = Control(session)
deadline = time.monotonic() + TIMEOUT
# The key goes once the connection answers, so that the attach is not timed.
control.send('display-message -p lvx-screen-wait')
while (reply := control.next_reply(deadline)) != [b'lvx-screen-wait']:
    if reply is None:
        sys.exit('no tmux control connection to ' + session)
control.output = False
t0 = time.monotonic()
control.send('send-keys -t %s %s' % (session, key))
control.next_reply(deadline)
# One capture at a time: output that comes while one is on its way is
# looked at by the next, so a burst of writes costs one or two captures.
capturing = False
while True:
    if control.output and not capturing:
        control.output = False
        capturing = True
        control.send('capture-pane -p -t ' + session)
    if capturing and control.replies:
        screen = control.replies.pop(0)
        capturing = False
        if shows(screen):
            t1 = time.monotonic()
            break
        continue
    if not control.read(deadline):
        fail(control, 'no %s on the screen: timed out or the session ended'
             % (row if sys.argv[3] == '--text' else 'Row:' + row))
control.close()
print('%.3f' % (t1 - t0))
