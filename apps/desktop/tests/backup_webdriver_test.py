#!/usr/bin/python3
"""Backups in the real program on an X desktop with a window manager (openbox), the native file choosers answered by
typing a path with xdotool: tasks added in a new list, a backup exported from Settings, the program quit, a fresh
start on empty folders picks "Import a backup" and opens that file: the tasks are back and the store's rows equal the
copy read before the export. With the desktop in Arabic, a fresh start beside a 1.x store (made from the version-19
fixture of the migration tests) offers "Bring in your Nimbra 1.x data" and imports it through the import panel. Screenshots go to the given
folder.

Usage: backup_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display of its own (xvfb-run), openbox, xdotool, x11-utils (xprop), WebKitWebDriver and python3-selenium.
"""
import os
import shutil
import sqlite3
import sys
import tempfile
import unittest

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402
from x_desktop import UnderAWindowManager, active_window, answer_file_chooser, screenshot  # noqa: E402

EXE = SHOTS = None
# The version-19 store of the migration tests, emptied, with a 1.x list of tasks in Arabic: an all-day date, a timed
# one, a blocked one and a completed one.
V19_STORE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web", "src", "store", "migrations", "fixtures", "v19.sql")
V1_ROWS = """
DELETE FROM task_tags; DELETE FROM task_lists; DELETE FROM attachments; DELETE FROM task_versions; DELETE FROM tasks;
DELETE FROM tags; DELETE FROM lists; DELETE FROM sync_ctl;
INSERT INTO lists (id, title, "order", created_at, updated_at) VALUES ('list_a', 'مشاوير', 0, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z');
INSERT INTO tasks (id, list_id, title, status, "order", due_date, created_at, updated_at) VALUES
  ('task_allday', 'list_a', 'شراء الخبز', 'open', 0, '2026-06-03T09:00:00.000Z', '2026-01-02T00:00:00.000Z', '2026-01-02T00:00:00.000Z'),
  ('task_timed', 'list_a', 'موعد الطبيب', 'open', 1, '2026-06-03T17:45:00.000Z', '2026-01-02T00:00:00.000Z', '2026-01-02T00:00:00.000Z'),
  ('task_blocked', 'list_a', 'تجديد الجواز', 'blocked', 2, NULL, '2026-01-02T00:00:00.000Z', '2026-01-02T00:00:00.000Z'),
  ('task_done', 'list_a', 'دفع الفاتورة', 'done', 3, NULL, '2026-01-02T00:00:00.000Z', '2026-01-03T00:00:00.000Z');
UPDATE tasks SET completed_at = '2026-01-03T00:00:00.000Z' WHERE id = 'task_done';
"""

# The user's rows a backup carries, each table read in a stable order.
TABLES = {
    "lists": "id",
    "projects": "id",
    "tags": "id",
    "tasks": "id",
    "task_lists": "task_id, list_id",
    "task_tags": "task_id, tag_id",
    "list_projects": "list_id, project_id",
    "comments": "id",
}


def store_rows(path):
    """Every row of TABLES in the store file at `path`, as {table: [row as a dict]}, with the store's own origin (the
    device that wrote it, which a restore makes this store's) in place of the row's origin."""
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5) as db:
        db.row_factory = sqlite3.Row
        origin = db.execute("SELECT origin FROM sync_ctl WHERE id = 1").fetchone()[0]
        rows = {t: [dict(r) for r in db.execute(f"SELECT * FROM {t} ORDER BY {order}")] for t, order in TABLES.items()}
    for table in rows.values():
        for row in table:
            if "row_origin" in row:
                row["row_origin"] = "this store" if row["row_origin"] == origin else row["row_origin"]
    return rows


