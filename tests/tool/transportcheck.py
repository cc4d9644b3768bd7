#!/usr/bin/env python3
"""orvex play's transport keys through a pty, as a musician types them: the status line and
its channel marks, space, right and left (a bar of the source's tempo), Home, l, m with a
channel, ?, q, and ESC. Without a sound device the tool plays silently in real time.
Usage: transportcheck.py ORVEX SOURCE"""
import os
import pty
import re
import select
import sys
import time

orvex, source = sys.argv[1], sys.argv[2]
BAR = 4 * 60 / 105  # larkspill: tempo 105, four beats a bar
STATUS = re.compile(r"^(\d+):(\d\d\.\d)(?: bar \d+:\d)? / \d+:\d\d\.\d(?P<loop> \(loop [^)]*\))?  "
                    r"L \[[#-]+\][ !] R \[[#-]+\][ !]  ch (?P<ch>[ .:\-=+*#!?]{16}) bus [ .:\-=+*#!?]{6}"
                    r"(?P<paused>  paused)?")


def fail(why):
    print("transportcheck: " + why)
    sys.exit(1)


class Play:
    def __init__(self, *args):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # An ALSA configuration without devices: the tool plays on its silent device.
            env = dict(os.environ, ALSA_CONFIG_PATH=os.devnull)
            env.pop("DISPLAY", None)
            os.execve(orvex, [orvex, "play", source] + list(args), env)
        self.out = b""

    def read(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.02)
            if ready:
                try:
                    self.out += os.read(self.fd, 65536)
                except OSError:
                    return

    def lines(self):
        return [line.decode(errors="replace").replace("\x1b[K", "") for line in re.split(rb"[\r\n]", self.out)]

    def status(self):
        shown = [m for m in (STATUS.match(line) for line in self.lines()) if m]
        if not shown:
            fail("no status line; the terminal shows: %r" % self.out[-400:])
        return shown[-1]

    def seconds(self):
        m = self.status()
        return int(m.group(1)) * 60 + float(m.group(2))

    def press(self, keys, wait):
        os.write(self.fd, keys)
        self.read(wait)

    # Generous: a jump renders up to its place first, and the machine may be busy.
    def until(self, test, what, seconds=8.0):
        end = time.time() + seconds
        while time.time() < end:
            self.read(0.1)
            if test():
                return
        fail(what + "; the status line reads: " + self.status().group(0))

    def exit_status(self):
        # Up to 20 s: on a machine loaded with other builds and tests the way out (the engines
        # that stop, the stream's thread) can take seconds.
        for _ in range(400):
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status)
            self.read(0.05)
        fail("orvex play did not stop")


play = Play("--start", "20")
play.read(1.0)
play.until(lambda: 20 <= play.seconds() < 23, "it does not play from 0:20")

play.press(b" ", 0.3)
play.until(lambda: play.status().group("paused"), "space does not pause")
play.read(0.5)  # what the buffer still held has played
held = play.seconds()
play.read(0.6)
if play.seconds() != held:
    fail("the time moves while paused: %s then %s" % (held, play.seconds()))
play.press(b" ", 0.1)
play.until(lambda: play.seconds() > held + 0.3 and not play.status().group("paused"), "space does not resume")

before = play.seconds()
play.press(b"\x1b[C", 0.1)
play.until(lambda: play.seconds() > before + BAR - 0.2, "right does not move a bar on")
before = play.seconds()
play.press(b"\x1b[D", 0.1)
play.until(lambda: before - BAR - 0.3 < play.seconds() < before - BAR + 0.8, "left does not move a bar back")
play.press(b"\x1b[H", 0.1)
play.until(lambda: play.seconds() < 1.0, "Home does not go to the start")
play.read(1.0)

play.press(b"l", 0.1)
play.until(lambda: play.status().group("loop"), "l sets no loop")
loop = re.findall(r"(\d+):(\d\d\.\d)", play.status().group("loop"))
start, end = [int(m) * 60 + float(s) for m, s in loop]
if abs(end - start - BAR) > 0.11:
    fail("the loop is not a bar long: " + play.status().group("loop"))
play.until(lambda: play.seconds() < start + 0.5, "the loop does not return", BAR + 8.0)
play.press(b"l", 0.1)
play.until(lambda: not play.status().group("loop"), "l again does not clear the loop")

# The loudest channel's mark falls to the lowest once it is muted.
play.read(0.5)
marks = play.status().group("ch")
loudest = max(range(16), key=lambda c: ".:-=+*#!".find(marks[c]))
if marks[loudest] in " .":
    fail("no channel shows a level: " + play.status().group(0))
play.press(b"m%d\r" % loudest, 0.1)
play.until(lambda: play.status().group("ch")[loudest] == ".", "m %d does not mute it" % loudest)

play.press(b"?", 0.3)
if not any(line.startswith("orvex: keys: space") for line in play.lines()):
    fail("? shows no key list")
play.press(b"q", 0.2)
if play.exit_status() != 0:
    fail("q does not end orvex play with status 0")

play = Play()
play.read(1.0)
play.status()
play.press(b"\x1b", 0.2)
if play.exit_status() != 0:
    fail("ESC does not end orvex play with status 0")
print("transportcheck: passed")
