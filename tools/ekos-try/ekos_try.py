#!/usr/bin/python3
"""One capture from KStars/Ekos through indi_tessaly_ccd, headless.

Starts indiserver with the driver (simulated camera) on a free port of 127.0.0.1, KStars on a
virtual X server with its own session bus and home, an Ekos profile that reaches that server,
then loads a sequence of lights, darks and biases into Ekos's capture module over D-Bus, runs
it and reports what came back: Ekos's job states and log, the commands the camera received,
and the IMAGETYP and EXPTIME of every FITS file Ekos saved.

Usage: ekos_try.py [DRIVER] [WORK_DIRECTORY]
  DRIVER          the built indi_tessaly_ccd (default: build/indi/indi_tessaly_ccd)
  WORK_DIRECTORY  kept afterwards for a look (default: a new directory under /tmp)
Needs Debian's kstars, indi-bin, xvfb, dbus-daemon and python3-dbus. With EKOS_TRY_GDB=1 KStars
runs under gdb, and a crash's backtrace goes to kstars.log in the work directory.
"""

import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

import dbus

# Another driver's device may be named for a comparison, e.g. EKOS_TRY_DEVICE="CCD Simulator"
# with /usr/bin/indi_simulator_ccd as DRIVER.
DEVICE = os.environ.get("EKOS_TRY_DEVICE", "Star 1 CCD")
PROFILE = "Tessaly simulated camera"

# (frame type, exposure seconds, count)
JOBS = [("Light", 1, 2), ("Dark", 1, 1), ("Bias", 0, 1)]


def log(text):
    print(text, flush=True)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def free_display():
    for number in range(60, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(
                f"/tmp/.X{number}-lock"):
            return number
    raise RuntimeError("no free X display number")


def wait_until(condition, seconds, step=0.25):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return None


def fits_keywords(path, names):
    """The values of the given keywords in the primary header of a FITS file."""
    found = {}
    with open(path, "rb") as file:
        while True:
            block = file.read(2880)
            if len(block) < 2880:
                break
            for start in range(0, 2880, 80):
                card = block[start:start + 80].decode("ascii", "replace")
                key = card[:8].strip()
                if key == "END":
                    return found
                if key in names and card[8:10] == "= ":
                    value = card[10:].split("/")[0].strip() if "'" not in card[10:] else \
                        card[10:].split("'")[1].strip()
                    found[key] = value
    return found


def esq_text(directory):
    jobs = []
    for kind, seconds, count in JOBS:
        jobs.append(f"""<Job>
<Exposure>{seconds}</Exposure>
<Format>Mono</Format>
<Encoding>FITS</Encoding>
<Binning><X>1</X><Y>1</Y></Binning>
<Frame><X>0</X><Y>0</Y><W>384</W><H>576</H></Frame>
<Temperature force='false'>0</Temperature>
<Filter>--</Filter>
<Type>{kind}</Type>
<Prefix><RawPrefix>{kind}</RawPrefix><FilterEnabled>0</FilterEnabled><ExpEnabled>0</ExpEnabled><TimeStampEnabled>0</TimeStampEnabled></Prefix>
<Count>{count}</Count>
<Delay>0</Delay>
<FITSDirectory>{directory}</FITSDirectory>
<UploadMode>0</UploadMode>
<FormatIndex>0</FormatIndex>
<Properties></Properties>
<Calibration><FlatSource><Type>Manual</Type></FlatSource><FlatDuration><Type>ADU</Type><Value>15000</Value><Tolerance>1000</Tolerance></FlatDuration><PreMountPark>False</PreMountPark><PreDomePark>False</PreDomePark></Calibration>
</Job>""")
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SequenceQueue version='2.4'>\n"
            f"<CCD>{DEVICE}</CCD>\n<FilterWheel>--</FilterWheel>\n"
            "<GuideDeviation enabled='false'>2</GuideDeviation>\n"
            "<Autofocus enabled='false'>0</Autofocus>\n"
            "<RefocusEveryN enabled='false'>60</RefocusEveryN>\n" + "\n".join(jobs) +
            "\n</SequenceQueue>\n")


