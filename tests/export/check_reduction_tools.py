#!/usr/bin/env python3
"""The export read by the programs observers reduce their nights with.

A test night that crosses midnight (biases, darks of 30 s, flats of 5 s, lights of 30 s) is
written by the program's own writer and exported; then:
  - fitsverify reports no warning and no error in any copy;
  - astropy's Time reads every DATE-OBS and DATE-END, MJD-OBS agrees, and every copy holds the
    source file's pixels;
  - ccdproc's ImageFileCollection sorts the night by imagetyp with its exposure times, and
    combine, subtract_bias, subtract_dark and flat_correct reduce a light: the bias level and
    the dark current go, the sky stays, and a star stands where the stated orientation (the
    camera's frame turned half round) puts it;
  - Siril's headless siril-cli converts and stacks the biases and keeps their DATE-OBS.
Each tool that is missing is named and the test ends as skipped (exit status 77) after the
others ran.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
failures = []
missing = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


def header_cards(path):
    """The primary header's cards as {keyword: raw value text}, read without astropy."""
    cards = {}
    with open(path, "rb") as f:
        while True:
            block = f.read(2880)
            if len(block) < 2880:
                return cards
            for at in range(0, 2880, 80):
                card = block[at:at + 80].decode("ascii", "replace")
                key = card[:8].strip()
                if key == "END":
                    return cards
                if card[8:10] == "= ":
                    value = card[10:].split(" /")[0].strip().strip("'").strip()
                    cards.setdefault(key, value)


def keep_offline():
    """Tests reach nothing beyond this computer: astropy uses the leap seconds it ships with
    instead of fetching fresh tables, and does not warn that they are old."""
    import warnings
    from astropy.utils import data, iers
    data.conf.allow_internet = False
    iers.conf.auto_download = False
    warnings.filterwarnings("ignore", category=iers.IERSStaleWarning)


def run_export(args, work):
    root = os.path.join(work, "nights")
    os.makedirs(root)
    night = subprocess.run([args.make_night, root], check=True, capture_output=True,
                           text=True).stdout.strip()
    out = os.path.join(work, "export")
    done = subprocess.run([args.export, "--utc-offset", "+01:00", night, out],
                          capture_output=True, text=True)
    print(done.stdout)
    check(done.returncode == 0, "tessaly-export ended with %d: %s" % (done.returncode, done.stderr))
    names = sorted(n for n in os.listdir(out) if n.endswith(".fit"))
    check(len(names) == 12, "12 copies expected, found %s" % names)
    return night, out, names


def check_fitsverify(out, names):
    fitsverify = shutil.which("fitsverify")
    if not fitsverify:
        missing.append("fitsverify (apt-get install fitsverify)")
        return
    for name in names:
        said = subprocess.run([fitsverify, os.path.join(out, name)], capture_output=True,
                              text=True).stdout
        check("found 0 warning(s) and 0 error(s)" in said, "fitsverify on %s:\n%s" % (name, said))
    print("fitsverify: %d copies, no warning, no error" % len(names))


def check_astropy(night, out, names):
    try:
        import numpy as np
        from astropy.io import fits
        from astropy.time import Time
    except ImportError:
        missing.append("astropy (apt-get install python3-astropy)")
        return
    keep_offline()
    for name in names:
        with fits.open(os.path.join(out, name)) as copy:
            copy.verify("exception")
            header = copy[0].header
            start = Time(header["DATE-OBS"], format="isot", scale="utc")
            end = Time(header["DATE-END"], format="isot", scale="utc")
            check(abs((end - start).sec - header["EXPTIME"]) < 1e-3,
                  "%s: DATE-END is not DATE-OBS + EXPTIME" % name)
            check(abs(start.mjd - header["MJD-OBS"]) < 1e-5, "%s: MJD-OBS %s, Time says %s" %
                  (name, header["MJD-OBS"], start.mjd))
            with fits.open(os.path.join(night, name)) as source:
                check(np.array_equal(copy[0].data, source[0].data),
                      "%s: the pixels differ from the source file's" % name)
    print("astropy: Time reads every DATE-OBS and DATE-END; pixels equal the sources'")


