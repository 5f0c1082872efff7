#!/usr/bin/env python3
"""Whole-program checks of how a run ends, which no unit test can make: a SIGTERM to a running game, and the
X server of its window going away. Exit status 0 passes, 1 fails, 77 skips (no X server program here)."""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def fail(message, stderr=""):
    print("FAIL: " + message)
    if stderr:
        print("stderr of the game:\n" + stderr)
    return 1


def game_env(**extra):
    # A sanitized run (scripts/sanitize.sh) names the libraries only the game gets preloaded.
    env = dict(os.environ, **extra)
    if os.environ.get("TALMO_GAME_PRELOAD"):
        env["LD_PRELOAD"] = os.environ["TALMO_GAME_PRELOAD"]
    return env


def wait_for_exit(game, seconds):
    try:
        return game.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        game.kill()
        game.wait()
        return None


def check_sigterm(args):
    # Real-time frames without a window: the signal arrives mid-run, as it would from a service manager.
    game = subprocess.Popen([args.exe, "Test", "-nullrhi"], cwd=args.project, env=game_env(), stderr=subprocess.PIPE,
                            text=True)
    time.sleep(3)
    if game.poll() is not None:
        return fail("the game ended before the signal (status %d)" % game.returncode, game.stderr.read())
    game.send_signal(signal.SIGTERM)
    status = wait_for_exit(game, 20)
    err = game.stderr.read()
    if status is None:
        return fail("SIGTERM did not end the game within 20 s", err)
    if status != 128 + signal.SIGTERM:
        return fail("exit status %d, expected %d" % (status, 128 + signal.SIGTERM), err)
    if len([l for l in err.splitlines() if "signal" in l]) != 1:
        return fail("expected one line on stderr naming the signal", err)
    print("PASS: SIGTERM ended the game with status %d" % status)
    return 0


def check_lost_display(args):
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        print("SKIP: no Xvfb on this machine")
        return 77
    read_end, write_end = os.pipe()
    server = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-screen", "0", "640x360x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        display = f.readline().strip()
    env = game_env(DISPLAY=":" + display)
    env.pop("SDL_VIDEODRIVER", None)
    env.pop("WAYLAND_DISPLAY", None)
    game = subprocess.Popen([args.exe, "Test"], cwd=args.project, env=env, stderr=subprocess.PIPE, text=True)
    time.sleep(6)  # the window is open and frames are drawn
    if game.poll() is not None:
        server.kill()
        return fail("the game ended before its display went away (status %d)" % game.returncode, game.stderr.read())
    server.kill()
    server.wait()
    status = wait_for_exit(game, 20)
    err = game.stderr.read()
    if status is None:
        return fail("the game kept running for 20 s after its display went away", err)
    if status == 0:
        return fail("the game ended with status 0 after losing its display", err)
    if len([l for l in err.splitlines() if "display" in l.lower()]) != 1:
        return fail("expected one line on stderr about the display", err)
    print("PASS: the lost display ended the game with status %d" % status)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--project", required=True)
    parser.add_argument("check", choices=["Sigterm", "LostDisplay"])
    args = parser.parse_args()
    return {"Sigterm": check_sigterm, "LostDisplay": check_lost_display}[args.check](args)


if __name__ == "__main__":
    sys.exit(main())
