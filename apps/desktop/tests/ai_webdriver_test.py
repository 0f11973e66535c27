#!/usr/bin/python3
"""The assistant as a user meets it in the real program, in English and Arabic: with the demo provider a task gets
suggestions and the fixture hears nothing; then the fixture is the open self-hosted server, its API key in the
keyring (gnome-keyring on a bus of the test's own), the user chooses the cloud provider, asks for sub-tasks, allows
sending, keeps two, adds them, sees them and undoes; a task of a locked list shows the locked state; a goal handed
over as the capture window hands it becomes a saved plan; with the server gone and sync offline the card says offline.
The fixture records exactly the allowed bodies, and the key shows up in no log, page storage or record. Screenshots go
to the given folder.

Usage: ai_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver, python3-selenium, node, dbus-daemon and
gnome-keyring (skipped without them).
"""
import json
import os
import shutil
import sqlite3
import sys
import tempfile
import time
import unittest
import urllib.request

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "plugins", "nimbra-secrets", "tests"))
import webdriver_session  # noqa: E402
from fixture_server import FixtureServer  # noqa: E402
from keyring_test import start_keyring  # noqa: E402
from private_bus import PrivateBus  # noqa: E402

EXE = SHOTS = None

KEY = "nk-ai-webdriver-7f3c9e21-distinctive"
SERVER_ID = "ds_aifixture"
CASES = {
    "en": {"list": "Errands", "task": "Post the letter", "locked": "Private", "secret": "Gift for Sam", "goal": "Paint the kitchen"},
    "ar": {"list": "مشاوير", "task": "إرسال الرسالة", "locked": "خاص", "secret": "هدية لسام", "goal": "طلاء المطبخ"},
}


