#!/usr/bin/python3
"""Signing in as the user meets it, in the real program with gnome-keyring's daemon on a session bus of the test's
own and the fixture server with accounts: the user adds the server on the data sources page, signs in with a
password in the dialog floating over the page, and the program reopens on the server's data with the user's name on
the account page; the tokens are in the keyring (and nowhere in the program's folders), and a restart stays signed
in. When the server ends the session, the program asks for a sign-in by itself and syncs again after it. Signing out
keeping the copy reopens This device, leaves no token in the keyring and revokes the refresh token at the server.
Screenshots in English and Arabic go to the given folder.

Usage: accounts_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver, python3-selenium, dbus-daemon,
gnome-keyring and libsecret-tools (skipped without the last two).
"""
import json
import os
import shutil
import signal
import sys
import tempfile
import traceback
import unittest
import urllib.request

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "plugins", "nimbra-secrets", "tests"))
import keyring_test  # noqa: E402
import sources_webdriver_test as sources  # noqa: E402
import sync_user_webdriver_test as syncuser  # noqa: E402
import webdriver_session  # noqa: E402
from fixture_server import FixtureServer  # noqa: E402
from private_bus import PrivateBus  # noqa: E402

EXE = SHOTS = None
EMAIL = "sam@example.org"
PASSWORD = "correct horse 1"
NAME = "Sam Rivers"


def call(fixture, method, path, body=None, bearer=None):
    headers = {"Content-Type": "application/json", "Accept": "application/json"}
    if bearer:
        headers["Authorization"] = f"Bearer {bearer}"
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(f"{fixture.url}{path}", data=data, method=method, headers=headers)
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.loads(answer.read() or b"null")