def check_ccdproc(out):
    try:
        import warnings

        import astropy.units as u
        import numpy as np
        import ccdproc
        from ccdproc import ImageFileCollection
    except ImportError:
        missing.append("ccdproc (apt-get install python3-ccdproc)")
        return
    warnings.simplefilter("ignore")
    night = ImageFileCollection(out, keywords=["imagetyp", "exptime", "date-obs", "object"])
    print(night.summary)
    counts = {}
    for kind, seconds in (("Bias Frame", 0), ("Dark Frame", 30), ("Flat Field", 5),
                          ("Light Frame", 30)):
        files = night.files_filtered(imagetyp=kind)
        counts[kind] = len(files)
        exptimes = set(night.filter(imagetyp=kind).summary["exptime"])
        check(exptimes == {seconds}, "%s: exposure times %s" % (kind, exptimes))
    check(all(n == 3 for n in counts.values()), "frames by kind: %s" % counts)

    def frames(kind):
        return list(night.ccds(imagetyp=kind, ccd_kwargs={"unit": "adu"}))

    bias = ccdproc.combine(frames("Bias Frame"), method="average")
    dark = ccdproc.combine([ccdproc.subtract_bias(d, bias) for d in frames("Dark Frame")],
                           method="average")
    flats = []
    for flat in frames("Flat Field"):
        flat = ccdproc.subtract_bias(flat, bias)
        flats.append(ccdproc.subtract_dark(flat, dark, exposure_time="exptime",
                                           exposure_unit=u.second, scale=True))
    flat = ccdproc.combine(flats, method="median")
    light = frames("Light Frame")[0]
    reduced = ccdproc.flat_correct(
        ccdproc.subtract_dark(ccdproc.subtract_bias(light, bias), dark, exposure_time="exptime",
                              exposure_unit=u.second, scale=True), flat)
    sky = float(np.median(reduced.data))
    # The night's lights hold a sky of 150 ADU over a bias of 500 and 6 ADU of dark current.
    check(120 < sky < 180, "the reduced light's sky is %.1f ADU, not about 150" % sky)
    check(abs(float(np.median(dark.data)) - 6) < 2, "the master dark is not the dark current")
    # A star the camera reads out at column 60, row 100 stands, turned half round, at column
    # 383 - 60 and row 575 - 100 of the copy.
    star = float(reduced.data[575 - 100, 383 - 60])
    check(star > 10 * sky, "no star where the orientation puts it (%.0f ADU)" % star)
    print("ccdproc: sorted by imagetyp; reduced light: sky %.1f ADU, star %.0f ADU" % (sky, star))


def check_siril(out, names, work):
    siril = shutil.which("siril-cli")
    if not siril:
        missing.append("siril-cli (apt-get install siril)")
        return
    biases = os.path.join(work, "biases")
    process = os.path.join(work, "process")
    os.makedirs(biases)
    os.makedirs(process)
    for name in names:
        if header_cards(os.path.join(out, name)).get("IMAGETYP") == "Bias Frame":
            shutil.copy(os.path.join(out, name), biases)
    script = os.path.join(work, "stack.ssf")
    with open(script, "w") as f:
        f.write("requires 1.0.0\ncd %s\nconvert bias -out=%s\ncd %s\nstack bias rej 3 3 -nonorm\n"
                % (biases, process, process))
    environment = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"))
    done = subprocess.run([siril, "-s", script], capture_output=True, text=True,
                          env=environment, timeout=240)
    check(done.returncode == 0, "siril-cli ended with %d:\n%s" % (done.returncode,
                                                                 done.stdout[-2000:]))
    sources = sorted(os.listdir(biases))
    dates = [header_cards(os.path.join(biases, n)).get("DATE-OBS") for n in sources]
    converted = [header_cards(os.path.join(process, "bias_%05d.fit" % (i + 1))).get("DATE-OBS")
                 for i in range(len(sources))]
    check(converted == dates, "Siril's converted biases carry %s, not %s" % (converted, dates))
    stacked = os.path.join(process, "bias_stacked.fit")
    check(os.path.exists(stacked), "Siril made no stack of the biases")
    if os.path.exists(stacked):
        check(header_cards(stacked).get("DATE-OBS") == dates[0],
              "the stack's DATE-OBS is %s, not the first bias's %s" %
              (header_cards(stacked).get("DATE-OBS"), dates[0]))
    print("siril-cli: %d biases converted and stacked, DATE-OBS kept" % len(sources))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--export", required=True)
    parser.add_argument("--make-night", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        night, out, names = run_export(args, work)
        check_fitsverify(out, names)
        check_astropy(night, out, names)
        check_ccdproc(out)
        check_siril(out, names, work)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    if missing:
        print("SKIPPED: not installed: " + "; ".join(missing))
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