def fixture_call(fixture, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(f"{fixture.url}{path}", data=data, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.loads(answer.read())


class AssistantInTheProgram(webdriver_session.ShellUser, unittest.TestCase):
    prefix = "nimbra-ai-"

    @staticmethod
    def exe():
        return EXE

    @classmethod
    def setUpClass(cls):
        for tool in ("dbus-daemon", "gnome-keyring-daemon"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest(f"{tool} is missing")
        cls.folder = tempfile.mkdtemp(prefix="nimbra-ai-bus-")
        cls.bus = PrivateBus(cls.folder)
        cls.keyring, _ = start_keyring(cls.folder, cls.bus)
        cls.saved_env = dict(os.environ)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = cls.bus.address

    @classmethod
    def tearDownClass(cls):
        os.environ.clear()
        os.environ.update(cls.saved_env)
        webdriver_session.end_process(cls.keyring)
        cls.bus.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.fixture = None
        self.program = None

    def tearDown(self):
        if self.program is not None:
            self.program.close()
        if self.fixture is not None:
            self.fixture.close()

    def screenshot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        self.driver.execute_async_script("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))")
        self.driver.save_screenshot(os.path.join(SHOTS, name))

    def ai_requests(self):
        # The page's own preflights (OPTIONS) carry nothing.
        return [r for r in fixture_call(self.fixture, "/__fixture/requests") if r["path"].startswith("/api/ai/") and r["method"] != "OPTIONS"]

    def store_rows(self, sql, *args):
        path = os.path.join(self.program.data_root(), f"nimbra-src-{SERVER_ID}.db")
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
            return db.execute(sql, args).fetchall()

    def list_menu_item(self, name, item):
        """Picks an entry of a list's actions menu in the lists column (the column may draw its rows again, closing a
        menu opened before)."""
        list_id = self.store_rows("SELECT id FROM lists WHERE title = ? AND deleted_at IS NULL", name)[0][0]
        self.wait.until(
            lambda d: d.execute_script(
                "const entry = document.querySelector(`[role=menu] [data-item=${arguments[1]}]`);"
                "if (entry) { entry.click(); return true; }"
                "document.querySelector(arguments[0])?.click(); return false;",
                f".lists-column [data-list-actions={list_id}]",
                item,
            )
        )

    def lock_and_unlock(self, name):
        """Locks the list with a new PIN, then unlocks the session: its tasks show, and stay locked."""
        self.list_menu_item(name, "lock-list")
        self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "[data-pin-field=pin-first]")).send_keys("4826")
        self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "[data-pin-field=pin-again]")).send_keys("4826")
        self.click("[data-action=pin-submit]")
        webdriver_session.wait_until(lambda: self.store_rows("SELECT entity_type FROM local_locks") == [("list",)], what="the lock")
        self.list_menu_item(name, "unlock-list")
        self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "[data-pin-field=pin-first]")).send_keys("4826")
        self.click("[data-action=pin-submit]")

    def open_task(self, title):
        # A row drawn anew as the click lands loses it: clicked again until the editor shows the task.
        self.wait.until(
            lambda d: d.execute_script(
                self.FIND_ROW + "if (document.querySelector('.editor [data-field=title]')?.value === arguments[0]"
                " && document.querySelector('#editor-card-ai [data-action=ai-subtasks]')) return true;"
                "row?.querySelector('[data-task-title]')?.click(); return false;",
                title,
            )
        )
        self.driver.execute_script("document.querySelector('#editor-card-ai').scrollIntoView({ block: 'center' })")

    def choose_provider(self, provider):
        self.driver.execute_script("location.hash = '#/settings/ai'")
        # The choice can be offered only once the window's assistant is there, and the page may draw its choices anew
        # as a click lands (the click then checks a choice no longer shown and writes nothing): clicked until the
        # choice shown is checked and the preference is stored.
        self.wait.until(
            lambda d: d.execute_script(
                "const choice = document.querySelector(`[data-choice=${arguments[0]}] input`);"
                "if (choice?.checked && localStorage.getItem('nimbra.pref.aiProvider') === JSON.stringify(arguments[0])) return true;"
                "if (choice && !choice.checked && !choice.disabled) choice.click();"
                "return false;",
                provider,
            )
        )

    def ai_state(self):
        return self.driver.execute_script("return document.querySelector('#editor-card-ai [data-ai-state]')?.dataset.aiState ?? null")

    def suggestion_titles(self):
        return self.driver.execute_script("return [...document.querySelectorAll('#editor-card-ai .ai-results__title')].map((e) => e.textContent)")

    def open_the_fixture(self):
        """Makes the fixture the open source with its API key in the keyring, and starts again on it."""
        stored = self.program.invoke("plugin:nimbra-secrets|set", {"name": f"source.{SERVER_ID}.apiKey", "value": KEY})
        self.assertEqual(stored, {"ok": {"persisted": True}}, "the key went to the keyring")
        self.driver.execute_script(
            "localStorage.setItem('nimbra.pref.dataSources', JSON.stringify([{ id: arguments[0], label: 'Fixture', url: arguments[1], kind: 'server' }]));"
            "localStorage.setItem('nimbra.pref.activeSourceId', JSON.stringify(arguments[0]));",
            SERVER_ID,
            self.fixture.url,
        )
        self.restart()
        # The first sync of the empty server ends before the user starts working in it.
        webdriver_session.wait_until(
            lambda: self.driver.execute_script("return document.querySelector('[data-sync-state]')?.dataset.syncState") == "synced", 60, "the first sync"
        )

    def test_suggestions_and_a_plan_in_both_languages(self):
        for language, case in CASES.items():
            with self.subTest(language=language):
                # A program and a fixture of their own per language: what one run synced never reaches the next.
                if self.program is not None:
                    self.program.close()
                if self.fixture is not None:
                    self.fixture.close()
                self.fixture = FixtureServer()
                fixture_call(self.fixture, "/__fixture/ai", {"apiKey": KEY})
                self.start()
                self.set_language(language)

                # The demo: suggestions from the title alone, nothing sent.
                self.choose_provider("demo")
                self.new_list_with_task(case["list"], case["task"])
                self.open_task(case["task"])
                self.click("#editor-card-ai [data-action=ai-subtasks]")
                webdriver_session.wait_until(lambda: self.ai_state() == "results", what="the demo's suggestions")
                self.assertEqual(len(self.suggestion_titles()), 3)
                self.screenshot(f"ai-program-demo-{language}.png")
                self.assertEqual(self.ai_requests(), [])

                # The cloud provider of the fixture, reached with the key from the keyring.
                self.open_the_fixture()
                self.choose_provider("cloud")
                self.wait.until(lambda d: d.execute_script("return document.querySelector('[data-ai-availability]')?.dataset.aiAvailability") == "available")
                self.screenshot(f"ai-program-settings-{language}.png")
                self.new_list_with_task(case["list"], case["task"])
                self.open_task(case["task"])
                before = len(self.ai_requests())
                self.click("#editor-card-ai [data-action=ai-subtasks]")
                webdriver_session.wait_until(lambda: self.ai_state() == "consent", what="the consent question")
                self.screenshot(f"ai-program-consent-{language}.png")
                self.assertEqual(self.ai_requests()[before:], [], "nothing is sent before Allow")
                self.click("#editor-card-ai [data-action=ai-allow]")
                webdriver_session.wait_until(lambda: self.ai_state() == "results", what="the cloud's suggestions")
                expected = [f"Outline {case['task']}", f"Do {case['task']}", f"Check {case['task']}"]
                self.assertEqual(self.suggestion_titles(), expected)
                picked = self.driver.execute_script("return [...document.querySelectorAll('#editor-card-ai [data-ai-pick]')].map((b) => b.checked)")
                self.assertEqual(picked, [True, True, False])
                self.screenshot(f"ai-program-suggestions-{language}.png")
                sent = self.ai_requests()[before:]
                self.assertEqual([(r["method"], r["path"]) for r in sent], [("POST", "/api/ai/subtasks")])
                self.assertEqual(sent[0]["body"], {"consent": True, "lang": language, "task": {"title": case["task"], "notes": None, "subtasks": [], "due": None}})

                self.click("#editor-card-ai [data-action=ai-add]")
                live_subtasks = "SELECT title FROM tasks WHERE parent_id IS NOT NULL AND deleted_at IS NULL ORDER BY title"
                webdriver_session.wait_until(lambda: len(self.store_rows(live_subtasks)) == 2, what="the two sub-tasks in the store")
                self.assertEqual(sorted(t for (t,) in self.store_rows(live_subtasks)), sorted(expected[:2]))
                webdriver_session.wait_until(
                    lambda: all(self.driver.execute_script("return document.querySelector('.editor')?.innerText.includes(arguments[0])", t) for t in expected[:2]),
                    what="the sub-tasks in the editor",
                )
                self.screenshot(f"ai-program-added-{language}.png")
                self.driver.execute_script("document.activeElement?.blur()")
                self.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.CONTROL, "z")
                webdriver_session.wait_until(lambda: self.store_rows(live_subtasks) == [], what="the undo")

                # A task of a locked list never leaves: the card says so and the fixture hears nothing.
                self.new_list_with_task(case["locked"], case["secret"])
                self.lock_and_unlock(case["locked"])
                self.wait.until(lambda d: d.execute_script(self.FIND_ROW + " return !!row;", case["secret"]))
                self.open_task(case["secret"])
                before = len(self.ai_requests())
                self.click("#editor-card-ai [data-action=ai-subtasks]")
                webdriver_session.wait_until(lambda: self.ai_state() == "locked", what="the locked state")
                self.screenshot(f"ai-program-locked-{language}.png")
                time.sleep(1)
                self.assertEqual(self.ai_requests()[before:], [])

                # A goal handed over from the capture window's page (built hidden at start) becomes a plan.
                main = self.driver.current_window_handle
                capture = self.window_with("return document.querySelector('[data-role=capture], .app.sat[data-role=capture]') !== null")
                ack = self.driver.execute_async_script(
                    """
                    const [goal, done] = arguments;
                    const channel = new BroadcastChannel("nimbra");
                    const request = "plan-" + Date.now() + "-1";
                    channel.onmessage = (m) => {
                      if (m.data?.event === "capture:planWithAi-ack" && m.data.payload?.request === request) done(m.data.payload.ok);
                    };
                    channel.postMessage({ event: "capture:planWithAi", payload: { request, goal, v: 1, from: "capture" } });
                    setTimeout(() => done("no answer"), 4000);
                    """,
                    case["goal"],
                )
                self.assertIs(ack, True)
                self.driver.switch_to.window(main)
                self.wait.until(lambda d: d.execute_script("return document.querySelector('.ai-plan [data-plan-goal]')?.value") == case["goal"])
                self.assertNotEqual(capture, main)
                self.click(".ai-plan [data-action=ai-plan-make]")
                self.wait.until(lambda d: d.execute_script("return document.querySelector('.ai-plan')?.dataset.phase") == "review")
                self.screenshot(f"ai-program-plan-{language}.png")
                plans = [r for r in self.ai_requests() if r["path"] == "/api/ai/plan"]
                self.assertEqual(len(plans), 1)
                self.assertEqual(plans[0]["body"]["plan"]["goal"], case["goal"])
                self.assertEqual((plans[0]["body"]["plan"]["lists"], plans[0]["body"]["plan"]["target"]), ([], None))
                self.click(".ai-plan [data-action=ai-plan-save]")
                self.wait.until(lambda d: d.execute_script("return document.querySelector('.ai-plan')?.dataset.phase") == "saved")
                self.assertEqual(self.store_rows("SELECT title FROM tasks WHERE title = ? AND deleted_at IS NULL", f"Start {case['goal']}"), [(f"Start {case['goal']}",)])

                # The key is in no page storage, no line the program printed and no record of the fixture.
                storage = self.driver.execute_script("return JSON.stringify(Object.entries(localStorage))")
                self.assertNotIn(KEY, storage)
                self.assertTrue(all(r.get("bearer") in (True, False, None) for r in fixture_call(self.fixture, "/__fixture/requests")))
                self.assertNotIn(KEY, json.dumps(fixture_call(self.fixture, "/__fixture/requests")))

                # The server goes away: once sync says offline, the card says so too and asks nothing.
                self.driver.execute_script("document.querySelector('.ai-plan [data-action=ai-plan-close]')?.click()")
                self.fixture.close()
                self.fixture = None
                webdriver_session.wait_until(
                    lambda: self.driver.execute_script("return document.querySelector('[data-sync-state]')?.dataset.syncState") == "offline", 60, "the offline state"
                )
                list_id = self.store_rows("SELECT id FROM lists WHERE title = ? AND deleted_at IS NULL", case["list"])[0][0]
                self.click(f"[data-list='{list_id}']")
                self.wait.until(lambda d: d.execute_script(self.FIND_ROW + " return !!row;", case["task"]))
                self.open_task(case["task"])
                self.click("#editor-card-ai [data-action=ai-subtasks]")
                webdriver_session.wait_until(lambda: self.ai_state() == "offline", what="the offline state of the card")
                self.screenshot(f"ai-program-offline-{language}.png")
                self.program.close(keep_home=True)
                with open(os.path.join(self.program.home, "driver.log"), encoding="utf-8", errors="replace") as log:
                    self.assertNotIn(KEY, log.read())
                shutil.rmtree(self.program.home, ignore_errors=True)
                self.program = None


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