class SignInWithTheProgram(unittest.TestCase, webdriver_session.ShellUser):
    prefix = "nimbra-accounts-"

    def exe(self):
        return EXE

    def shots(self):
        return SHOTS

    def setUp(self):
        for tool in ("gnome-keyring-daemon", "secret-tool", "dbus-daemon"):
            if shutil.which(tool) is None:
                self.skipTest(f"{tool} is missing")
        sources.EXE = syncuser.EXE = EXE
        self.program = None
        self.folder = tempfile.mkdtemp(prefix="nimbra-accounts-bus-")
        self.home = tempfile.mkdtemp(prefix=self.prefix)
        self.bus = PrivateBus(self.folder)
        self.keyring, _ = keyring_test.start_keyring(self.folder, self.bus)
        # The program and its driver reach the test's bus only: the developer's keyring is never touched.
        self.saved_bus = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.fixture = FixtureServer("--auth", "accounts")
        # The server names the user by the e-mail in its tokens, so the program knows whom to ask for later.
        call(self.fixture, "POST", "/__fixture/users", {"email": EMAIL, "password": PASSWORD, "username": EMAIL})
        tokens = call(self.fixture, "POST", "/api/auth/login", {"identifier": EMAIL, "password": PASSWORD, "client": {"app": "web"}})
        call(self.fixture, "PATCH", "/api/auth/profile", {"displayName": NAME, "grammaticalGender": "unspecified"}, tokens["access_token"])
        self.other_session = tokens["access_token"]

    def tearDown(self):
        try:
            if self.program is not None:
                self.program.close(keep_home=True)
            for pid in sources.programs_on(self.home):
                os.kill(pid, signal.SIGKILL)
        finally:
            self.end_services()

    def end_services(self):
        self.fixture.close()
        self.keyring.kill()
        self.keyring.wait()
        self.bus.stop()
        if self.saved_bus is None:
            os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
        else:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.saved_bus
        shutil.rmtree(self.home, ignore_errors=True)
        shutil.rmtree(self.folder, ignore_errors=True)

    # What the test reads around the program.
    def keyring_tokens(self, source_id):
        found = keyring_test.secret_tool(self.bus.address, "lookup", "application", "nimbra", "name", f"source.{source_id}.tokens")
        return json.loads(found.stdout) if found.stdout.strip() else None

    def files_holding(self, secret):
        needle = secret.encode()
        hits = []
        for root, _dirs, files in os.walk(self.home):
            for name in files:
                path = os.path.join(root, name)
                try:
                    with open(path, "rb") as f:
                        if needle in f.read():
                            hits.append(os.path.relpath(path, self.home))
                except OSError:
                    pass
        return hits

    # The sync badge's state, and following a relaunch the program makes itself, as for an added server.
    state = syncuser.SyncAnAddedServer.state
    relaunched = syncuser.SyncAnAddedServer.relaunched

    def follow_restart(self, what):
        syncuser.SyncAnAddedServer.follow_restart(self, what)
        self.program.start_empty()
        self.wait_for_shell()

    def sign_in(self, password_only=False):
        """Fills the floating sign-in dialog and waits for it to go."""
        self.wait.until(lambda d: d.execute_script("return document.querySelector('.scrim > [data-dialog=signIn][data-state=password]') !== null"))
        if not password_only:
            email = self.driver.find_element(By.CSS_SELECTOR, "[data-dialog=signIn] [data-field=email]")
            email.clear()
            email.send_keys(EMAIL)
        self.driver.find_element(By.CSS_SELECTOR, "[data-dialog=signIn] [data-field=password]").send_keys(PASSWORD)
        self.click("[data-dialog=signIn] [data-action=submit]")
        self.wait.until(lambda d: d.execute_script("return document.querySelector('[data-dialog=signIn]') === null"))

    def account_name(self):
        self.driver.execute_script("location.hash = '#/settings/account'")
        self.wait.until(lambda d: d.execute_script("return document.querySelector('[data-part=profile] [data-field=name]')?.innerText ?? null") == NAME)

    def test_signing_in_staying_signed_in_being_asked_again_and_signing_out(self):
        try:
            self.run_flow()
        except BaseException:
            traceback.print_exc()
            if self.program is not None:
                self.screenshot("accounts-failed.png")
            raise

    def sign_in_on_server(self, screenshot=None):
        """Adds the fixture as a server, switches to it and signs in through the floating dialog; answers the
        server's source id once the relaunched program shows its shell."""
        port = self.fixture.url.rsplit(":", 1)[1]
        self.driver.execute_script("location.hash = '#/settings/data'")
        self.click("[data-action=add-server]")
        address = self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "[data-server-dialog] [data-field=address]"))
        address.send_keys(f"127.0.0.1:{port}")
        self.click("[data-action=test]")
        self.wait.until(lambda d: d.execute_script("return document.querySelector('[data-server-dialog]')?.dataset.phase") == "ok")
        self.click("[data-action=connect]")
        self.wait.until(lambda d: d.execute_script("return document.querySelector('[data-switch-dialog]')?.dataset.phase") == "confirm")
        server_id = self.driver.execute_script("return JSON.parse(localStorage.getItem('nimbra.pref.dataSources'))[0].id")
        self.click("[data-action=switch]")
        self.wait.until(lambda d: d.execute_script("return document.querySelector('[data-dialog=signIn]') !== null"))
        if screenshot:
            self.screenshot(screenshot)
        self.sign_in()
        self.follow_restart("the program relaunched on the server")
        return server_id

    def run_flow(self):
        self.start(self.home)
        self.set_language("en")

        # The user adds the server and opens it; it has accounts, so the dialog asks for a sign-in over the page.
        server_id = self.sign_in_on_server("accounts-sign-in-en.png")
        stored = self.keyring_tokens(server_id)
        self.assertIsNotNone(stored, "the tokens are in the keyring")

        # On the server, signed in: the account page names the user, and the tokens stay out of the program's files.
        self.account_name()
        self.wait.until(lambda d: self.state() == "synced")
        self.screenshot("accounts-page-en.png")
        for secret in (stored["accessToken"], stored["refreshToken"]):
            self.assertEqual(self.files_holding(secret), [])

        # A restart stays signed in.
        self.restart()
        self.set_language("ar")
        self.account_name()
        self.screenshot("accounts-page-ar.png")
        # The title bar's account button and menu name the account from its profile.
        self.wait.until(lambda d: NAME in (d.execute_script("return document.querySelector('[data-action=account]').getAttribute('aria-label')") or ""))
        self.click("[data-action=account]")
        self.wait.until(lambda d: d.execute_script("return document.querySelector('.menu [data-account-email]')?.textContent ?? null") == EMAIL)
        self.assertEqual(self.driver.execute_script("return document.querySelector('.menu [data-account-name]').textContent"), NAME)
        self.screenshot("accounts-menu-ar.png")
        self.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        self.wait.until(lambda d: d.execute_script("return document.querySelector('.menu') === null"))

        # The server ends the program's session: the program asks by itself, once, and syncs again after it.
        call(self.fixture, "POST", "/api/auth/sessions/revoke-others", {}, self.other_session)
        WebDriverWait(self.driver, 60).until(lambda d: d.execute_script("return document.querySelector('[data-dialog=signIn] [data-field=expired]') !== null"))
        self.assertEqual(self.driver.execute_script("return document.querySelectorAll('[data-dialog=signIn]').length"), 1)
        self.assertEqual(self.driver.execute_script("return document.querySelector('[data-dialog=signIn] [data-field=email]').value"), EMAIL)
        self.screenshot("accounts-session-ended-ar.png")
        self.sign_in(password_only=True)
        WebDriverWait(self.driver, 60).until(lambda d: self.state() == "synced")

        # Signing out, keeping the copy: This device opens, the keyring holds no token, the server revoked it.
        # The account menu's "Sign out…" opens the sign-out dialog.
        refresh = self.keyring_tokens(server_id)["refreshToken"]
        self.click("[data-action=account]")
        self.click(".menu [data-item=sign-out]")
        self.click("[data-dialog=signOut] [data-action=sign-out-confirm]")
        self.follow_restart("the program relaunched on this device")
        self.assertEqual(self.state(), "local")
        self.assertIsNone(self.keyring_tokens(server_id))
        self.assertIn(refresh, call(self.fixture, "GET", "/__fixture/logouts"))
        self.assertEqual(self.files_holding(refresh), [])


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
