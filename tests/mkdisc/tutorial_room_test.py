"""The title's Tutorial row on the demo disc, end to end: a program whose
title gives the row's result (3) at once leaves the title for the tutorial's
scene (m0353i), the demo disc holds its room, and the game stays there with
the room's actors (the driver and the modelled actor) running frame after
frame, on every form. The demo's other rooms never ask for it.

    tutorial_room_test.py TUTORIAL_DRIVER WORK_FOLDER
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "mkdisc"))

import gamedata  # noqa: E402
import headless_run  # noqa: E402

TITLE = 0xA9400048
TUTORIAL = 0xA80651C8
FRAMES = 90


def check_course(states):
    failures = []
    scenes = [s["scene"] for s in states]
    if any(code not in (TITLE, TUTORIAL) for code in scenes):
        failures.append("a scene other than the title and the tutorial's: %s" % sorted(set(map(hex, scenes))))
        return failures
    if scenes[-1] != TUTORIAL:
        return failures + ["the run never reaches the tutorial's scene: %s" % hex(scenes[-1])]
    first = scenes.index(TUTORIAL)
    if TITLE in scenes[first:]:
        failures.append("the run goes back to the title after the tutorial's scene")
    # In the room: the room's frame counter runs a frame per stop, and the
    # room's two actors are there.
    room = [s for s in states[first:] if s["game_frame"] > 0]
    if len(room) < FRAMES // 2:
        failures.append("only %d room frames in the tutorial's scene" % len(room))
        return failures
    counts = [s["game_frame"] for s in room]
    if any(b != a + 1 for a, b in zip(counts, counts[1:])):
        failures.append("the room's frames do not count one a stop: %s" % counts[:10])
    types = sorted(a["type"] for a in room[-1]["actors"])
    if types != sorted([gamedata.DRIVER_TYPE, gamedata.MODEL_ACTOR_TYPE]):
        failures.append("actors of types %s in the tutorial's room" % types)
    return failures


def main():
    driver, work = headless_run.program_run_setup(sys.argv, __doc__)
    failures = []
    if gamedata.room_scene_code(gamedata.TUTORIAL_ROOM) != TUTORIAL:
        failures.append("room %d's scene code is %#x" % (gamedata.TUTORIAL_ROOM,
                                                          gamedata.room_scene_code(gamedata.TUTORIAL_ROOM)))
    # The demo's rooms: only the title's Tutorial row leads to the tutorial's room.
    for room in gamedata.DEMO_ROOMS:
        words = gamedata.task_block(room.scripts, room.spawns)
        if gamedata.u32(TUTORIAL) in words:
            failures.append("room %d names the tutorial's scene" % room.map_number)

    def run(program, disc, work, name):
        return headless_run.state_at_every_frame(program, disc, work, name, FRAMES)

    failures += headless_run.course_on_every_form(driver, "demo", work, run, check_course)
    if failures:
        raise SystemExit("\n".join(failures))
    print("tutorial room: reached from the Tutorial row on every form")


if __name__ == "__main__":
    main()
