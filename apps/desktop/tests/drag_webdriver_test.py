#!/usr/bin/python3
"""Dragging tasks in the real program with the mouse, in English and then in Arabic (right to left): a task dragged
onto another list's row in the lists column moves there (the store keeps it only in that list), and a task dropped
on the middle of another becomes its sub-task; both are still so after a restart. Screenshots go to the given
folder.

Usage: drag_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver and python3-selenium.
"""
import os
import sys
import unittest

from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402

EXE = SHOTS = None

CASES = {
    "en": {"lists": ("Home", "Work"), "tasks": ("Pay rent", "Call the bank", "Book tickets")},
    "ar": {"lists": ("المنزل", "العمل"), "tasks": ("ادفع الإيجار", "اتصل بالبنك", "احجز التذاكر")},
}


class DraggingTasks(webdriver_session.ShellUser, unittest.TestCase):
    prefix = "nimbra-drag-"
    exe = staticmethod(lambda: EXE)
    shots = staticmethod(lambda: SHOTS)


    def task_id(self, title):
        rows = self.query("SELECT id FROM tasks WHERE title = ? AND deleted_at IS NULL", title)
        return rows[0][0] if rows else None

    def list_id(self, title):
        rows = self.query("SELECT id FROM lists WHERE title = ? AND deleted_at IS NULL", title)
        return rows[0][0] if rows else None

    def title_of_page(self):
        return self.driver.execute_script("return document.querySelector('h1.view-frame__title')?.innerText ?? null")

    def new_list(self, name):
        self.click("[data-action=new-list]")
        self.click("[data-new-list]").send_keys(name, Keys.ENTER)
        self.wait.until(lambda d: self.title_of_page() == name)

    def add_task(self, title):
        self.click("[data-quick-add] input").send_keys(title, Keys.ENTER)
        self.wait.until(lambda d: d.execute_script(self.FIND_ROW + " return !!row;", title))
        self.wait.until(lambda d: self.task_id(title) is not None)

    def centre_in_row(self, title, selector):
        """The middle of `selector` inside the row titled `title`, in viewport pixels (rows may be drawn anew, so
        the test holds on to places, not elements)."""
        return self.wait.until(
            lambda d: d.execute_script(
                self.FIND_ROW + " const e = row?.querySelector(arguments[1]); if (!e) return null; const r = e.getBoundingClientRect();"
                " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
                title,
                selector,
            )
        )

    def centre_of(self, selector):
        return self.driver.execute_script(
            "const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
            selector,
        )

    def check_store(self, case):
        home, work = (self.list_id(name) for name in case["lists"])
        moved, parent, child = (self.task_id(title) for title in case["tasks"])
        self.assertEqual(self.query("SELECT list_id FROM task_lists WHERE task_id = ?", moved), [(work,)])
        self.assertEqual(self.query("SELECT list_id FROM tasks WHERE id = ?", moved), [(work,)])
        self.assertEqual(self.query("SELECT parent_id FROM tasks WHERE id = ?", child), [(parent,)])
        return home

    def run_flow(self, language):
        case = CASES[language]
        home_name, work_name = case["lists"]
        moved, parent, child = case["tasks"]
        self.click("[data-nav=workspace]")
        self.new_list(work_name)
        self.new_list(home_name)
        for title in case["tasks"]:
            self.add_task(title)
        work = self.list_id(work_name)
        # A task onto the other list's row in the lists column.
        on_work = lambda: self.query("SELECT list_id FROM task_lists WHERE task_id = ?", self.task_id(moved)) == [(work,)]
        self.drag(self.centre_in_row(moved, ".task-row__handle"), self.centre_of(f".lists-column [data-list='{work}']"), on_work)
        self.wait.until(lambda d: on_work())
        self.wait.until(lambda d: not d.execute_script(self.FIND_ROW + " return !!row;", moved))
        # A task onto the middle of another: it becomes its sub-task.
        under_parent = lambda: self.query("SELECT parent_id FROM tasks WHERE id = ?", self.task_id(child)) == [(self.task_id(parent),)]
        self.drag(self.centre_in_row(child, ".task-row__handle"), self.centre_in_row(parent, "[data-task-title]"), under_parent)
        self.wait.until(lambda d: under_parent())
        self.screenshot(f"drag-{language}-dropped.png")
        self.check_store(case)

    def restart_and_check(self, language):
        case = CASES[language]
        self.restart()
        self.check_store(case)
        # The sub-task shows under its parent, one level in.
        self.wait.until(lambda d: d.execute_script(self.FIND_ROW + " return !!row;", case["tasks"][2]))
        depths = self.driver.execute_script(
            self.FIND_ROW + " const a = row; " + self.FIND_ROW.replace("const row", "const b").replace("arguments[0]", "arguments[1]")
            + " return [parseFloat(getComputedStyle(a).paddingInlineStart), parseFloat(getComputedStyle(b).paddingInlineStart)];",
            case["tasks"][2],
            case["tasks"][1],
        )
        self.assertGreater(depths[0], depths[1])
        self.screenshot(f"drag-{language}-restarted.png")

    def test_1_english(self):
        self.start()
        self.set_language("en")
        self.run_flow("en")
        self.restart_and_check("en")

    def test_2_arabic_right_to_left(self):
        self.start()
        self.set_language("ar")
        self.run_flow("ar")
        self.restart_and_check("ar")


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
