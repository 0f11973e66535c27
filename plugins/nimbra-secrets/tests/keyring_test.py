"""The secrets plug-in through the driver, against gnome-keyring's daemon on a session bus of the test's own: values
land in the keyring (secret-tool finds them) and outlive a restart; a locked collection and a bus without a Secret
Service keep values in memory only. Answers 77 (skipped) when the daemon or its tools are missing.

Usage: keyring_test.py <nimbra-driver>"""
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../apps/desktop/tests"))
from private_bus import PrivateBus  # noqa: E402

PASSWORD = "keyring-test-password"
VALUE = "eyJhbGciOiJub25lIn0.eyJzdWIiOiJ1MSJ9.sig-keyring-test"
CMD = "plugin:nimbra-secrets|"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


class Driver:
    def __init__(self, exe, folder, bus_address):
        self.folder = folder
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_")) and k not in ("HOME", "TMPDIR")}
        env.update({
            "HOME": folder, "XDG_DATA_HOME": os.path.join(folder, "data"), "XDG_CONFIG_HOME": os.path.join(folder, "config"),
            "XDG_RUNTIME_DIR": os.path.join(folder, "run"), "TMPDIR": os.path.join(folder, "tmp"),
            "XDG_DATA_DIRS": os.path.join(folder, "none"), "XDG_CONFIG_DIRS": os.path.join(folder, "none"),
            "DBUS_SESSION_BUS_ADDRESS": bus_address,
        })
        for d in ("data", "config", "run", "tmp"):
            os.makedirs(os.path.join(folder, d), mode=0o700, exist_ok=True)
        self.stderr = open(os.path.join(folder, "driver.err"), "ab")
        self.proc = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr, env=env)
        self.next_id = 1
        self.output = []
        self.line(lambda j: "ready" in j, 20)

    def line(self, wanted, seconds):
        deadline = time.time() + seconds
        buf = b""
        while time.time() < deadline:
            ready, _, _ = select.select([self.proc.stdout], [], [], max(0.0, deadline - time.time()))
            if not ready:
                break
            text = self.proc.stdout.readline()
            if not text:
                fail("the driver ended")
            self.output.append(text.decode("utf-8", "replace"))
            j = json.loads(text)
            if wanted(j):
                return j
        fail("no answer from the driver")

    def call(self, cmd, args=None, window="main"):
        i = self.next_id
        self.next_id += 1
        self.proc.stdin.write((json.dumps({"id": i, "window": window, "cmd": CMD + cmd, "args": args or {}}) + "\n").encode())
        self.proc.stdin.flush()
        return self.line(lambda j: j.get("id") == i, 30)

    def ok(self, cmd, args=None):
        answer = self.call(cmd, args)
        check("ok" in answer, f"{cmd} failed: {answer}")
        return answer["ok"]

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.stderr.close()


def gdbus(address, *args):
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
    return subprocess.run(["gdbus", "call", "--session", *args], env=env, capture_output=True, text=True, timeout=10)


def start_keyring(folder, bus):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_"))}
    env.update({"DBUS_SESSION_BUS_ADDRESS": bus.address, "XDG_DATA_HOME": os.path.join(folder, "keyring"),
                "XDG_RUNTIME_DIR": os.path.join(folder, "keyring-run"), "HOME": folder})
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    daemon.stdin.write(PASSWORD.encode())
    daemon.stdin.close()
    for _ in range(100):
        r = gdbus(bus.address, "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                  "--method", "org.freedesktop.Secret.Service.ReadAlias", "default")
        if r.returncode == 0 and "'/'" not in r.stdout:
            return daemon, r.stdout.split("'")[1]
        time.sleep(0.1)
    daemon.kill()
    fail("gnome-keyring-daemon did not offer a default collection")


def secret_tool(address, *args):
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
    return subprocess.run(["secret-tool", *args], env=env, capture_output=True, text=True, timeout=10)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    exe = sys.argv[1]
    for tool in ("dbus-daemon", "gnome-keyring-daemon", "secret-tool", "gdbus"):
        if not shutil.which(tool):
            print(f"SKIP: {tool} is missing")
            return 77
    folder = tempfile.mkdtemp(prefix="nimbra-keyring-")
    bus = PrivateBus(folder)
    daemon = None
    try:
        daemon, collection = start_keyring(folder, bus)
        home = os.path.join(folder, "home")
        d = Driver(exe, home, bus.address)
        check(d.ok("state") == "available", "the keyring is available")
        check(d.ok("set", {"name": "source.online.tokens", "value": VALUE}) == {"persisted": True}, "set persists")
        d.ok("set", {"name": "source.ds_1%2Eb.tokens", "value": "second"})
        d.ok("set", {"name": "other.x", "value": "third"})
        found = secret_tool(bus.address, "lookup", "application", "nimbra", "name", "source.online.tokens")
        check(found.stdout == VALUE, f"secret-tool finds the value ({found.returncode}, {found.stderr.strip()})")
        listed = secret_tool(bus.address, "search", "--all", "application", "nimbra", "name", "source.online.tokens")
        check(f"attribute.profile = {os.path.join(home, 'data')}" in listed.stdout + listed.stderr,
              "the item names the data folder as its profile")
        check(d.ok("names", {"prefix": "source."}) == ["source.ds_1%2Eb.tokens", "source.online.tokens"], "names")
        for bad in ("", "9x", "a..b", "a.b c", "a.\n"):
            answer = d.call("get", {"name": bad})
            check(answer.get("err") == "invalid secret name", f"{bad!r} is refused: {answer}")
        refused = d.call("get", {"name": "source.online.tokens"}, window="capture")
        check("err" in refused and VALUE not in json.dumps(refused), "another window may not read secrets")
        d.stop()

        d = Driver(exe, home, bus.address)
        check(d.ok("get", {"name": "source.online.tokens"}) == VALUE, "the value outlives a restart")
        d.ok("remove", {"name": "other.x"})
        check(secret_tool(bus.address, "lookup", "application", "nimbra", "name", "other.x").stdout == "", "removed")

        locked = gdbus(bus.address, "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                       "--method", "org.freedesktop.Secret.Service.Lock", f"['{collection}']")
        check(locked.returncode == 0, f"the collection locks: {locked.stderr}")
        check(d.ok("state") == "locked", "a locked collection reads as locked at once")
        check(d.ok("set", {"name": "source.online.tokens", "value": "in-memory"}) == {"persisted": False},
              "a locked collection takes nothing")
        check(d.ok("get", {"name": "source.online.tokens"}) == "in-memory", "the value is kept for this run")
        d.stop()
        daemon.terminate()
        daemon.wait(10)
        daemon = None

        d = Driver(exe, home, bus.address)
        check(d.ok("state") == "unavailable", "without a Secret Service the keyring is unavailable")
        check(d.ok("set", {"name": "source.online.tokens", "value": "memory-only"}) == {"persisted": False},
              "nothing persists without a Secret Service")
        check(d.ok("get", {"name": "source.online.tokens"}) == "memory-only", "memory keeps it for this run")
        d.stop()
        with open(os.path.join(home, "driver.err"), "rb") as f:
            err = f.read()
        check(VALUE.encode() not in err and b"memory-only" not in err, "no secret reaches the driver's log")
        print("PASS")
        return 0
    finally:
        if daemon:
            daemon.kill()
            daemon.wait()
        bus.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
