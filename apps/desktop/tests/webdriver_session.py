"""The real program started by WebKitGTK's WebDriver in its automation mode, with its own XDG folders, so that a
running copy of the user's is never reached. Shared by the gui tests that drive the program's page."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium import webdriver

DRIVER = "/usr/bin/WebKitWebDriver"
SESSION_TIMEOUT_S = 60


# A very first run starts the guided tour by itself; its coach mark takes the focus. Tests that are not about the
# tour stop it (which keeps it from starting again).
STOP_TOUR = "document.querySelector(\"[data-tour-step] [data-action='tour-stop']\")?.click();"

# A poll step through the first-run setup: while a step before the start step shows, its "Continue" is pressed
# (language, look and data location keep their defaults).
TO_START_STEP = (
    "const setupNext = document.querySelector(\"[data-panel='setup']:not([data-setup-step='start']) [data-action='setup-next']\");"
    "if (setupNext) setupNext.click();"
)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def children_of(pid):
    """Process ids whose parent is pid (the program the driver started)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return found


class _Raw(webdriver.common.options.ArgOptions):
    """Options that send exactly the given capabilities."""

    def __init__(self, capabilities):
        super().__init__()
        self._raw = capabilities

    def to_capabilities(self):
        return dict(self._raw)

    @property
    def default_capabilities(self):
        return {}


class ProgramSession:
    """Starts WebKitWebDriver and, through one session, the program with --automation."""

    def __init__(self, exe, prefix="nimbra-webdriver-", extra_args=(), home=None, env_extra=None):
        """With `home`, the session starts on the folders of an earlier one (kept with close(keep_home=True));
        `env_extra` adds variables to the program's environment."""
        self.home = home or tempfile.mkdtemp(prefix=prefix)
        env = dict(os.environ)
        for name in ("data", "config", "tmp"):
            os.makedirs(os.path.join(self.home, name), exist_ok=True)
        os.makedirs(os.path.join(self.home, "run"), mode=0o700, exist_ok=True)
        env.update(
            XDG_DATA_HOME=os.path.join(self.home, "data"),
            XDG_CONFIG_HOME=os.path.join(self.home, "config"),
            XDG_RUNTIME_DIR=os.path.join(self.home, "run"),
            TMPDIR=os.path.join(self.home, "tmp"),
        )
        env.update(env_extra or {})
        self.port = free_port()
        self.driver_log = open(os.path.join(self.home, "driver.log"), "w")
        self.driver_process = subprocess.Popen(
            [DRIVER, f"--port={self.port}", "--host=127.0.0.1"], env=env, stdout=self.driver_log, stderr=subprocess.STDOUT
        )
        self.driver = None
        self.program = []
        try:
            deadline = time.monotonic() + 10
            while True:
                try:
                    urllib.request.urlopen(f"http://127.0.0.1:{self.port}/status", timeout=1).read()
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.1)
            options = webdriver.webkitgtk.options.Options()
            options.binary_location = exe
            options.add_argument("--automation")
            for arg in extra_args:
                options.add_argument(arg)
            # The program names itself "nimbra" to the session; only the options that WebKitWebDriver reads are sent.
            capabilities = {"webkitgtk:browserOptions": options.to_capabilities()["webkitgtk:browserOptions"]}
            socket.setdefaulttimeout(SESSION_TIMEOUT_S)  # a session whose program never connects would wait forever
            try:
                self.driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{self.port}", options=_Raw(capabilities))
            finally:
                socket.setdefaulttimeout(None)
            self.driver.set_script_timeout(20)
            self.program = children_of(self.driver_process.pid)
        except BaseException:
            self.close()
            raise

    def start_empty(self, timeout=60):
        """On a fresh data folder the main window first runs setup: goes on to its start step and picks "Start
        empty" (a no-op once the shell shows)."""
        deadline = time.monotonic() + timeout
        last = None
        picked = False
        while time.monotonic() < deadline:
            try:
                state = self.driver.execute_script(
                    "if (document.querySelector('.shell')) {" + STOP_TOUR + " return 'shell'; }" + ("return 'waiting';" if picked else TO_START_STEP +
                    "const empty = document.querySelector(\"[data-setup-step='start'] [data-choice='empty']\");"
                    "if (!empty) return 'waiting';"
                    "empty.click(); document.querySelector(\"[data-action='setup-finish']\").click(); return 'picked';")
                )
            except Exception as error:  # a poll cut short by a reload counts as not yet
                state, last = "waiting", error
            # Setup stores its choices as it finishes: the shell showing says it is done, so nothing the caller
            # changes next is overwritten by it.
            if state == "picked":
                picked = True
            elif state == "shell":
                return "picked" if picked else "shell"
            time.sleep(0.1)
        try:
            seen = self.driver.execute_script("return document.body ? document.body.innerText.slice(0, 300) : ''")
        except Exception as error:
            seen = repr(error)
        raise TimeoutError(f"neither the start step nor the shell showed (last: {last!r}; page: {seen!r})")

    def data_root(self):
        """The program's data folder under the session's XDG_DATA_HOME (the one that holds its store)."""
        data = os.path.join(self.home, "data")
        for entry in sorted(os.listdir(data)):
            if os.path.exists(os.path.join(data, entry, "nimbra.db")):
                return os.path.join(data, entry)
        return os.path.join(data, "zuzi.ulvo.nimbra2")

    def invoke(self, cmd, args=None):
        """Calls a command through the page's real bridge; answers {"ok": value} or {"err": value}."""
        return self.driver.execute_async_script(
            """
            const [cmd, args, done] = arguments;
            window.__NIMBRA_IPC__.invoke(cmd, args).then((ok) => done({ ok }), (err) => done({ err }));
            """,
            cmd,
            args or {},
        )

    def close(self, keep_home=False):
        if self.driver is not None:
            try:
                self.driver.quit()
            except Exception:
                pass
        for pid in self.program:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        end_process(self.driver_process)
        self.driver_log.close()
        if not keep_home:
            shutil.rmtree(self.home, ignore_errors=True)


