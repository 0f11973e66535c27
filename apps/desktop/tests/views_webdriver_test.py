#!/usr/bin/python3
"""The views beside the workspace in the real program: a fresh start opens Upcoming; each of the seven views opens
with a few tasks, screenshotted in English and in Arabic with Arabic-Indic digits; a link made from a timeline
bar's menu is stored and drawn as an arrow; a task dragged with the mouse
from Today onto Tomorrow in Upcoming is due a day later in the store; a board card lifted with Space, moved one
column with the arrow key and dropped with Space changes its status in the store (the arrow mirrored in Arabic).

Usage: views_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver and python3-selenium.
"""
import datetime
import os
import sys
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402

EXE = SHOTS = None

VIEWS = ("upcoming", "calendar", "timeline", "board", "matrix", "dashboard", "activity")
# What each view draws once it shows its tasks (or, for the dashboard, its sections).
CONTENT = {
    "upcoming": "[data-bucket-row] [data-task-id]",
    "calendar": "[data-day] [data-task-id]",
    "timeline": "[data-tl-bar][data-task-id]",
    "board": "[data-column] [data-task-id]",
    "matrix": "[data-quadrant] [data-task-id]",
    "dashboard": "[data-dashboard] [data-section]",
    "activity": "[data-feed-item]",
}
# Titles typed with quick add: "!" marks importance, "^" urgency, so that the matrix has every quadrant.
TASKS = (
    ("Pay rent", "today !!! ^^^"),
    ("Call the bank", "today !!!"),
    ("Book tickets", "tomorrow ^^^"),
    ("Water the plants", "in 3 days !"),
    ("Plan the trip", "next week"),
    ("اكتب التقرير", "tomorrow !! ^^"),
)
# The moves: per language, the card lifted on the board and the arrow that moves it on to the next column.
BOARD = {"en": ("Plan the trip", Keys.ARROW_RIGHT), "ar": ("Water the plants", Keys.ARROW_LEFT)}
DRAGGED = "Call the bank"


