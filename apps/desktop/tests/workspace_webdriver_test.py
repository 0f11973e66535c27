#!/usr/bin/python3
"""The real program used as a user would, in English and then in Arabic (right to left): create a list, add a task
by quick add ("tomorrow 5pm"), see it under the list with tomorrow's date and 17:00, open it, rename it, complete it,
undo the completion from its toast, complete it again and undo with Ctrl+Z on the list; then restart the program on the same data folder and find the task as it was left. The page's
Intl answers (WebKit's ICU, not the test runner's) are checked against golden values. Screenshots go to the given
folder.

Usage: workspace_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver and python3-selenium.
"""
import datetime
import os
import sqlite3
import sys
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402

EXE = SHOTS = None

# Per language: the list's name, the phrase typed, the title it gives, the new title, and texts the page shows.
CASES = {
    "en": {
        "list": "Bills",
        "phrase": "Pay rent tomorrow 5pm",
        "title": "Pay rent",
        "renamed": "Pay the rent",
        "tomorrow": "Tomorrow",
        "time": "5:00 PM",
        "done_toast": "“Pay the rent” marked done",
        "undo": "Undo",
        "doc_title": "Workspace · Nimbra",
    },
    "ar": {
        "list": "الفواتير",
        "phrase": "ادفع الإيجار غداً 5 م",
        "title": "ادفع الإيجار",
        "renamed": "ادفع إيجار الشهر",
        "tomorrow": "غدًا",
        "time": "5:00 م",
        "done_toast": "عُلّمت «ادفع إيجار الشهر» كمنجزة",
        "undo": "تراجع",
        "doc_title": "مساحة العمل · نمبرا",
    },
}


def visible_text(driver, selector):
    return driver.execute_script("const e = document.querySelector(arguments[0]); return e ? e.innerText : null;", selector)


