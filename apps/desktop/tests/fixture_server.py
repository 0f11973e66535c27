"""The fixture server (tools/fixture-server) for the gui tests: started on an ephemeral port of 127.0.0.1, its
address read from the first line it prints, ended by its process id."""
import json
import os
import subprocess

import webdriver_session

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))


class FixtureServer:
    def __init__(self, *args):
        self.process = subprocess.Popen(
            [os.path.join(ROOT, "tools", "fixture-server", "run"), "--port", "0", *args], stdout=subprocess.PIPE, text=True
        )
        self.url = json.loads(self.process.stdout.readline())["url"]

    def close(self):
        webdriver_session.end_process(self.process)
        self.process.stdout.close()