class Run:
    def __init__(self, driver, work):
        self.driver = driver
        self.work = work
        self.processes = []
        self.port = free_port()
        self.env = dict(os.environ)

    def start(self, args, env=None, output=None):
        process = subprocess.Popen(args, env=env or self.env, stdout=output or subprocess.DEVNULL,
                                   stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def stop_all(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()

    def start_server(self):
        indi_home = os.path.join(self.work, "indi-home")
        os.makedirs(indi_home, exist_ok=True)
        env = dict(self.env, HOME=indi_home, XDG_RUNTIME_DIR=indi_home,
                   TESSALY_COMMAND_LOG=os.path.join(self.work, "commands.txt"))
        self.start(["indiserver", "-p", str(self.port), "-u",
                    os.path.join(self.work, "indi.sock"), self.driver], env=env,
                   output=open(os.path.join(self.work, "indiserver.log"), "wb"))

        def accepts():
            with socket.socket() as probe:
                return probe.connect_ex(("127.0.0.1", self.port)) == 0
        if not wait_until(accepts, 10):
            raise RuntimeError("indiserver did not start")
        if DEVICE != "Star 1 CCD":
            log(f"indiserver with {self.driver} on 127.0.0.1:{self.port}")
            return
        # The driver keeps the bus in its configuration, which Ekos loads on connecting.
        subprocess.run(["indi_setprop", "-p", str(self.port), f"{DEVICE}.CAMERA_BUS.BACKEND=sim"],
                       check=True)
        log(f"indiserver with {self.driver} on 127.0.0.1:{self.port}, camera bus sim")

    def start_desktop(self):
        number = free_display()
        self.start(["Xvfb", f":{number}", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"])
        if not wait_until(lambda: os.path.exists(f"/tmp/.X11-unix/X{number}"), 10):
            raise RuntimeError("Xvfb did not start")
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         output=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        home = os.path.join(self.work, "home")
        os.makedirs(os.path.join(home, ".config"), exist_ok=True)
        with open(os.path.join(home, ".config", "kstarsrc"), "w") as config:
            # Ekos asks once per camera whether it has a shutter before its first dark; the
            # answer is given here as the operator would give it (the Star 1 has one).
            config.write("[General]\nRunStartupWizard=false\n[GUI]\nRunStartupWizard=false\n"
                         "[TipOfDay]\nRunOnStart=false\n[FITSViewer]\nuseFITSViewer=false\n"
                         f"[DarkLibrary]\nshutterfulCCDs={DEVICE}\n")
        self.env = dict(self.env, DISPLAY=f":{number}", DBUS_SESSION_BUS_ADDRESS=address,
                        HOME=home, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"), QT_QPA_PLATFORM="xcb")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        self.bus = dbus.bus.BusConnection(address)
        log(f"Xvfb :{number}, session bus {address}")

    def start_kstars(self, debugger=False):
        # Under gdb when asked, so that a crash leaves its backtrace in kstars.log.
        command = ["gdb", "-batch", "-ex", "run", "-ex", "thread apply all bt 30", "--args",
                   "kstars"] if debugger else ["kstars"]
        kstars = self.start(command, output=open(os.path.join(self.work, "kstars.log"), "ab"))
        if not wait_until(lambda: self.bus.name_has_owner("org.kde.kstars"), 120):
            raise RuntimeError("KStars did not appear on the session bus")
        return kstars

    def add_profile(self):
        """A remote Ekos profile for the server, written into KStars's user database."""
        database = os.path.join(self.work, "home", ".local", "share", "kstars", "userdb.sqlite")
        with sqlite3.connect(database) as db:
            db.execute("delete from driver where profile in (select id from profile where name=?)",
                       (PROFILE,))
            db.execute("delete from profile where name=?", (PROFILE,))
            cursor = db.execute(
                "insert into profile (name, host, port, autoconnect, portselector) "
                "values (?, '127.0.0.1', ?, 1, 0)", (PROFILE, self.port))
            db.execute("insert into driver (label, role, profile) values (?, 'CCD', ?)",
                       (DEVICE, cursor.lastrowid))
        log(f"Ekos profile \"{PROFILE}\": remote 127.0.0.1:{self.port}, CCD {DEVICE}")

    def call(self, path, interface, method, *args, timeout=60):
        target = self.bus.get_object("org.kde.kstars", path)
        return getattr(target, method)(*args, dbus_interface=interface, timeout=timeout)

    def ekos_property(self, name):
        target = self.bus.get_object("org.kde.kstars", "/KStars/Ekos")
        return target.Get("org.kde.kstars.Ekos", name,
                          dbus_interface="org.freedesktop.DBus.Properties")

    def has_object(self, path):
        try:
            self.call(path, "org.freedesktop.DBus.Introspectable", "Introspect")
            target = self.bus.get_object("org.kde.kstars", path)
            return "<interface" in target.Introspect(
                dbus_interface="org.freedesktop.DBus.Introspectable")
        except dbus.DBusException:
            return False


def main():
    driver = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/indi/indi_tessaly_ccd")
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="ekos-try-")
    os.makedirs(work, exist_ok=True)
    images = os.path.join(work, "images")
    shutil.rmtree(images, ignore_errors=True)
    os.makedirs(images)
    log(f"work directory {work}")
    run = Run(driver, work)
    try:
        run.start_server()
        run.start_desktop()
        # A first start makes KStars's user database, where the profile then goes.
        first = run.start_kstars()
        database = os.path.join(work, "home", ".local", "share", "kstars", "userdb.sqlite")

        def has_profiles():
            try:
                with sqlite3.connect(database) as db:
                    return db.execute("select count(*) from profile").fetchone()[0] > 0
            except sqlite3.Error:
                return False
        if not wait_until(has_profiles, 120):
            raise RuntimeError("KStars made no user database")
        time.sleep(2)
        first.terminate()
        first.wait(30)
        run.add_profile()
        run.start_kstars(debugger=os.environ.get("EKOS_TRY_GDB") == "1")
        time.sleep(3)

        run.call("/KStars", "org.kde.KMainWindow", "activateAction", "show_ekos")
        if not wait_until(lambda: run.has_object("/KStars/Ekos"), 60):
            raise RuntimeError("Ekos did not appear on the bus")
        log(f"Ekos profiles: {[str(p) for p in run.call('/KStars/Ekos', 'org.kde.kstars.Ekos', 'getProfiles')]}")
        if not run.call("/KStars/Ekos", "org.kde.kstars.Ekos", "setProfile", PROFILE):
            raise RuntimeError("Ekos refused the profile")
        run.call("/KStars/Ekos", "org.kde.kstars.Ekos", "start")
        status = wait_until(lambda: int(run.ekos_property("ekosStatus")) in (2, 3) and
                            int(run.ekos_property("ekosStatus")), 60)
        log(f"Ekos status {status} (2 is success), INDI status {int(run.ekos_property('indiStatus'))}")
        if not wait_until(lambda: run.has_object("/KStars/Ekos/Capture"), 60):
            raise RuntimeError("Ekos made no capture module")
        time.sleep(2)

        sequence = os.path.join(work, "lights-darks-biases.esq")
        with open(sequence, "w") as file:
            file.write(esq_text(images))
        capture = ("/KStars/Ekos/Capture", "org.kde.kstars.Ekos.Capture")
        loaded = run.call(*capture, "loadSequenceQueue", sequence)
        count = int(run.call(*capture, "getJobCount"))
        log(f"sequence loaded: {bool(loaded)}, {count} jobs")
        run.call(*capture, "start")
        started = time.monotonic()

        def finished():
            states = [str(run.call(*capture, "getJobState", i)) for i in range(count)]
            done = all(state in ("Complete", "Aborted", "Error") for state in states)
            return states if done else None
        states = wait_until(finished, 240, step=1)
        log(f"job states after {time.monotonic() - started:.0f} s: "
            f"{states or [str(run.call(*capture, 'getJobState', i)) for i in range(count)]}")
        if not states:
            # A question box is the usual reason for a job that waits: name what is open.
            windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                                     env=run.env, capture_output=True, text=True).stdout.split()
            for window in windows:
                title = subprocess.run(["xdotool", "getwindowname", window], env=run.env,
                                       capture_output=True, text=True).stdout.strip()
                log(f"  open window: {title}")
    finally:
        try:
            for line in reversed(run.ekos_property("logText")):
                log(f"  ekos: {line}")
            target = run.bus.get_object("org.kde.kstars", "/KStars/Ekos/Capture")
            for line in reversed(target.Get("org.kde.kstars.Ekos.Capture", "logText",
                                            dbus_interface="org.freedesktop.DBus.Properties")):
                log(f"  capture: {line}")
        except Exception as error:  # KStars may be gone; the rest is still worth reporting
            log(f"(no Ekos log: {error})")
        run.stop_all()
        commands = os.path.join(work, "commands.txt")
        if os.path.exists(commands):
            with open(commands) as file:
                log("camera commands: " + " ".join(line.split("\t")[0] for line in file))
        for root, _, names in sorted(os.walk(images)):
            for name in sorted(names):
                path = os.path.join(root, name)
                log(f"  {os.path.relpath(path, images)}: {os.path.getsize(path)} bytes, "
                    f"{fits_keywords(path, {'IMAGETYP', 'EXPTIME', 'NAXIS1', 'NAXIS2'})}")


if __name__ == "__main__":
    main()
