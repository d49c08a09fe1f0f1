#!/usr/bin/env python3
"""Hand-computed cases for the actor-control class model: the edge cases of
the leap, hop, swoop and glide, the guarded values (speed 0, duration and hop
frames below 1, the endless arc), the arm gates at their crossing frames and
the trailing copies of a glide."""

import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import actor_classes_model as m  # noqa: E402

U = 0x10000


def send(frame, op, *args, query=0):
    return {"frame": frame, "op": op, "query": query, "args": list(args)}


def run(cls, frames, sends, actor=None, player_y=0, events=(), stop_at=None):
    cfg = {"class": cls, "frames": frames, "sends": [send(-1, 25, 0, query=1)] + list(sends),
           "actor": dict({"pos": [0, 0, 0], "mode": 2}, **(actor or {})),
           "player": {"pos": [0, player_y, 0]}, "events": list(events)}
    if stop_at is not None:
        cfg["stop_at"] = stop_at
    return list(m.simulate(cfg))


def leap_to_apex():
    # Up at 3.0 under gravity 1.0: the speed runs 3, 2, 1, 0, -1 and turns
    # negative on the fourth frame, at height -6.0.
    return [send(-1, 12, 3 * U), send(-1, 13, U), send(-1, 16, 1)]


class Tables(unittest.TestCase):
    def test_known_values(self):
        m.load_tables()
        self.assertEqual((m.rsin(1024), m.rsin(-1024), m.rcos(2048), m.rsin(4096 + 512)), (4096, -4096, -4096, 2896))
        self.assertEqual([m.ratan2(1, 0), m.ratan2(0, 1), m.ratan2(0, -1), m.ratan2(-1, 0), m.ratan2(1, 1)],
                         [1024, 0, 2048, -1024, 512])

    def test_sines_are_the_rounded_values(self):
        import math
        for a in range(0, 4096, 7):
            self.assertEqual(m.rsin(a), round(4096 * math.sin(2 * math.pi * a / 4096)), a)