def reload_in(driver, language, mode):
    """Stores the interface language and colour mode as the page's preferences and reloads the page; answers the
    time origin of the page before the reload (a boot wait tells the new page from it)."""
    previous = driver.execute_script("return performance.timeOrigin")
    driver.execute_script(
        "localStorage.setItem('nimbra.pref.language', JSON.stringify(arguments[0]));"
        "localStorage.setItem('nimbra.pref.mode', JSON.stringify(arguments[1])); location.reload();",
        language,
        mode,
    )
    return previous
class ShellUser:
    """What a test of the main window does as a user: start the program (on an earlier session's folders with
    `home`), wait for the shell, switch the language, click, find a row by its title, take a screenshot. The class
    using it names `exe`, `shots` and `prefix`."""

    # Rows are found by their title inside the page and answered as plain values: a row element handed back to
    # the test may be drawn anew before the test uses it.
    FIND_ROW = "const row = [...document.querySelectorAll('.task-row')].find((r) => r.querySelector('[data-task-title]')?.innerText === arguments[0]);"

    def start(self, home=None):
        from selenium.webdriver.support.ui import WebDriverWait

        self.program = ProgramSession(self.exe(), prefix=self.prefix, home=home, env_extra=getattr(self, "program_env", None))
        self.driver = self.program.driver
        self.wait = WebDriverWait(self.driver, 30)
        self.program.start_empty()
        self.wait_for_shell()

    def query(self, sql, *args):
        """Rows of the program's store, read from its file as it stands."""
        import sqlite3

        path = os.path.join(self.program.data_root(), "nimbra.db")
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
            return db.execute(sql, args).fetchall()

    def restart(self):
        """Ends the program without quitting (its processes are killed) and starts it again on the same folders."""
        home = self.program.home
        self.program.close(keep_home=True)
        try:
            self.start(home)
        except BaseException:
            shutil.rmtree(home, ignore_errors=True)
            raise

    def wait_for_shell(self, previous_page=None, keep_tour=False):
        """Waits for the main window's shell; a tour that started by itself is stopped unless `keep_tour`."""
        from selenium.webdriver.support.ui import WebDriverWait

        # A start on a busy machine can take longer than a step of the test.
        WebDriverWait(self.driver, 90).until(
            lambda d: d.execute_script(
                "return performance.timeOrigin !== arguments[0] && document.querySelector('.shell [data-nav=workspace]') !== null",
                previous_page,
            )
        )
        if not keep_tour:
            self.driver.execute_script(STOP_TOUR)
        self.driver.execute_async_script("document.fonts.ready.then(() => arguments[0]())")

    def set_language(self, language):
        previous = self.driver.execute_script("return performance.timeOrigin")
        self.driver.execute_script("localStorage.setItem('nimbra.pref.language', JSON.stringify(arguments[0])); location.reload();", language)
        self.wait_for_shell(previous)

    def click(self, selector):
        return clicked(self.wait, selector)

    def new_list_with_task(self, list_name, title):
        """Makes a list from the workspace's lists column and quick-adds one task to it."""
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys

        self.click("[data-nav=workspace]")
        self.click("[data-action=new-list]")
        self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "[data-new-list]")).send_keys(list_name, Keys.ENTER)

        # The new list's page is drawn anew once its list arrives: the field is typed into once the page settled.
        def type_task(d):
            try:
                d.find_element(By.CSS_SELECTOR, "[data-quick-add] input:not([disabled])").send_keys(title, Keys.ENTER)
                return True
            except Exception:
                time.sleep(0.3)
                return False

        time.sleep(1)
        self.wait.until(type_task)
        wait_until(lambda: self.driver.execute_script(self.FIND_ROW + " return !!row;", title), what="the new row")

    def window_with(self, script, seconds=20):
        """Switches to the session window where `script` answers true; answers its handle."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for handle in self.driver.window_handles:
                self.driver.switch_to.window(handle)
                try:
                    if self.driver.execute_script(script):
                        return handle
                except Exception:
                    pass
            time.sleep(0.2)
        raise AssertionError(f"no window where {script}")

    def drag(self, start, end, done=None):
        """Presses the mouse at `start`, moves it in steps to `end` and lets go there.

        WebKit's driver now and then fails a pointer sequence with an empty error while the page is busy. The
        button is then let go; when `done` is given and the drop has not happened, the drag is made once more."""
        from selenium.common.exceptions import WebDriverException
        from selenium.webdriver.common.actions.action_builder import ActionBuilder

        for attempt in range(2):
            builder = ActionBuilder(self.driver, duration=50)
            pointer = builder.pointer_action
            pointer.move_to_location(*start)
            pointer.pointer_down()
            pointer.move_to_location(start[0], start[1] + 8)
            pointer.move_to_location(start[0], start[1] + 16)
            pointer.move_to_location(*end)
            pointer.move_to_location(end[0] + 1, end[1])
            pointer.pointer_up()
            try:
                builder.perform()
                return
            except WebDriverException as error:
                print(f"the driver failed a drag: {error!r}", file=sys.stderr)
                builder.clear_actions()
                if done is None or attempt:
                    raise
                if wait_for(done, 3):
                    return

    def screenshot(self, name):
        os.makedirs(self.shots(), exist_ok=True)
        self.driver.execute_async_script("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))")
        self.driver.save_screenshot(os.path.join(self.shots(), name))

    def tearDown(self):
        program = getattr(self, "program", None)
        if program is not None:
            program.close()


def keep_tray_events(driver):
    """The main page keeps the tray's events in `window.__tray` as [event, payload], as the front end receives them."""
    driver.execute_async_script(
        """
        const done = arguments[0];
        window.__tray = [];
        const keep = (e) => window.__tray.push([e.event, e.payload]);
        Promise.all([window.__NIMBRA_IPC__.listen("tray:click", keep),
                     window.__NIMBRA_IPC__.listen("tray:action", keep)]).then(() => done());
        """
    )