class TheViews(webdriver_session.ShellUser, unittest.TestCase):
    prefix = "nimbra-views-"
    exe = staticmethod(lambda: EXE)
    shots = staticmethod(lambda: SHOTS)

    def task(self, title):
        rows = self.query("SELECT id, status, due_date FROM tasks WHERE title = ? AND deleted_at IS NULL", title)
        return rows[0] if rows else None

    def title_of_page(self):
        return self.driver.execute_script("return document.querySelector('h1.view-frame__title')?.innerText ?? null")

    def seed(self):
        """A list with the tasks, typed with quick add as a user would."""
        self.click("[data-nav=workspace]")
        self.click("[data-action=new-list]")
        self.click("[data-new-list]").send_keys("Errands", Keys.ENTER)
        self.wait.until(lambda d: self.title_of_page() == "Errands")
        for title, words in TASKS:
            self.click("[data-quick-add] input").send_keys(f"{title} {words}", Keys.ENTER)
            self.wait.until(lambda d: self.task(title) is not None)

    def open_view(self, view):
        self.click(f"[data-nav={view}]")
        webdriver_session.wait_until(
            lambda: self.driver.execute_script("return document.querySelector(arguments[0]) !== null", CONTENT[view]), what=f"{view} to show its content"
        )
        self.assertNotIn(self.title_of_page(), ("Page not found", "الصفحة غير موجودة"))

    def shoot_every_view(self, language):
        for view in VIEWS:
            self.open_view(view)
            self.screenshot(f"views-{view}-{language}.png")

    def centre(self, selector):
        return webdriver_session.wait_until(
            lambda: self.driver.execute_script(
                "const e = document.querySelector(arguments[0]); if (!e) return null; e.scrollIntoView({ block: 'nearest' });"
                " const r = e.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
                selector,
            ),
            what=selector,
        )

    def link_on_timeline(self):
        """Makes "Book tickets" depend on "Pay rent" from its bar's menu: the link is stored and drawn as an arrow."""
        before, after = self.task("Pay rent")[0], self.task("Book tickets")[0]
        self.open_view("timeline")
        self.driver.execute_script("document.querySelector(`[data-tl-bar][data-task-id='${arguments[0]}']`).focus()", after)
        ActionChains(self.driver).key_down(Keys.SHIFT).send_keys(Keys.F10).key_up(Keys.SHIFT).perform()
        self.click("[role=menu] [data-item=depends-on]")
        self.click("[data-dialog=dependsOn] [data-field=depends-search]").send_keys("Pay")
        self.click(f"[data-dialog=dependsOn] [data-candidate='{before}']")
        webdriver_session.wait_until(
            lambda: self.query("SELECT predecessor_id, successor_id FROM task_dependencies WHERE deleted_at IS NULL") == [(before, after)], what="the link in the store"
        )
        webdriver_session.wait_until(
            lambda: self.driver.execute_script("return !!document.querySelector(`[data-tl-links] [data-link='${arguments[0]}']`)", f"{before}>{after}"),
            what="the arrow on the timeline",
        )
        webdriver_session.wait_until(
            lambda: self.driver.execute_script("return [...document.querySelectorAll('.toast')].some((t) => t.innerText.includes('Dependency added'))"), what="the link's Undo toast"
        )
        self.screenshot("views-timeline-linked-en.png")

    def drag_today_to_tomorrow(self):
        today = datetime.date.today()
        task_id, _, due = self.task(DRAGGED)
        self.assertEqual(due, today.isoformat())
        self.open_view("upcoming")
        tomorrow = (today + datetime.timedelta(days=1)).isoformat()
        self.drag(
            self.centre(f"[data-bucket-row=today] [data-task-id='{task_id}'] .task-row__handle"),
            self.centre("[data-bucket=tomorrow] .up-head__name"),
            lambda: self.task(DRAGGED)[2] == tomorrow,
        )
        webdriver_session.wait_until(lambda: self.task(DRAGGED)[2] == tomorrow, what="the dragged task to be due tomorrow")
        webdriver_session.wait_until(
            lambda: self.driver.execute_script("return !!document.querySelector(`[data-bucket-row=tomorrow] [data-task-id='${arguments[0]}']`)", task_id),
            what="the row under Tomorrow",
        )
        self.screenshot("views-upcoming-dragged-en.png")

    def lift_on_board(self, language):
        title, arrow = BOARD[language]
        task_id, status, _ = self.task(title)
        self.open_view("board")
        self.click("[data-group=status]")
        card = f"[data-column=todo] .bd-card [data-task-id='{task_id}'] [data-task-title]"
        webdriver_session.wait_until(lambda: self.driver.execute_script("return !!document.querySelector(arguments[0])", card), what="the card under To do")
        self.driver.execute_script("document.querySelector(arguments[0]).focus()", card)
        ActionChains(self.driver).send_keys(Keys.SPACE).perform()
        webdriver_session.wait_until(lambda: self.driver.execute_script("return !!document.querySelector('.bd-card.is-lifted')"), what="the lifted card")
        ActionChains(self.driver).send_keys(arrow).perform()
        ActionChains(self.driver).send_keys(Keys.SPACE).perform()
        webdriver_session.wait_until(lambda: self.task(title)[1] != status, what="the card's status to change in the store")
        self.assertEqual((status, self.task(title)[1]), ("open", "wip"))  # the store names the statuses open, wip, done
        webdriver_session.wait_until(
            lambda: self.driver.execute_script("return !!document.querySelector(`[data-column=wip] [data-task-id='${arguments[0]}']`)", task_id),
            what="the card in the next column",
        )
        self.screenshot(f"views-board-lifted-{language}.png")

    def test_views_in_english_and_arabic(self):
        self.start()
        # A start with no stored place opens Upcoming.
        webdriver_session.wait_until(
            lambda: self.driver.execute_script("return location.href.includes('upcoming') && !!document.querySelector('h1.view-frame__title')"),
            what="Upcoming at the first start",
        )
        self.set_language("en")
        self.assertEqual(self.title_of_page(), "Upcoming")
        self.screenshot("views-first-start-en.png")
        self.seed()
        self.link_on_timeline()
        self.shoot_every_view("en")
        self.drag_today_to_tomorrow()
        # The rows' handle and actions dots are drawn from their rules under the page's policy: a gradient for each
        # dot, and no mask, which would make each row's icon a layer of its own.
        icons = self.driver.execute_script(
            "return [...document.querySelectorAll('.task-row .icon[data-icon]')].map((el) => { const style = getComputedStyle(el);"
            " return [el.dataset.icon, (style.backgroundImage.match(/radial-gradient\\(/g) || []).length, style.getPropertyValue('-webkit-mask-image')]; })"
        )
        self.assertTrue(icons, "no row icon")
        for name, dots, mask in icons:
            self.assertEqual((dots, mask), ({"act.drag": 6, "act.more": 3}[name], "none"), name)
        self.lift_on_board("en")
        # Arabic, right to left, with Arabic-Indic digits.
        self.driver.execute_script("localStorage.setItem('nimbra.pref.digits', JSON.stringify('arab'))")
        self.set_language("ar")
        self.assertEqual(self.driver.execute_script("return document.documentElement.dir"), "rtl")
        self.shoot_every_view("ar")
        self.open_view("upcoming")
        counts = self.driver.execute_script("return [...document.querySelectorAll('[data-open-count]')].map((e) => e.innerText)")
        self.assertTrue(counts and all(c and all("\u0660" <= ch <= "\u0669" for ch in c) for c in counts), counts)
        self.lift_on_board("ar")


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
