"""The shared half of the print layer's and the textboxes' video-memory
checks: running a driver on an upload stream and a script, and comparing what
it drew with the records the rules give."""
import os
import subprocess
import tempfile

import numpy as np

import ref_raster


def run_driver(driver, uploads, lines, keep=None):
    """Runs `driver UPLOADS SCRIPT VRAM_OUT STREAM_OUT` in `keep` (or a
    temporary folder); (video memory, drawn records, standard output), or
    None after printing why the driver failed."""
    with tempfile.TemporaryDirectory() as tmp:
        folder = keep or tmp
        os.makedirs(folder, exist_ok=True)
        paths = {k: os.path.join(folder, k) for k in ("uploads.bin", "script.txt", "vram.bin", "stream.bin")}
        with open(paths["uploads.bin"], "wb") as f:
            f.write(ref_raster.encode_stream(uploads))
        with open(paths["script.txt"], "w") as f:
            f.write("\n".join(lines) + "\n")
        run = subprocess.run([driver, paths["uploads.bin"], paths["script.txt"], paths["vram.bin"],
                              paths["stream.bin"]], capture_output=True, text=True, timeout=100)
        if run.returncode != 0:
            print("%s failed (%d):\n%s" % (os.path.basename(driver), run.returncode, run.stderr))
            return None
        with open(paths["vram.bin"], "rb") as f:
            vram = np.frombuffer(f.read(), dtype="<u2").reshape(512, 1024)
        with open(paths["stream.bin"], "rb") as f:
            records = ref_raster.parse_stream(f.read())
    return vram, records, run.stdout


def picture_failures(uploads, got_records, want_records, got_vram, screen_rows, min_drawn):
    """(failures, screen pixels the rules draw): the records must be the
    rules', the rules must draw at least `min_drawn` pixels of the screen's
    first `screen_rows` rows, and the driver's video memory must equal the
    rules' drawing."""
    failures = []
    diff = ref_raster.first_stream_difference(got_records, want_records)
    if diff:
        failures.append("the packets differ at " + diff)
    want_vram = ref_raster.draw(uploads + want_records)
    before = ref_raster.draw(uploads)
    drawn = int(np.count_nonzero(want_vram[:screen_rows, :320] != before[:screen_rows, :320]))
    if drawn < min_drawn:
        failures.append("the rules draw only %d screen pixels (at least %d expected)" % (drawn, min_drawn))
    bad = np.argwhere(got_vram != want_vram)
    if bad.size:
        y, x = bad[0]
        failures.append("video memory differs in %d pixels, first at (%d, %d): driver %04X, rules %04X"
                        % (len(bad), x, y, got_vram[y, x], want_vram[y, x]))
    return failures, drawn