class BackupUnderAWindowManager(UnderAWindowManager, webdriver_session.ShellUser, unittest.TestCase):
    prefix = "nimbra-backup-"
    exe = staticmethod(lambda: EXE)
    shots = staticmethod(lambda: SHOTS)

    def setUp(self):
        self.files = tempfile.mkdtemp(prefix="nimbra-backup-files-")
        self.addCleanup(shutil.rmtree, self.files, True)

    def add_task(self, phrase, title):
        field = self.click("[data-quick-add] input")
        field.send_keys(phrase, Keys.ENTER)
        self.wait.until(lambda d: self.query("SELECT id FROM tasks WHERE title = ? AND deleted_at IS NULL", title))

    def main_window(self):
        return webdriver_session.wait_until(lambda: active_window(), 20, "the main window in the foreground")

    def test_a_backup_exported_in_settings_restores_on_a_fresh_start(self):
        self.start()
        self.click("[data-nav=workspace]")
        self.click("[data-action=new-list]")
        self.click("[data-new-list]").send_keys("Trip", Keys.ENTER)
        self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "h1.view-frame__title").text == "Trip")
        self.add_task("Book the train tomorrow 5pm #travel", "Book the train")
        self.add_task("Pack the bags", "Pack the bags")
        self.add_task("Renew the passport", "Renew the passport")
        store = os.path.join(self.program.data_root(), "nimbra.db")
        before = store_rows(store)
        self.assertEqual(len([t for t in before["tasks"] if t["deleted_at"] is None]), 3)
        self.assertEqual([t["name"] for t in before["tags"]], ["travel"])

        # Export from Settings, the save dialog answered with a path outside the program's folders.
        backup = os.path.join(self.files, "trip-backup.json")
        self.driver.execute_script("location.hash = '#/settings/backup'")
        main = self.main_window()
        self.click("[data-action=backup-export]")
        answer_file_chooser(main, backup, save=True)
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "[data-page=settings-backup] [data-state=exported]"))
        self.assertTrue(os.path.getsize(backup) > 0)
        self.screenshot("backup-exported.png")

        # Quit, then a fresh start on empty folders.
        pids = list(self.program.program)
        try:
            self.program.invoke("app_quit")
        except WebDriverException:
            pass  # the program may end before it answers
        webdriver_session.wait_until(lambda: all(webdriver_session.gone(p) for p in pids), 30, "the program to quit")
        self.program.close()
        self.program = webdriver_session.ProgramSession(EXE, prefix=self.prefix)
        self.driver = self.program.driver
        self.wait = WebDriverWait(self.driver, 60, ignored_exceptions=(WebDriverException,))
        self.wait.until(lambda d: d.execute_script(webdriver_session.TO_START_STEP + "return !!document.querySelector(\"[data-setup-step='start'] [data-choice='backup']\")"))
        self.screenshot("backup-start-step.png")
        main = self.main_window()
        self.click("[data-setup-step='start'] [data-choice='backup']")
        self.click("[data-action='setup-finish']")
        answer_file_chooser(main, backup, save=False)
        self.wait_for_shell()
        self.wait.until(lambda d: self.query("SELECT count(*) FROM tasks WHERE deleted_at IS NULL")[0][0] >= 3)
        # The import is the "Import a backup" next step done.
        self.assertTrue(self.driver.execute_script("return JSON.parse(localStorage.getItem('nimbra.pref.onb.nextSteps')).import"))
        self.click("[data-nav=workspace]")
        self.screenshot("backup-restored.png")
        screenshot(os.path.join(SHOTS, "backup-restored-desktop.png"))

        after = store_rows(os.path.join(self.program.data_root(), "nimbra.db"))
        for table in TABLES:
            with self.subTest(table=table):
                self.assertEqual(after[table], before[table])

    def test_b_arabic_fresh_start_imports_the_1x_store_through_the_panel(self):
        home = tempfile.mkdtemp(prefix=self.prefix)
        self.addCleanup(shutil.rmtree, home, True)
        v1 = os.path.join(home, "data", "zuzi.ulvo.nimbra")
        os.makedirs(v1)
        with sqlite3.connect(os.path.join(v1, "nimbra.db")) as db, open(V19_STORE, encoding="utf-8") as f:
            db.executescript(f.read() + V1_ROWS)
        # The desktop in Arabic; the 1.x store's times are read in local time, so the program runs in UTC, as the
        # fixture's times are written.
        self.addCleanup(os.environ.update, dict(os.environ))
        for name in ("TZ", "LANGUAGE", "LANG"):
            self.addCleanup(os.environ.pop, name, None)
        os.environ.update(TZ="UTC", LANGUAGE="ar", LANG="ar_EG.UTF-8")
        self.program = webdriver_session.ProgramSession(EXE, prefix=self.prefix, home=home)
        self.driver = self.program.driver
        self.wait = WebDriverWait(self.driver, 60, ignored_exceptions=(WebDriverException,))
        self.wait.until(
            lambda d: d.execute_script(
                webdriver_session.TO_START_STEP
                + "return document.documentElement.dir === 'rtl' && !!document.querySelector(\"[data-setup-step='start'] [data-choice='v1']\")"
            )
        )
        self.screenshot("backup-v1-start-step-ar.png")
        self.click("[data-setup-step='start'] [data-choice='v1']")
        self.click("[data-action='setup-finish']")
        self.wait.until(lambda d: d.execute_script("return !!document.querySelector(\"[data-panel='import'], .shell\")"))
        self.screenshot("backup-v1-import-panel-ar.png")
        self.wait_for_shell()

        store = os.path.join(home, "data", "zuzi.ulvo.nimbra2", "nimbra.db")
        with sqlite3.connect(f"file:{store}?mode=ro", uri=True, timeout=5) as db:
            tasks = db.execute(
                "SELECT t.title, t.status, t.due_date, t.due_time, t.reminder_offset_min, json_extract(t.extra_json, '$.v19Status'),"
                " l.title FROM tasks t JOIN task_lists tl ON tl.task_id = t.id JOIN lists l ON l.id = tl.list_id"
                " WHERE t.deleted_at IS NULL ORDER BY t.title"
            ).fetchall()
        self.assertEqual(sorted(tasks), sorted([
            ("شراء الخبز", "open", "2026-06-03", None, None, None, "مشاوير"),
            ("موعد الطبيب", "open", "2026-06-03", "17:45", 5, None, "مشاوير"),
            ("تجديد الجواز", "open", None, None, None, "blocked", "مشاوير"),
            ("دفع الفاتورة", "done", None, None, None, None, "مشاوير"),
        ]))
        left = [name for _, folders, _ in os.walk(os.path.join(home, "tmp")) for name in folders if name.startswith("nimbra2-import-")]
        self.assertEqual(left, [], "the import's temporary folder is removed")
        self.click("[data-nav=workspace]")
        self.screenshot("backup-v1-imported-ar.png")


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