def wait_for_page_services(driver, seconds=60):
    """Waits until the main page's services, which start after its first view, have set the desktop's surfaces (the
    tray's own model among them): a model a test sets before would be replaced."""
    wait_until(lambda: driver.execute_script("return performance.getEntriesByName('nimbra:services-started').length > 0"),
               seconds, "the page's services")


def clicked(wait, selector):
    """Clicks the element once it is there and nothing covers it (the page may still be settling after a start or a
    reload, or draw the element anew between finding and clicking it); answers the element."""
    from selenium.common.exceptions import ElementClickInterceptedException, NoSuchElementException, StaleElementReferenceException, WebDriverException
    from selenium.webdriver.common.by import By

    def attempt(d):
        try:
            element = d.find_element(By.CSS_SELECTOR, selector)
            element.click()
            return element
        except (NoSuchElementException, ElementClickInterceptedException, StaleElementReferenceException):
            return False
        except WebDriverException as error:
            # WebKit's driver now and then fails a click with an empty error while the page is busy: tried again.
            if error.msg:
                raise
            print(f"the driver failed a click on {selector}: {error!r}", file=sys.stderr)
            return False

    return wait.until(attempt)


def wait_for(check, seconds=15):
    """Polls `check` until it answers something true, and answers that; None once `seconds` have passed."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        got = check()
        if got:
            return got
        time.sleep(0.1)
    return None


def wait_until(check, seconds=20, what="the condition"):
    """As wait_for, but a check that never holds fails the test, naming `what`."""
    got = wait_for(check, seconds)
    if not got:
        raise AssertionError(f"timed out waiting for {what}")
    return got


def gone(pid):
    """True once the process has ended (a zombie waiting for its parent counts as ended)."""
    try:
        with open(f"/proc/{pid}/status") as status:
            return "\nState:\tZ" in status.read()
    except (FileNotFoundError, ProcessLookupError):  # reaped before the file was opened, or while it was read
        return True


def end_process(process, timeout=5):
    """Asks a started process to end and waits for it; one that does not end in `timeout` seconds is killed."""
    process.terminate()
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def run_program_tests(module, argv):
    """The command line of a gui test file: `<file> <path to nimbra> <screenshot folder>`. Sets the module's EXE and
    SHOTS, skips (exit 77) without a display, and runs the module's tests."""
    import sys
    import unittest

    if len(argv) != 3:
        sys.exit(f"usage: {os.path.basename(argv[0])} <nimbra> <screenshot folder>")
    module.EXE, module.SHOTS = os.path.abspath(argv[1]), argv[2]
    if not os.environ.get("DISPLAY"):
        print("no display: skipped")
        sys.exit(77)
    for needed in (DRIVER, module.EXE):
        if not os.access(needed, os.X_OK):
            sys.exit(f"missing {needed}")
    result = unittest.main(module=module, argv=[argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
