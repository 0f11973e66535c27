#!/usr/bin/python3
"""The real program used from the keyboard and checked with axe-core: a new user's walk by keyboard alone (a list,
two tasks, a row completed by its key, the editor opened and closed, the toast's Undo, the row menu in Arabic inside
the window), quick add keeps every character typed with no pause after Enter, rows keep focus across writes (and a row that leaves hands focus to its neighbour), and
axe-core finds no violation of the WCAG 2.0/2.1 A and AA
rules in English and Arabic, light and dark, with field hints and check-box edges contrasted as computed by WebKit.
Screenshots go to the given folder.

Usage: keyboard_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver, python3-selenium and the front end's
npm packages (axe-core).
"""
import os
import sqlite3
import sys
import time
import unittest

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402

EXE = SHOTS = None
AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web", "node_modules", "axe-core", "axe.min.js")
ROUNDS = 20

RUN_AXE = """
const done = arguments[0];
axe.run(document, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] }, resultTypes: ["violations"] })
  .then((r) => done(r.violations.map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", "))))
  .catch((e) => done(["axe failed: " + e]));
"""

# Contrast of the first field hint and check-box edge against what lies behind them, from computed styles.
CONTRASTS = """
const canvas = document.createElement("canvas");
canvas.width = canvas.height = 1;
const ctx = canvas.getContext("2d");
const rgba = (c) => { ctx.clearRect(0, 0, 1, 1); ctx.fillStyle = "#000"; ctx.fillStyle = c; ctx.fillRect(0, 0, 1, 1); const d = ctx.getImageData(0, 0, 1, 1).data; return [d[0], d[1], d[2], d[3] / 255]; };
const over = (t, u) => [0, 1, 2].map((i) => t[i] * t[3] + u[i] * (1 - t[3])).concat(1);
const backdrop = (e) => { const l = []; for (; e; e = e.parentElement) l.push(rgba(getComputedStyle(e).backgroundColor)); return l.reverse().reduce((u, t) => over(t, u), [255, 255, 255, 1]); };
const lum = (c) => { const [r, g, b] = c.slice(0, 3).map((v) => (v / 255 <= 0.04045 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4)); return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
const ratio = (a, b) => { const [h, l] = [lum(a), lum(b)].sort((x, y) => y - x); return (h + 0.05) / (l + 0.05); };
const field = document.querySelector("[data-quick-add] input");
const check = document.querySelector(".task-row__check");
const fb = backdrop(field), rb = backdrop(check.parentElement);
return [ratio(over(rgba(getComputedStyle(field, "::placeholder").color), fb), fb), ratio(over(rgba(getComputedStyle(check).borderTopColor), rb), rb)];
"""