class Leap(unittest.TestCase):
    def test_apex_pause_without_arc_stays_up_until_stopped(self):
        out = run("B", 12, leap_to_apex(), stop_at=9)
        self.assertEqual([r["pos"][1] // U for r in out[:6]], [-3, -5, -6, -6, -6, -6])
        self.assertEqual([r["status"][1] for r in out[:10]], [1, 1, 1, 2, 2, 2, 2, 2, 2, 0])
        self.assertEqual([r["signal"] for r in (out[8], out[9])], [1, 0])
        self.assertEqual(out[9]["state"], 0)

    def test_arc_to_a_point_above_counts_one_frame(self):
        sends = leap_to_apex() + [send(-1, 17, 100 * U, -50 * U, 40 * U), send(3, 18, -2 * U)]
        out = run("B", 8, sends)
        self.assertEqual(out[3]["status"][1], 3)
        # One frame carries it to the landing point's x and z; its y passes the
        # landing height at once, so it snaps there and finishes.
        self.assertEqual(out[4]["pos"], [100 * U, -50 * U, 40 * U])
        self.assertEqual((out[4]["status"][1], out[4]["state"], out[4]["signal"]), (0, 4, 0))
        self.assertEqual([r["state"] for r in out[4:7]], [4, 5, 0])

    def test_arc_that_never_comes_down_spreads_over_1024_frames(self):
        sends = leap_to_apex() + [send(-1, 17, 1024 * U, 100 * U, 0), send(3, 13, 0), send(3, 18, 0)]
        out = run("B", 10, sends)
        self.assertEqual([r["pos"][0] for r in out[4:8]], [U, 2 * U, 3 * U, 4 * U])
        self.assertEqual({r["status"][1] for r in out[4:]}, {3})

    def test_interrupted_leap_falls_without_moving_sideways(self):
        # Stop flags without the mode condition: with it, the mode alone
        # decides and the signal flag would not stop the leap.
        sends = [send(-1, 4, 2 * 4096, 0), send(-1, 12, 2 * U), send(-1, 13, U), send(-1, 23, 1, 1, 0)]
        out = run("B", 7, sends, events=[{"frame": 1, "set": {"flags_or": 0x80000}}])
        self.assertEqual([r["pos"][1] // U for r in out[:6]], [-2, -2, -3, -3, -2, 0])
        # Facing back (rot_y 0 + 2048): two whole units of step, 0.125 of a unit.
        self.assertEqual({r["pos"][2] for r in out}, {-8192})
        self.assertEqual([r["signal"] for r in out[:6]], [1, 2, 2, 2, 2, 0])
        self.assertEqual(out[1]["flags"] & 0x80000, 0)
        self.assertEqual(out[5]["state"], 4)


class Hop(unittest.TestCase):
    def test_hop_lands_on_its_last_frame_or_pauses_at_apex(self):
        base = [send(-1, 15, 4), send(-1, 13, U), send(-1, 17, 8 * U, 0, 0)]
        out = run("C", 6, base)
        self.assertEqual([r["pos"][0] // U for r in out[:4]], [2, 4, 6, 8])
        self.assertEqual([r["pos"][1] for r in out[:4]], [-98304, -2 * U, -98304, 0])
        self.assertEqual((out[3]["status"][1], out[3]["state"]), (0, 4))
        paused = run("C", 6, base + [send(-1, 16, 1)])
        self.assertEqual([r["pos"] for r in paused[1:5]], [[4 * U, -2 * U, 0]] * 4)
        self.assertEqual([r["status"][1] for r in paused[:3]], [1, 2, 2])

    def test_hop_frames_below_one_become_one(self):
        for frames in (0, -5):
            out = run("C", 3, [send(-1, 15, frames), send(-1, 17, 10 * U, 0, 20 * U)])
            self.assertEqual(out[0]["pos"], [10 * U, 0, 20 * U], frames)
            self.assertEqual(out[0]["state"], 4, frames)


class ArmGates(unittest.TestCase):
    def first_moving_frame(self, cls, anim, prev, speed):
        sends = [send(-1, 10, -1, 0, 0), send(-1, 11, 5, 255), send(-1, 17, 64 * U, 0, 0)]
        sends += [send(-1, 15, 8)] if cls == "C" else [send(-1, 4, 8 * 4096, 0), send(-1, 12, U), send(-1, 14, 0, 0)]
        out = run(cls, 8, sends, actor={"anim": anim * U, "anim_prev": prev * U, "anim_speed": speed * U})
        for r in out:
            if r["pos"] != [0, 0, 0]:
                return r["frame"]
        return None

    def test_crossing_frames(self):
        # (class, animation frame, previous frame, frames per frame, first frame that moves)
        table = [("C", 3, 2, 1, 3), ("B", 3, 2, 1, 3), ("C", 3, 1, 2, 2), ("B", 3, 1, 2, 2),
                 ("C", 5, 5, 0, 1), ("B", 5, 5, 0, None), ("C", 5, 4, 0, 1), ("C", 6, 6, 0, None)]
        for cls, anim, prev, speed, want in table:
            self.assertEqual(self.first_moving_frame(cls, anim, prev, speed), want, (cls, anim, prev, speed))


class Swoop(unittest.TestCase):
    def test_short_loop_uses_the_least_length(self):
        # Target on the anchor: length 328, angular speed (0x5160000 / 328) << 8,
        # progress starts at an eighth of it and a zero radius never moves it.
        out = run("D", 2, [send(0, 19, 0, query=1)])
        self.assertEqual(out[0]["replies"], [{"op": 19, "a": 1}, {"op": 19, "b": ((0x5160000 // 328) << 8 >> 3) >> 16}])
        self.assertEqual(out[0]["replies"][1]["b"], 127)


class Glide(unittest.TestCase):
    def test_speed_zero_becomes_one(self):
        out = run("E", 3, [send(-1, 4, 0, 0)])
        self.assertEqual((out[0]["pos"], out[0]["state"]), ([0, 0, 0], 4))

    def test_duration_below_one_becomes_one(self):
        for duration in (0, -4):
            out = run("E", 3, [send(-1, 15, duration, 0), send(-1, 17, 8 * U, 0, 4 * U)])
            self.assertEqual(out[0]["pos"], [8 * U, 0, 4 * U], duration)
            self.assertEqual(out[0]["state"], 4, duration)

    def test_one_lagging_copy(self):
        sends = [send(-1, 15, 4, 0), send(-1, 17, 16 * U, 0, 0), send(-1, 27, 2, -1, -1)]
        out = run("E", 14, sends)
        self.assertEqual([r["pos"][0] // U for r in out[:12]], [4, 0, 8, 0, 12, 4, 16, 8, 16, 12, 16, 16])
        self.assertEqual([r["state"] for r in out[10:14]], [2, 4, 5, 0])

    def test_eased(self):
        out = run("E", 3, [send(-1, 15, 2, 1), send(-1, 17, 16 * U, 0, 0)])
        self.assertEqual([r["pos"][0] for r in out[:2]], [8 * U, 16 * U])
        self.assertEqual(out[1]["state"], 4)

    def test_stop_flag_is_consumed(self):
        out = run("E", 5, [send(-1, 15, 50, 0), send(-1, 17, 16 * U, 0, 0)],
                  events=[{"frame": 2, "set": {"flags_or": 0x40000}}])
        self.assertEqual((out[2]["state"], out[2]["signal"], out[2]["flags"] & 0x40000), (4, 0, 0))
        self.assertEqual(out[2]["pos"], out[1]["pos"])


def shove(frames, sends, player, actor=None, events=()):
    cfg = {"class": "A", "frames": frames, "sends": [send(-1, 25, 0, query=1)] + list(sends),
           "actor": dict({"pos": [0, 0, 0], "mode": 2}, **(actor or {})), "player": player,
           "events": list(events)}
    return list(m.simulate(cfg))


class Shove(unittest.TestCase):
    def test_slows_by_its_deceleration_and_turns_the_player(self):
        # Speed 16.0 (20.12) along heading 1024 (+x) moves the player by
        # 16 * 4096 = 1.0 a frame, then 0.75, 0.5, 0.25, 0; the speed turns
        # negative on the sixth frame, which finishes without a turn.
        out = shove(8, [send(-1, 4, 16 << 12, 4 << 12, 1024), send(-1, 28, 0, 100)],
                    {"pos": [0, 0, 0], "mode": 0, "rot": [0, 500, 0]})
        self.assertEqual([r["player"]["pos"][0] for r in out[:6]], [0, U, U + 3 * U // 4, U + 5 * U // 4,
                                                                    U + 6 * U // 4, U + 6 * U // 4])
        self.assertEqual({r["player"]["pos"][2] for r in out}, {0})
        self.assertEqual([r["player"]["rot_y"] for r in out[:6]], [500, 400, 300, 200, 100, 100])
        self.assertEqual([r["signal"] for r in out[:6]], [2, 2, 2, 2, 2, 0])
        self.assertEqual([r["state"] for r in out[4:8]], [2, 4, 5, 0])
        self.assertEqual(out[0]["pos"], [0, 0, 0], "the actor itself does not move")

    def test_busy_player_sends_the_shove_back_to_the_arm_gate(self):
        # Armed on mode 2; the player is busy (mode 4), so the shove goes back
        # to the gate, which waits while the actor is in mode 3, even after
        # the player is free; it starts once both hold. Heading and turn
        # target from the actor toward the player: heading 0, facing 2048.
        out = shove(10, [send(-1, 4, 32 << 12, 0, 0xFFFF), send(-1, 28, 0xFFFF, 4096), send(-1, 10, 2)],
                    {"pos": [0, 0, 10 * U], "mode": 4, "flags": 0x80000},
                    events=[{"frame": 2, "set": {"mode": 3}}, {"frame": 3, "set": {"player_mode": 0}},
                            {"frame": 4, "set": {"mode": 2}}, {"frame": 8, "set": {"player_flags_or": 0x40000}}])
        self.assertEqual([r["signal"] for r in out[:6]], [1, 1, 1, 1, 1, 2])
        self.assertEqual(out[5]["player"]["flags"], 0)
        self.assertEqual([r["player"]["pos"][2] for r in out[5:9]], [10 * U, 12 * U, 14 * U, 14 * U])
        self.assertEqual(out[6]["player"]["rot_y"], 2048)
        self.assertEqual((out[8]["player"]["flags"], out[8]["signal"], out[8]["state"]), (0, 0, 4))

    def test_ignores_the_other_classes_ops(self):
        sends = [send(-1, 4, 16 << 12, 0, 0), send(-1, 17, U, U, U), send(-1, 23, 1, 1, 1), send(-1, 11, 5, 0),
                 send(0, 19, 7, query=1), send(0, 19, 0), send(0, 24, 0, query=1)]
        out = shove(2, sends, {"pos": [0, 0, 0], "mode": 0})
        self.assertEqual(out[0]["replies"], [])
        self.assertEqual(out[1]["status"][1], 1)
        self.assertEqual(out[1]["player"]["pos"][2], U)


class CommandLine(unittest.TestCase):
    def test_random_configurations_replay_through_run(self):
        tool = os.path.join(HERE, "actor_classes_model.py")
        for cls in "ABCDE":
            lines = subprocess.run([sys.executable, tool, "random", "5", "3", cls], check=True,
                                   capture_output=True, text=True).stdout.splitlines()
            self.assertEqual(len(lines), 3)
            out = subprocess.run([sys.executable, tool, "run"], input=lines[0], check=True,
                                 capture_output=True, text=True).stdout.splitlines()
            self.assertEqual(len(out), json.loads(lines[0])["frames"])
            self.assertEqual(json.loads(out[-1])["frame"], len(out) - 1)


if __name__ == "__main__":
    unittest.main()