class WorkspaceAsAUser(webdriver_session.ShellUser, unittest.TestCase):
    prefix = "nimbra-workspace-"
    exe = staticmethod(lambda: EXE)
    shots = staticmethod(lambda: SHOTS)

    def set_language(self, language):
        super().set_language(language)
        self.assertEqual(
            self.driver.execute_script("return [document.documentElement.lang, document.documentElement.dir]"),
            [language, "rtl" if language == "ar" else "ltr"],
        )

    def row_of(self, title):
        """The row whose title is `title` as {due, checked}, or None."""
        return self.driver.execute_script(
            self.FIND_ROW + " return row ? { due: row.querySelector('[data-meta=due]')?.innerText ?? null, checked: row.querySelector('.task-row__check')?.checked ?? null } : null;",
            title,
        )

    def click_in_row(self, title, selector):
        self.assertTrue(self.driver.execute_script(self.FIND_ROW + " const e = row?.querySelector(arguments[1]); if (e) e.click(); return !!e;", title, selector))

    def stored_task(self, title):
        path = os.path.join(self.program.data_root(), "nimbra.db")
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
            return db.execute(
                "SELECT t.id, t.status, t.due_date, t.due_time, l.title FROM tasks t JOIN lists l ON l.id = t.list_id"
                " WHERE t.title = ? AND t.deleted_at IS NULL",
                (title,),
            ).fetchone()

    def run_flow(self, language):
        case = CASES[language]
        tomorrow = (datetime.date.today() + datetime.timedelta(days=1)).isoformat()
        # The workspace, then a new list.
        self.click("[data-nav=workspace]")
        self.click("[data-action=new-list]")
        name = self.click("[data-new-list]")
        name.send_keys(case["list"], Keys.ENTER)
        self.wait.until(lambda d: visible_text(d, "h1.view-frame__title") == case["list"])
        self.assertEqual(self.driver.title, case["doc_title"])
        # Quick add: the preview shows what was understood before the task is added.
        field = self.click("[data-quick-add] input")
        field.send_keys(case["phrase"])
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "[data-preview] [data-chip=due]"))
        self.assertEqual(visible_text(self.driver, "[data-preview] .quick-add__title"), case["title"])
        field.send_keys(Keys.ENTER)
        self.wait.until(lambda d: self.row_of(case["title"]) is not None)
        due = self.row_of(case["title"])["due"]
        self.assertIn(case["tomorrow"], due)
        self.assertIn(case["time"], due)
        self.wait.until(lambda d: self.stored_task(case["title"]) is not None)
        _, status, due_date, due_time, list_title = self.stored_task(case["title"])
        self.assertEqual((status, due_date, due_time, list_title), ("open", tomorrow, "17:00", case["list"]))
        self.screenshot(f"workspace-{language}-added.png")
        # Open it and rename it in the editor.
        self.click_in_row(case["title"], "[data-task-title]")
        title = self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, ".editor [data-field=title]"))
        title.send_keys(Keys.CONTROL, "a")
        title.send_keys(case["renamed"], Keys.ENTER)
        self.wait.until(lambda d: self.stored_task(case["renamed"]) is not None)
        self.wait.until(lambda d: visible_text(d, ".editor__indicator") in ("Saved", "حُفظ"))
        self.wait.until(lambda d: self.row_of(case["renamed"]) is not None)
        # Complete it, then undo the completion from the toast.
        self.click_in_row(case["renamed"], ".task-row__check")
        self.wait.until(lambda d: self.stored_task(case["renamed"])[1] == "done")
        self.wait.until(lambda d: case["done_toast"] in (visible_text(d, ".toasts") or ""))
        self.screenshot(f"workspace-{language}-done.png")
        self.assertTrue(
            self.driver.execute_script(
                "const b = [...document.querySelectorAll('.toast__action')].find((b) => b.innerText === arguments[0]); b?.click(); return !!b;",
                case["undo"],
            )
        )
        self.wait.until(lambda d: self.stored_task(case["renamed"])[1] == "open")
        self.wait.until(lambda d: (self.row_of(case["renamed"]) or {}).get("checked") is False)
        # Complete it again, then undo with Ctrl+Z while the focus is on the list. The change can be undone once
        # its toast offers it: the store holds the completion a moment before the change has fully ended.
        self.wait.until(lambda d: case["done_toast"] not in (visible_text(d, ".toasts") or ""))
        self.click_in_row(case["renamed"], ".task-row__check")
        self.wait.until(lambda d: self.stored_task(case["renamed"])[1] == "done")
        self.wait.until(lambda d: case["done_toast"] in (visible_text(d, ".toasts") or ""))
        self.driver.execute_script(self.FIND_ROW + " row.querySelector('[data-task-title]').focus();", case["renamed"])
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("z").key_up(Keys.CONTROL).perform()
        self.wait.until(lambda d: self.stored_task(case["renamed"])[1] == "open")

    def restart_and_find(self, language):
        case = CASES[language]
        self.restart()
        # The program reopens on the list it showed last, with the task as it was left.
        self.wait.until(lambda d: visible_text(d, "h1.view-frame__title") == case["list"])
        self.wait.until(lambda d: self.row_of(case["renamed"]) is not None)
        self.assertFalse(self.row_of(case["renamed"])["checked"])
        self.screenshot(f"workspace-{language}-restarted.png")

    def test_1_english(self):
        self.start()
        self.set_language("en")
        self.run_flow("en")
        self.restart_and_find("en")

    def test_2_arabic_right_to_left(self):
        self.start()
        self.set_language("ar")
        self.run_flow("ar")
        # Right to left: the side bar is on the right of the content.
        sides = self.driver.execute_script(
            "const r = (s) => document.querySelector(s).getBoundingClientRect(); return [r('nav.sidebar').left, r('#content').left];"
        )
        self.assertGreater(sides[0], sides[1])
        self.restart_and_find("ar")

    def test_3_intl_golden_values_in_the_program_page(self):
        self.start()
        answers = self.driver.execute_script(
            """
            const plural = new Intl.PluralRules("ar");
            return {
              date: new Intl.DateTimeFormat("ar-SA-u-ca-gregory-nu-latn", { timeZone: "UTC", day: "numeric", month: "long", year: "numeric" }).format(Date.UTC(2026, 0, 15)),
              number: new Intl.NumberFormat("ar-SA-u-nu-arab").format(1234.5),
              categories: [0, 1, 2, 3, 11, 100].map((n) => plural.select(n)),
            };
            """
        )
        self.assertEqual(answers["date"], "15 يناير 2026")
        self.assertEqual(answers["number"], "١٬٢٣٤٫٥")
        self.assertEqual(answers["categories"], ["zero", "one", "two", "few", "many", "other"])


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