class KeyboardAndAxe(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = webdriver_session.ProgramSession(EXE, prefix="nimbra-keys-")
        cls.driver = cls.program.driver
        cls.wait = WebDriverWait(cls.driver, 30, ignored_exceptions=(WebDriverException,))
        cls.program.start_empty()
        cls.wait_for_shell(cls)
        cls.driver.find_element(By.CSS_SELECTOR, "[data-nav=workspace]").click()
        cls.driver.find_element(By.CSS_SELECTOR, "[data-action=new-list]").click()
        cls.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "[data-new-list]")).send_keys("Keys", Keys.ENTER)
        cls.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "[data-quick-add] input:not([disabled])"))

    @classmethod
    def tearDownClass(cls):
        cls.program.close()

    def wait_for_shell(self, previous_page=None):
        self.wait.until(
            lambda d: d.execute_script(
                "return performance.timeOrigin !== arguments[0] && document.querySelector('.shell [data-nav=workspace]') !== null",
                previous_page,
            )
        )

    def stored_titles(self):
        path = os.path.join(self.program.data_root(), "nimbra.db")
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
            return [row[0] for row in db.execute("SELECT title FROM tasks WHERE deleted_at IS NULL ORDER BY created_at, rowid")]

    def screenshot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        self.driver.execute_async_script("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))")
        self.driver.save_screenshot(os.path.join(SHOTS, name))

    def test_1_quick_add_keeps_what_is_typed_right_after_enter(self):
        # The new list's page is drawn anew once its list arrives: the field is taken from the settled page.
        self.driver.execute_async_script("setTimeout(arguments[0], 1000)")
        field = self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "[data-quick-add] input:not([disabled])"))
        field.click()
        for i in range(ROUNDS):
            with self.subTest(round=i):
                before = len(self.stored_titles())
                # One key sequence: no pause between Enter and the next word.
                field.send_keys("first", Keys.ENTER, "second", Keys.ENTER)
                self.wait.until(lambda d: len(self.stored_titles()) >= before + 2)
                time.sleep(0.2)
                self.assertEqual(self.stored_titles()[before:], ["first", "second"])
                self.assertEqual(field.get_attribute("value"), "")
        self.screenshot("keyboard-quick-add.png")

    def test_2_focus_stays_on_its_row_and_goes_to_the_neighbour_when_the_row_leaves(self):
        rows = lambda: self.driver.execute_script("return [...document.querySelectorAll('.task-tree:not(.task-tree--done) .task-row')].map((r) => r.dataset.taskId)")
        first, second, third = rows()[:3]
        focus_in = "const row = document.activeElement?.closest('.task-row'); return row ? [row.dataset.taskId, row.__mark === true] : null;"
        self.driver.execute_script(
            "const row = document.querySelector(`.task-row[data-task-id='${arguments[0]}']`); row.__mark = true; row.querySelector('[data-task-title]').focus();",
            second,
        )
        # Completing another row (a click that does not move focus) leaves focus on the same row element.
        self.driver.execute_script("document.querySelector(`.task-row[data-task-id='${arguments[0]}'] .task-row__check`).click()", first)
        self.wait.until(lambda d: first not in rows())
        time.sleep(0.3)
        self.assertEqual(self.driver.execute_script(focus_in), [second, True])
        self.screenshot("keyboard-focus-kept.png")
        # Completing the focused row hands focus to the row that took its place.
        self.driver.execute_script("document.querySelector(`.task-row[data-task-id='${arguments[0]}'] .task-row__check`).click()", second)
        self.wait.until(lambda d: second not in rows())
        self.wait.until(lambda d: (d.execute_script(focus_in) or [None])[0] == third)
        self.screenshot("keyboard-focus-neighbour.png")

    def test_3_axe_finds_nothing_and_hints_and_edges_read(self):
        with open(AXE) as f:
            axe = f.read()
        for language in ("en", "ar"):
            for mode in ("light", "dark"):
                with self.subTest(language=language, mode=mode):
                    previous = webdriver_session.reload_in(self.driver, language, mode)
                    self.wait_for_shell(previous)
                    self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, ".task-row__check"))
                    self.driver.execute_script(axe)
                    self.driver.set_script_timeout(60)
                    found = self.driver.execute_async_script(RUN_AXE)
                    hint, edge = self.driver.execute_script(CONTRASTS)
                    self.assertGreaterEqual(hint, 4.5)
                    self.assertGreaterEqual(edge, 3)
                    # The editor, opened from a row.
                    self.driver.execute_script("document.querySelector('.task-row [data-task-title]').click()")
                    self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, ".editor [data-field=title]"))
                    self.driver.execute_async_script("setTimeout(arguments[0], 400)")
                    found += [f"editor: {line}" for line in self.driver.execute_async_script(RUN_AXE)]
                    self.screenshot(f"keyboard-axe-{language}-{mode}.png")
                    self.assertEqual(found, [])


# Where the focus is, as plain values: the title of the row holding it, whether it lies in the editor, on a
# toast's action, and whether it matches a given selector.
FOCUS = """
const e = document.activeElement;
const row = e?.closest('.task-row');
return {
  row: row ? row.querySelector('[data-task-title]')?.innerText ?? null : null,
  editor: !!e?.closest('.editor'),
  undo: !!e?.closest('.toast') && e.classList.contains('toast__action'),
  matches: arguments[0] ? !!e?.matches(arguments[0]) : false,
  tag: e ? e.tagName + '.' + e.className : null,
};
"""


