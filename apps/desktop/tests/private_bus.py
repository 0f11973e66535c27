"""A session bus of the test's own: a dbus-daemon with no service folders, so that nothing runs on it but what the
test starts. Needs dbus-daemon."""
import os
import signal
import subprocess

BUS_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class PrivateBus:
    """Starts the bus with its socket and settings in `folder`; `address` is its DBUS_SESSION_BUS_ADDRESS."""

    def __init__(self, folder):
        conf = os.path.join(folder, "bus.conf")
        with open(conf, "w") as f:
            f.write(BUS_CONF.format(dir=folder))
        out = subprocess.run(["dbus-daemon", f"--config-file={conf}", "--print-address=1", "--print-pid=1", "--fork"],
                             check=True, capture_output=True, text=True).stdout.split()
        self.address, self.pid = out[0], int(out[1])

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
