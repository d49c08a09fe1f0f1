"""The resident pack on the demo disc, read by the game's own loader: every
accessor's answer (printed as JSON by the driver) is what the tables the pack
was written from say, null outside each table.

    resident_disc_test.py DRIVER IMAGE
"""

import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

import resident  # noqa: E402

DRIVER = IMAGE = None


def run_driver():
    if not os.path.isfile(DRIVER):
        raise AssertionError("driver not built: %s" % DRIVER)
    if not os.path.isfile(IMAGE):
        raise AssertionError("demo disc not built: %s" % IMAGE)
    done = subprocess.run([DRIVER, IMAGE], capture_output=True, text=True, timeout=100)
    if done.returncode != 0:
        raise AssertionError("driver failed (%d): %s" % (done.returncode, done.stderr))
    return json.loads(done.stdout)


class ResidentDisc(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.got = run_driver()
        cls.t = resident.tables()

    def answers(self, key):
        """{query: answer} of one range the driver printed."""
        r = self.got[key]
        return {r["first"] + i: a for i, a in enumerate(r["answers"])}

    def check_range(self, key, expected):
        """Each answer is expected(query)."""
        for query, answer in self.answers(key).items():
            self.assertEqual(answer, expected(query), "%s(%d)" % (key, query))

    def test_every_table_accepted(self):
        self.assertEqual(self.got["valid"], [1] * len(resident.DIRECTORY_NAMES))

    def test_text_tables(self):
        for k in resident.TEXT_TABLE_KEYS:
            texts = self.t["texts"][k]
            self.check_range("text%d" % k, lambda i: list(texts[i]) if 0 <= i < len(texts) else None)

    def test_editable_names(self):
        for kind in (4, 8):
            texts = self.t["texts"][kind]
            self.check_range("editable%d" % kind, lambda i: list(texts[i]) if 0 <= i < len(texts) else None)
        self.check_range("editable12", lambda i: None)

    def test_location_texts_and_names(self):
        ids = self.t["mapLocations"]
        misc = self.t["texts"][16]
        names = self.t["locationNames"]

        def location(m):
            return resident.LOCATION_COUNT - 1 if m < 0 else (ids[m] if m < len(ids) else 0)

        def text(m):
            loc = ids[m] if 0 <= m < len(ids) else 0
            return list(misc[loc + resident.LOCATION_TEXT_BASE]) if loc else None

        def name(m):
            loc = location(m)
            if not loc:
                return None
            # Past the listed names the table holds the pack's zero padding.
            return list(names[loc]) if loc < len(names) else []

        self.check_range("locationText", text)
        self.check_range("locationName", name)

    def test_glyphs_and_metrics(self):
        glyphs = [list(resident.struct.pack(resident.GLYPH_FORMAT, *g)) for g in self.t["glyphs"]]
        self.check_range("glyphs", lambda i: glyphs[i] if 0 <= i < len(glyphs) else None)
        metrics = self.t["glyphMetrics"]
        self.check_range("glyphMetrics", lambda i: metrics[i] if 0 <= i < len(metrics) else 0)

    def test_items(self):
        items = self.t["items"]
        self.check_range("items", lambda i: list(items[i]) if 0 <= i < len(items) else None)

    def test_level_tables_and_spells(self):
        growth = self.t["statGrowth"]
        self.check_range("statGrowth", lambda c: growth[c] if 0 <= c < len(growth) else None)
        rows = self.t["levelStats"]
        self.check_range("levelStats", lambda n: list(rows[min(max(n, 0), resident.LEVEL_ROWS - 1)]))
        self.assertEqual(self.got["levelExp"], self.t["levelExp"])
        self.assertEqual(self.got["spells"], [v for s in self.t["spells"] for v in s])
        self.assertEqual(self.got["saveIcon"], list(self.t["saveIcon"]))


def main():
    global DRIVER, IMAGE
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    DRIVER, IMAGE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
