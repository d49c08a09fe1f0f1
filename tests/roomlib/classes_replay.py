#!/usr/bin/env python3
"""Flattens random configurations of the actor-control classes' model, with
the model's frames, into lines a C++ replay reads without a JSON parser.

Usage: classes_replay.py SEED N CLASS
Per configuration:
  config CLASS FRAMES STOP_AT(-1: none)
  actor px py pz rx ry rz mode flags anim anim_prev action anim_speed bx by bz core action_byte(-1: none)
  player px py pz mode rot_y flags
  other type sub flags px py pz            (each, in list order)
  send FRAME OP QUERY A B C
  event FRAME KEY V [V V V]                (other_pos: index x y z)
  expect FRAME px py pz status state signal rot_y anim ppx ppy ppz prot_y pflags
                                           (pp*, prot_y, pflags: the player's position,
                                           heading and flags)
  reply FRAME SEND A B                     (each query send of op 19 or 24: what its
                                           first two cells hold after the send; SEND
                                           counts the send lines from 0)
  end
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import actor_classes_model as model  # noqa: E402


def main(argv):
    seed, n, cls = int(argv[1]), int(argv[2]), argv[3]
    model.load_tables()
    out = []
    for cfg in model.random_configs(seed, n, cls):
        a, p = cfg["actor"], cfg["player"]
        out.append("config %s %d %d" % (cls, cfg["frames"], cfg.get("stop_at", -1)))
        ab = a.get("action_byte")
        out.append("actor " + " ".join(str(v) for v in (
            *a["pos"], *a.get("rot", [0, 0, 0]), a.get("mode", 2), a.get("flags", 0), a.get("anim", 0), a.get("anim_prev", 0), a.get("action", 1000), a.get("anim_speed", 0),
            *a.get("base", a["pos"]), a.get("core_flags", 0), -1 if ab is None else ab)))
        out.append("player %d %d %d %d %d %d" % (*p["pos"], p["mode"], p.get("rot", [0, 0, 0])[1], p.get("flags", 0)))
        for o in cfg["others"]:
            out.append("other %d %d %d %d %d %d" % (o["type"], o["sub"], o.get("flags", 0), *o["pos"]))
        for s in cfg["sends"]:
            args = (list(s.get("args", [])) + [0, 0, 0])[:3]
            out.append("send %d %d %d %d %d %d" % (s["frame"], s["op"], s.get("query", 0), *args))
        for e in cfg["events"]:
            for key, v in e["set"].items():
                if key == "other_pos":
                    out.append("event %d other_pos %d %d %d %d" % (e["frame"], v[0], *v[1]))
                else:
                    out.append("event %d %s %d" % (e["frame"], key, v))
        sends = cfg["sends"]
        for r in model.simulate(cfg):
            pl = r["player"]
            out.append("expect %d %d %d %d %d %d %d %d %d %d %d %d %d %d" % (
                r["frame"], *r["pos"], r["status"][1], r["state"], r["signal"], r["rot"][1] & 0xFFF, r["anim"],
                *pl["pos"], pl["rot_y"], pl["flags"]))
            # A query cell the class does not answer keeps what the script put there.
            for i, s in enumerate(sends):
                if s["frame"] != r["frame"] or s.get("query", 0) != 1 or s["op"] not in (19, 24):
                    continue
                cells = (list(s.get("args", [])) + [0, 0, 0])[:2]
                for reply, at in zip(r["replies"], r["reply_sends"]):
                    if at == i:
                        cells = [reply.get("a", cells[0]), reply.get("b", cells[1])]
                out.append("reply %d %d %d %d" % (r["frame"], i, *cells))
        out.append("end")
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
