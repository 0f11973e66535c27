#!/usr/bin/python3
"""Sharing a list as its owner meets it, in the real program signed in as Ana on the fixture server with accounts:
she shares "Groceries" from the list's header and makes an invite code; Badr, a client the test plays through the
server's own API, joins with the code, reads the list's rows from the share's channel and adds a task of his own.
Ana then sees Badr among the members and his task in her list, and stops sharing: the server ends the share for
Badr. Screenshots in English and Arabic go to the given folder.

Usage: sharing_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs what accounts_webdriver_test.py needs (an X display, WebKitWebDriver, python3-selenium, dbus-daemon,
gnome-keyring and libsecret-tools; skipped without the last two).
"""
import datetime
import os
import sys
import traceback
import urllib.error
import uuid

from selenium.webdriver.common.by import By

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import accounts_webdriver_test as accounts  # noqa: E402
import webdriver_session  # noqa: E402

EXE = SHOTS = None
BADR = {"email": "badr@example.org", "password": "another horse 2", "name": "Badr Haddad"}
LIST = "Groceries"
ANA_TASK = "Milk"
BADR_TASK = "Bread from Badr"

# Ana is the account the program signs in with.
accounts.EMAIL, accounts.PASSWORD, accounts.NAME = "ana@example.org", "correct horse 1", "Ana Silva"


def now_text():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z")


