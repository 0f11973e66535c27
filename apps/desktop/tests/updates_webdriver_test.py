#!/usr/bin/python3
"""The real program's update check under WebDriver against the fixture server on 127.0.0.1 over HTTPS: its
certificate is made here with openssl and trusted only through the CA file named in NIMBRA_CA_FILE; the manifest's
address is NIMBRA_UPDATE_URL. An older version in the manifest answers "You're up to date.", a newer one offers
"Download update"; screenshots of both.

Usage: updates_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver, python3-selenium and openssl.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402
from fixture_server import FixtureServer  # noqa: E402

EXE = SHOTS = None


def make_certificates(folder):
    """A CA of the test's own and a certificate for 127.0.0.1 signed by it; answers (ca, cert, key) paths."""
    ca_key, ca, key, request, cert = (os.path.join(folder, n) for n in ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as out:
        out.write("subjectAltName = IP:127.0.0.1\nbasicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\n")
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)  # noqa: E731
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=Update test CA")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request, "-subj", "/CN=127.0.0.1")
    run("x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", ext)
    return ca, cert, key


class UpdateCheck(webdriver_session.ShellUser, unittest.TestCase):
    prefix = "nimbra-updates-"
    exe = staticmethod(lambda: EXE)
    shots = staticmethod(lambda: SHOTS)

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="nimbra-updates-tls-")
        ca, cert, key = make_certificates(self.folder)
        self.server = FixtureServer("--tls-cert", cert, "--tls-key", key)
        self.addCleanup(self.server.close)
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.ca = ca
        self.program_env = {"NIMBRA_UPDATE_URL": self.server.url + "/updates/manifest.json", "NIMBRA_CA_FILE": ca}
        self.start()

    def set_manifest(self, version, url):
        import ssl

        context = ssl.create_default_context(cafile=self.ca)
        request = urllib.request.Request(self.server.url + "/__fixture/update", data=json.dumps({"version": version, "url": url}).encode(), method="POST", headers={"Content-Type": "application/json"})
        urllib.request.urlopen(request, context=context, timeout=10).read()

    def check(self, expected):
        """Opens About, checks for updates and answers the answer's text once it reads `expected`."""
        self.driver.execute_script("location.hash = '#/settings/about'")
        self.click("[data-action=check-updates]")
        state = lambda d: d.execute_script("return document.querySelector('[data-update]')?.dataset.update ?? null")  # noqa: E731
        self.wait.until(lambda d: state(d) not in (None, "upToDate" if expected == "available" else None))
        self.assertEqual(state(self.driver), expected)
        return self.driver.find_element(By.CSS_SELECTOR, "[data-update]").text

    def test_up_to_date_then_an_update_to_download(self):
        self.assertTrue(self.server.url.startswith("https://127.0.0.1:"))
        self.assertEqual(self.check("upToDate"), "You’re up to date.")
        self.screenshot("update-check-up-to-date.png")

        self.set_manifest("99.0.0", "https://127.0.0.1/download/nimbra-99.0.0")
        self.driver.execute_script("location.hash = '#/settings/appearance'")
        self.assertEqual(self.check("available"), "Version 99.0.0 is available.")
        self.assertTrue(self.driver.find_element(By.CSS_SELECTOR, "[data-action=download-update]").is_displayed())
        self.screenshot("update-check-available.png")
        # The manifest was fetched from the fixture, over the verified connection.
        import ssl

        context = ssl.create_default_context(cafile=self.ca)
        requests = json.loads(urllib.request.urlopen(self.server.url + "/__fixture/requests", context=context, timeout=10).read())
        self.assertEqual([r["path"] for r in requests if r["path"] == "/updates/manifest.json"], ["/updates/manifest.json"] * 2)


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