class KeyboardOnly(unittest.TestCase):
    """A new user who never touches the mouse once the program has started, from a fresh data folder."""

    def setUp(self):
        self.program = webdriver_session.ProgramSession(EXE, prefix="nimbra-keyboard-only-")
        self.driver = self.program.driver
        self.wait = WebDriverWait(self.driver, 60, ignored_exceptions=(WebDriverException,))
        self.program.start_empty()
        self.wait_for_shell()

    def tearDown(self):
        self.program.close()

    def wait_for_shell(self, previous_page=None):
        KeyboardAndAxe.wait_for_shell(self, previous_page)
        self.driver.execute_async_script("document.fonts.ready.then(() => arguments[0]())")

    def screenshot(self, name):
        KeyboardAndAxe.screenshot(self, name)

    def keys(self, *keys):
        ActionChains(self.driver).send_keys(*keys).perform()

    def chord(self, modifier, key):
        ActionChains(self.driver).key_down(modifier).send_keys(key).key_up(modifier).perform()

    def focus(self, selector=None):
        return self.driver.execute_script(FOCUS, selector)

    def tab_to(self, check, what, backwards=False, presses=150):
        """Presses Tab (or Shift+Tab) until the focus passes `check`; a walk that never gets there fails."""
        for _ in range(presses):
            if check(self.focus()):
                return
            if backwards:
                self.chord(Keys.SHIFT, Keys.TAB)
            else:
                self.keys(Keys.TAB)
        self.fail(f"Tab never reached {what} (focus on {self.focus()['tag']})")

    def rows(self):
        return self.driver.execute_script(
            "return [...document.querySelectorAll('.task-tree:not(.task-tree--done) .task-row [data-task-title]')].map((t) => t.innerText)"
        )

    def test_list_tasks_editor_undo_and_menu_by_keyboard(self):
        # The workspace from the side bar (Home takes its first entry), a new list from the lists column, two tasks
        # by quick add. Tab walks past controls with tooltips all the way.
        self.tab_to(lambda f: self.focus(".sidebar__item")["matches"], "the side bar")
        self.keys(Keys.HOME)
        self.wait.until(lambda d: self.focus("[data-nav=workspace]")["matches"])
        self.keys(Keys.ENTER)
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "[data-action=new-list]"))
        self.tab_to(lambda f: self.focus("[data-action=new-list]")["matches"], "the new list button")
        self.keys(Keys.ENTER)
        self.wait.until(lambda d: self.focus("[data-new-list]")["matches"])
        self.keys("Keys", Keys.ENTER)
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "[data-quick-add] input:not([disabled])"))
        self.screenshot("keyboard-only-1-list.png")
        self.tab_to(lambda f: self.focus("[data-quick-add] input")["matches"], "quick add")
        self.keys("first", Keys.ENTER)
        self.wait.until(lambda d: self.rows() == ["first"])
        self.keys("second", Keys.ENTER)
        self.wait.until(lambda d: sorted(self.rows()) == ["first", "second"])
        self.screenshot("keyboard-only-2-added.png")

        # X on the focused first row completes it; the focus goes to its neighbour and stays there once the
        # writes have settled.
        self.tab_to(lambda f: f["row"] == "first", "the first row")
        self.screenshot("keyboard-only-3-first-focused.png")
        self.keys("x")
        self.wait.until(lambda d: self.rows() == ["second"])
        self.wait.until(lambda d: self.focus()["row"] == "second")
        self.driver.execute_async_script("setTimeout(arguments[0], 2500)")
        self.assertEqual(self.focus()["row"], "second", self.focus()["tag"])
        self.screenshot("keyboard-only-4-focus-on-second.png")

        # Enter on the row opens the editor with the focus inside it; Escape closes it and gives the focus back.
        self.keys(Keys.ENTER)
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, ".editor [data-field=title]"))
        self.wait.until(lambda d: self.focus()["editor"])
        self.screenshot("keyboard-only-5-editor.png")
        self.keys(Keys.ESCAPE)
        self.wait.until(lambda d: not d.find_elements(By.CSS_SELECTOR, ".editor"))
        self.wait.until(lambda d: self.focus()["row"] == "second")
        self.screenshot("keyboard-only-6-editor-closed.png")

        # Completing the row again shows an undo toast; Tab reaches its Undo and Enter brings the task back.
        self.keys("x")
        self.wait.until(lambda d: self.rows() == [])
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, ".toast .toast__action"))
        self.tab_to(lambda f: f["undo"], "the toast's Undo")
        self.screenshot("keyboard-only-7-undo.png")
        self.keys(Keys.ENTER)
        self.wait.until(lambda d: self.rows() == ["second"])

        # In Arabic the row's menu, opened by its key, holds the focus and lies inside the window.
        self.wait_for_shell(webdriver_session.reload_in(self.driver, "ar", "light"))
        self.wait.until(lambda d: self.rows() == ["second"])
        self.tab_to(lambda f: f["row"] == "second", "the row in Arabic")
        self.chord(Keys.SHIFT, Keys.F10)
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "[role=menu]"))
        self.wait.until(lambda d: self.focus("[role=menu] *")["matches"])
        self.driver.execute_async_script("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))")
        box, width, height = self.driver.execute_script(
            "const r = document.querySelector('[role=menu]').getBoundingClientRect();"
            "return [[r.left, r.top, r.right, r.bottom], document.documentElement.clientWidth, document.documentElement.clientHeight];"
        )
        self.screenshot("keyboard-only-8-menu-ar.png")
        left, top, right, bottom = box
        self.assertTrue(0 <= left and right <= width and 0 <= top and bottom <= height, f"menu at {box} in a {width}x{height} window")


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