class ShareAListFromTheProgram(accounts.SignInWithTheProgram):
    prefix = "nimbra-sharing-"
    # The sign-in flow's own test stays with its file.
    test_signing_in_staying_signed_in_being_asked_again_and_signing_out = None

    def exe(self):
        return EXE

    def shots(self):
        return SHOTS

    def setUp(self):
        accounts.EXE, accounts.SHOTS = EXE, SHOTS
        super().setUp()
        fixture = self.fixture
        accounts.call(fixture, "POST", "/__fixture/users", {"email": BADR["email"], "password": BADR["password"], "username": BADR["email"]})
        tokens = accounts.call(fixture, "POST", "/api/auth/login", {"identifier": BADR["email"], "password": BADR["password"], "client": {"app": "web"}})
        self.badr = tokens["access_token"]
        accounts.call(fixture, "PATCH", "/api/auth/profile", {"displayName": BADR["name"], "grammaticalGender": "unspecified"}, self.badr)
        self.badr_id = accounts.call(fixture, "GET", "/api/auth/me", None, self.badr)["user"]["id"]

    def test_sharing_a_list_with_a_code_and_stopping(self):
        try:
            self.share_flow()
        except BaseException:
            traceback.print_exc()
            if self.program is not None:
                self.screenshot("sharing-failed.png")
            raise

    # What Badr's client does, through the server's API.
    def channel(self, share_id):
        return accounts.call(self.fixture, "GET", f"/api/shares/{share_id}/sync/pull?since=0", None, self.badr)["changes"]

    def badr_adds_a_task(self, share_id):
        """Adds Badr's task next to Ana's in the share's channel, written as her client wrote hers."""
        changes = self.channel(share_id)
        task = next(c for c in changes if c["entity"] == "task" and c["op"] == "put" and c["data"].get("title") == ANA_TASK)
        membership = next(c for c in changes if c["entity"] == "task_list" and c["op"] == "put" and c["id"].startswith(task["id"] + ":"))
        new_id, stamp, origin = str(uuid.uuid4()), now_text(), f"device-{uuid.uuid4()}"
        row = dict(task["data"], id=new_id, title=BADR_TASK, created_at=stamp, updated_at=stamp)
        list_id = membership["id"].split(":", 1)[1]
        link = dict(membership["data"], task_id=new_id)
        pushed = [
            {"entity": "task", "id": new_id, "op": "put", "data": row, "updatedAt": stamp, "origin": origin},
            {"entity": "task_list", "id": f"{new_id}:{list_id}", "op": "put", "data": link, "updatedAt": membership["updatedAt"], "origin": origin},
        ]
        answer = accounts.call(self.fixture, "POST", f"/api/shares/{share_id}/sync/push?proto=2", {"changes": pushed}, self.badr)
        self.assertEqual(answer["accepted"], 2)

    # What Ana does in the program.
    def sync_now(self):
        """Asks for a round from the sync badge's menu, as a user who does not want to wait for the next poll."""
        self.click("[data-action=sync-badge]")
        self.wait.until(lambda d: d.execute_script(
            "const item = [...document.querySelectorAll('[role=menuitem]')].find((e) => e.innerText.trim() === 'Sync now' && !e.getAttribute('aria-disabled'));"
            "if (!item) return false; item.click(); return true;"))

    def open_share_dialog(self):
        """Presses "Share…" until the dialog shows: a new list's page is drawn anew once its list arrives, and a press
        on the page being replaced goes with it."""

        def dialog():
            return self.driver.find_elements(By.CSS_SELECTOR, "[data-share-dialog]")

        def opened():
            if not dialog():
                self.click("[data-list-share] [data-action=share]")
            return webdriver_session.wait_for(dialog, 10)

        webdriver_session.wait_until(opened, 60, "the share dialog")

    def close_dialog(self):
        self.driver.find_element(By.TAG_NAME, "body").send_keys("\ue00c")  # Escape
        webdriver_session.wait_until(lambda: not self.driver.find_elements(By.CSS_SELECTOR, "[data-share-dialog]"), what="the dialog to close")

    def row_shown(self, title):
        return self.driver.execute_script(self.FIND_ROW + " return !!row;", title)

    def share_flow(self):
        self.start(self.home)
        self.set_language("en")
        self.sign_in_on_server()
        webdriver_session.wait_until(lambda: self.state() == "synced", 60, "the first round on the server")
        self.new_list_with_task(LIST, ANA_TASK)

        # Ana shares the list from its header and makes an editor code.
        self.open_share_dialog()
        self.click("[data-share-dialog] [data-action=share-now]")
        self.click("[data-share-dialog] [data-action=create-code]")
        code = self.wait.until(lambda d: d.execute_script("return document.querySelector('[data-codes] [data-code]')?.dataset.code || null"))
        self.screenshot("sharing-code-en.png")
        self.close_dialog()

        # Badr joins with the code and finds Ana's rows.
        joined = accounts.call(self.fixture, "POST", "/api/shares/join", {"code": code}, self.badr)
        self.assertEqual(joined["title"], LIST)
        share_id = joined["shareId"]

        def published():
            self.sync_now()
            return any(c["entity"] == "task" and c["data"] and c["data"].get("title") == ANA_TASK for c in self.channel(share_id))

        webdriver_session.wait_until(published, 90, "Ana's rows in the share's channel")
        self.badr_adds_a_task(share_id)

        # Ana's program pulls Badr's task into her list, and the dialog lists him.
        def arrived():
            if self.row_shown(BADR_TASK):
                return True
            self.sync_now()
            return False

        webdriver_session.wait_until(arrived, 90, "Badr's task in Ana's list")
        self.assertTrue(self.row_shown(ANA_TASK))
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, f"[data-list-share] [data-member-avatar='{self.badr_id}']"))
        self.screenshot("sharing-list-en.png")
        self.open_share_dialog()
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, f"[data-share-dialog] [data-member='{self.badr_id}']"))
        self.screenshot("sharing-members-en.png")
        self.close_dialog()

        self.set_language("ar")
        self.wait.until(lambda d: self.row_shown(BADR_TASK))
        self.open_share_dialog()
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, f"[data-share-dialog] [data-member='{self.badr_id}']"))
        self.screenshot("sharing-members-ar.png")

        # Ana stops sharing: the server ends the share for Badr, and Ana keeps her list with both tasks.
        self.click("[data-share-dialog] [data-action=stop-sharing]")
        self.click("[data-action=confirm]")

        def ended():
            try:
                accounts.call(self.fixture, "GET", f"/api/shares/{share_id}/members", None, self.badr)
                return False
            except urllib.error.HTTPError as refused:
                return refused.code in (403, 404)

        webdriver_session.wait_until(ended, 30, "the share to end at the server")
        self.assertTrue(self.row_shown(ANA_TASK) and self.row_shown(BADR_TASK))
        self.screenshot("sharing-stopped-ar.png")


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
