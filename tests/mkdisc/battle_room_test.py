#!/usr/bin/env python3
"""End to end: a battle on the synthetic disc, fought under the pad to the
victory, on every disc form.

  battle_room_test.py PROGRAM WORKDIR

Builds the battle disc (tools/mkdisc, --rooms battle) into WORKDIR and runs
the headless program (LUMO_HEADLESS=1, LUMO_AUDIO_CLOCK=video, a fresh
configuration home) on its ISO, BIN/CUE and CHD with a control point at every
field frame. The pad is scheduled (--pad-at) and each advance holds the
buttons the course asks for at that stop: Cross (the field's confirm, which
also opens the command menu) for one frame whenever the gauge is full and
the gauges are on, then once per shot of the weapon while the command menu is
open, each press followed by a frame without it.

The armoury room's driver takes the new game's first bag item, the equipped
weapon, away and gives the battle weapon, which lands in the first place, and
equips it (command 1120 equips the bag's first kind-7 weapon). In the arena the
enemy takes a battle slot and gets its numbers, the player's script makes the
player quick enough to strike first, and the driver enters the battle and
turns the gauges on. The state lines must show: the weapon's record in the
equipped place with the pack's base data; the battle entered with a full
gauge and the enemy's numbers; the command menu (mode 1) with the one target
at the distance and angle the Python reference computes from the enemy's
place and model; one queued shot per confirm, the gauge emptied at the
commit; each hit lowering the enemy's HP by the damage the shot model gives
for the reaction the hit left in the enemy's "core_flags"; the player facing
the target while it shoots; the enemy living through the first command; the
gauge filling again frame by frame as the gauge model gives it (the weapon's
rate, nothing while the scripts are frozen, the energy full and its
regeneration still) up to full; a second command the same way; the enemy's
death with no live enemy, its core gone, and then mode 2 with the EXP, bonus
and reward item the enemy's script gave it. The victory waits in mode 2 for
the result screen; after a stretch of waiting the pad presses Cross every few
frames: the EXP review jumps to the new total and goes on, the found-items
screen takes the reward and finishes, and the battle ends with code 9, the
arena's driver leaving the room; the record's total EXP is the old total plus
the enemy's EXP. A video-memory dump at every stop (--dump-vram) holds, just before
the first hit, the status block in both draw buffers as display_ref.py draws
it (each buffer as the gauge stood in one of the last frames: the gauge
moves every frame). The three forms' state lines and blocks are the same.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
for sub in (("tests", "mkdisc"), ("tools", "mkdisc"), ("tests", "battle_actions")):
    sys.path.insert(0, os.path.join(ROOT, *sub))

sys.path.insert(0, os.path.join(ROOT, "tests", "battle_enemies"))

from headless_run import numpy_or_system_python  # noqa: E402

np = numpy_or_system_python()

import attack_model  # noqa: E402
import display_ref  # noqa: E402
import gamedata  # noqa: E402
import resident  # noqa: E402
import weapon_model  # noqa: E402
from headless_run import course_on_every_form, headless_env, program_run_setup, run_with_stops  # noqa: E402

ARMOURY_CODE = gamedata.room_scene_code(gamedata.ARMOURY_ROOM)
ARENA_CODE = gamedata.room_scene_code(gamedata.ARENA_ROOM)
BATTLE_BIT = 0x2
RUNNING, COMMANDS, VICTORY = 0, 1, 2
FULL_GAUGE = 9000
# Cross in the console's frame order; the field swaps it with Circle, so it
# sets the field's confirm bit, which also opens the command menu.
CROSS = 0x4000
# Field frames (two vertical blanks each) with a stop: the armoury's few
# frames, the arena's entry, the menu, three shots with their aiming, the
# gauge's 90 frames to full again, the second menu and its shots, the death's
# fade and a stretch of the victory's wait.
STOP_FRAMES = 380
# The gauge's gain a frame: the arena's speed times the battle weapon kind's
# factor (10) over 10.
GAUGE_GAIN = 100
COMMANDS_TO_WIN = 2
SCRIPTS_FROZEN = 0x100
# Frames the victory must hold its mode at least, waiting for the result screen.
VICTORY_HOLD_FRAMES = 20
# After the hold, Cross every few frames confirms the result screens.
RESULT_PRESS_EVERY = 4
RESULT_PRESSES = 12
RECORD_BYTES = 32
# The draw buffers' offsets, and the rectangle around the status block of the
# arena's HUD corner (its background, gauge marker and labels) relative to
# the corner's origin.
DRAW_OFFSETS = ((0, 0), (0, display_ref.SCREEN_H))
BLOCK_AREA = (0, -2, 86, 36)
# The menus' feature mask holds no energy-gauge bit in this course.
FEATURE_MASK = 0


# ---- the reference --------------------------------------------------------------

def weapon():
    """(attack, reach, kind, attackWord, turnWord) of the battle weapon, as the
    weapon model builds them from the pack's base record."""
    fields = resident.ITEMS[resident.TEST_WEAPON_ITEM]
    return weapon_model.build(fields["kind"], fields["ammo"], fields["stats"], fields["bonus"], fields["tail"])


def shots_per_command():
    return weapon()[4] & 0xF


def aim_point():
    """The enemy's target point: its place plus the bound point of the part a
    model instance aims at (part 1), moved by that part's own z translation;
    the arena's pose leaves the model unturned and unmoved."""
    part = gamedata.actor_model_desc()["parts"][1]
    x, y, z = gamedata.ARENA_ENEMY_POSITION
    bx, by, bz, _ = part["bound"]
    return [x + bx, y + by, z + bz + part.get("translation_z", 0)]


def isqrt(v):
    r = 0
    while (r + 1) * (r + 1) <= v:
        r += 1
    return r


def ratan2(dx, dy):
    """The geometry library's angle (sine side dx, cosine side dy). Only the
    arctangent table's ends are fixed (entry 0 is 0, entry 1024 is 512), so
    the arena puts the enemy where the quotient is one of them."""
    if dx == 0 and dy == 0:
        return 0
    x, y = abs(dx), abs(dy)
    q = x * 1024 // y if x < y else y * 1024 // x
    if q not in (0, 1024):
        raise SystemExit("the arena's target needs arctangent table entry %d, which only the engine knows" % q)
    table = 0 if q == 0 else 512
    a = table if x < y else 1024 - table
    if dy < 0:
        a = 2048 - a
    if dx < 0:
        a = -a
    return a


def target_view():
    """The one target the command menu lists: its distance and angle from the
    player at the origin."""
    tx, ty, tz = aim_point()
    return {"type": gamedata.ARENA_ENEMY_TYPE, "sub": 0, "distance": isqrt(tx * tx + tz * tz),
            "angle": ratan2(tx, tz), "aim_position": [tx, ty, tz]}


def facing(angle):
    """The facing that looks at the target: its angle plus half a turn, as the s16 facing word."""
    return attack_model.s16(angle + 2048)


def damage(core_flags):
    """The shot model's damage of one hit whose reaction and category the enemy's core flags hold."""
    attack, _, kind, _, turn = weapon()
    shooter = {"state": 0, "off": gamedata.ARENA_PLAYER_OFFENSE, "lvl": 1, "defense": gamedata.ARENA_ENEMY_DEFENSE,
               "power": attack, "turn": turn, "kind": kind, "cur_vn": 0, "max_vn": 0, "targets": 1,
               "ekind": 0, "base_action": 2}
    enemy = {"core": core_flags, "pairs": 0, "eflags": 0}
    return attack_model.damage(shooter, enemy, None)


# ---- the run ----------------------------------------------------------------------

def player(state):
    return state["battle_detail"]["player"]


def enemies(state):
    return state["battle_detail"]["enemies"]


def mode(state):
    return state["combat"]["mode"]


def gauges_on(state):
    return state["script_variables"][gamedata.ARENA_PROGRESS_VARIABLE] == 1


class Pad:
    """The buttons each advance holds: Cross for one frame whenever the gauge
    is full (the command menu), then once per shot while the menu is open, each
    press followed by a frame without it."""

    def __init__(self, shots):
        self.shots, self.presses, self.held = shots, 0, False
        self.won_stops, self.result_presses = 0, 0

    def __call__(self, state):
        if self.held:
            self.held = False
            return 0
        if state["scene"] == ARENA_CODE and mode(state) == VICTORY:
            # The result screens: the victory first waits untouched, then
            # each confirm moves them on.
            self.won_stops += 1
            if (self.won_stops > VICTORY_HOLD_FRAMES and self.won_stops % RESULT_PRESS_EVERY == 0
                    and self.result_presses < RESULT_PRESSES):
                self.result_presses += 1
                self.held = True
                return CROSS
            return 0
        ready = (state["scene"] == ARENA_CODE and state["flags"] & BATTLE_BIT and player(state) is not None
                 and gauges_on(state))
        if ready and mode(state) == RUNNING and player(state)["atb"] == FULL_GAUGE and not self.presses:
            self.presses = 1
        elif ready and mode(state) == COMMANDS and 1 <= self.presses <= self.shots:
            self.presses += 1
        else:
            if mode(state) != COMMANDS:
                self.presses = 0
            return 0
        self.held = True
        return CROSS


def block_rectangles():
    """The status block's rectangle in each draw buffer: (rows, columns) slices."""
    ox, oy = display_ref.CORNERS[gamedata.BATTLE_HUD_CORNER]
    x, y, w, h = BLOCK_AREA
    return [(slice(by + oy + y, by + oy + y + h), slice(bx + ox + x, bx + ox + x + w)) for bx, by in DRAW_OFFSETS]


def run(program, disc, work, name):
    """The state line at every stop, with whether its advance pressed Cross
    and, in the battle, the status block's rectangles in both draw buffers of
    the video-memory dump."""
    blanks = [2 * (k + 1) for k in range(STOP_FRAMES)]
    pad = Pad(shots_per_command())
    pressed = []
    dump = os.path.join(work, name + ".vram")

    def buttons(state):
        held = pad(state)
        if held:
            pressed.append(state["vblanks"])
        return held

    def read_block(state):
        if not state["flags"] & BATTLE_BIT:
            return None
        with open(dump, "rb") as fh:
            vram = np.frombuffer(fh.read(), dtype="<u2").reshape(512, 1024)
        return [vram[rect].tobytes() for rect in block_rectangles()]

    command = [program, "--headless", "--disc", disc, "--pad-at", "%d:0" % blanks[0], "--dump-vram", dump]
    stops = run_with_stops(command, headless_env(work, name), blanks, read_block, timeout=600, buttons=buttons)
    return [dict(state, pressed_after=state["vblanks"] in pressed, status_block=block)
            for state, block in stops]


# ---- the checks --------------------------------------------------------------------

def describe(state):
    return "vblank %d: scene %08x, flags %#x, combat %r" % (state["vblanks"], state["scene"], state["flags"],
                                                           state["combat"])


def first(states, test):
    return next((k for k, s in enumerate(states) if test(s)), None)


def every(states, holds, what):
    wrong = [s for s in states if not holds(s)]
    if not wrong:
        return []
    return ["%s: not so at %d stops, first at %s" % (what, len(wrong), describe(wrong[0]))]


def check_armoury(states):
    start = first(states, lambda s: s["scene"] == ARMOURY_CODE)
    if start is None:
        return ["the new game never reaches the armoury room (%08x)" % ARMOURY_CODE]
    room = states[start:]
    done = first(room, lambda s: s["script_variables"][gamedata.ARMOURY_PROGRESS_VARIABLE] == 1)
    if done is None:
        return ["the armoury's driver never gave the weapon; last stop %s" % describe(room[-1])]
    variables = room[done]["script_variables"]
    failures = []
    answers = (variables[gamedata.ARMOURY_REMOVE_VARIABLE], variables[gamedata.ARMOURY_GIVE_VARIABLE],
               variables[gamedata.ARMOURY_EQUIP_VARIABLE])
    if answers != (0, 0, 0):
        failures.append("the removal, the gift and the equipping answered %r, not (0, 0, 0)" % (answers,))
    # Until the battle, which writes the rounds fired back into the record.
    battle = first(room, lambda s: s["flags"] & BATTLE_BIT)
    want = resident.item_record(resident.TEST_WEAPON_ITEM, resident.ITEMS[resident.TEST_WEAPON_ITEM])
    for state in room[done:battle]:
        inventory = state["inventory"]
        record = bytes.fromhex(inventory["equipment_records"][:2 * RECORD_BYTES])
        if inventory["slots"][0] != gamedata.ARMOURY_REMOVED_CODE or inventory["weapon_slot"] != 0 or record != want:
            failures.append("after the gift the equipped first bag place holds %d (weapon slot %d) with record "
                            "%s, not %d with the weapon's base record %s, at %s" % (
                                inventory["slots"][0], inventory["weapon_slot"], record.hex(),
                                gamedata.ARMOURY_REMOVED_CODE, want.hex(), describe(state)))
            break
    return failures


def check_status_block(state, gauges, gauge_phase):
    """The status block in both draw buffers of the stop's dump against the
    reference drawing it over black video memory with the disc's HUD texture:
    the stop's energy and HP, and the gauge as it stood in one of the frames
    `gauges` (it moves every frame, and each buffer holds the frame it drew);
    the gauge in the colours `gauge_phase` gives. (Recorded again when the
    gauge started filling after a command: before, it held its value and both
    buffers showed the stop's.)"""
    p = player(state)
    failures = []
    for (bx, by), rect, got in zip(DRAW_OFFSETS, block_rectangles(), state["status_block"]):
        best = None
        for atb in gauges:
            table = display_ref.Table()
            display_ref.status_block(table, gamedata.BATTLE_HUD_CORNER, atb, p["vn_raw"] >> 16,
                                     p["vn_max_raw"] >> 16, state["combat"]["player_hp"],
                                     state["combat"]["player_max_hp"], FEATURE_MASK, state["game_frame"],
                                     gauge_phase=gauge_phase)
            want = display_ref.draw(display_ref.hud_vram(), table, offset=(bx, by))[rect]
            shown = np.frombuffer(got, dtype="<u2").reshape(want.shape)
            wrong = np.argwhere(shown != want)
            if best is None or len(wrong) < len(best[0]):
                best = (wrong, shown, want)
        wrong, shown, want = best
        if len(wrong):
            j, i = wrong[0]
            failures.append("the status block in the draw buffer at (%d, %d) differs from the reference in %d "
                            "pixels at %s, first at (%d, %d): %#06x, not %#06x" % (
                                bx, by, len(wrong), describe(state), rect[1].start + i, rect[0].start + j,
                                shown[j, i], want[j, i]))
    return failures


def check_hits(battle, target):
    """Each hit's HP loss against the shot model; returns (failures, index of
    the killing hit or None, the number of hits)."""
    failures, hits, killed = [], 0, None
    for k in range(1, len(battle)):
        before, after = enemies(battle[k - 1]), enemies(battle[k])
        if not before or not after or before[0]["hp"] == after[0]["hp"]:
            continue
        hits += 1
        core = after[0]["core_flags"]
        reaction = (core >> 15) & 7
        loss = before[0]["hp"] - after[0]["hp"]
        if reaction not in (2, 3):
            failures.append("hit %d at %s: reaction %d, but a target within the reach is hit normally or "
                            "critically" % (hits, describe(battle[k]), reaction))
        elif loss != damage(core):
            failures.append("hit %d at %s: the enemy lost %d HP, the shot model gives %d for reaction %d" % (
                hits, describe(battle[k]), loss, damage(core), reaction))
        shooter = next(a for a in battle[k]["actors"] if a["player"])
        if shooter["yaw"] != facing(target["angle"]):
            failures.append("hit %d at %s: the player faces %d, not the target's %d" % (
                hits, describe(battle[k]), shooter["yaw"], facing(target["angle"])))
        if after[0]["hp"] <= 0:
            killed = k
            break
    if killed is None:
        failures.append("the enemy never died: %d hits" % hits)
    elif hits > COMMANDS_TO_WIN * shots_per_command():
        failures.append("%d hits from %d queued shots" % (hits, COMMANDS_TO_WIN * shots_per_command()))
    return failures, killed, hits


def check_gauge(stops):
    """The gauge and the energy from the stop after a commit to the one where
    the next command menu opened, frame by frame against the gauge model: in
    each frame of mode 0 the gauge, capped at full first, gains the weapon's
    rate unless the scripts are frozen (the display then shows at most full);
    the energy regenerates only below its maximum; the full gauge's guard
    frames count down; the menu's opening frame runs no gauge."""
    failures = []
    for before, after in zip(stops, stops[1:]):
        if mode(before) != RUNNING:
            continue
        p, q = player(before), player(after)
        frozen = after["flags"] & SCRIPTS_FROZEN
        atb = p["atb"]
        step, divisor, energy, guard = p["vn_recovery_step"], p["vn_recovery_divisor"], p["vn_raw"], \
            p["vn_full_guard_frames"]
        if mode(after) == RUNNING and not frozen:
            atb = min((FULL_GAUGE if atb > FULL_GAUGE - 1 else atb) + GAUGE_GAIN, FULL_GAUGE)
        if not frozen:
            if energy < p["vn_max_raw"] and not p["state_flags"] & 0x2600:
                divisor = max(divisor - 3, 1)
                step = max(step - p["vn_max_raw"] // (divisor * 100), 6553)
                energy += step
                if energy >= p["vn_max_raw"]:
                    guard = 240
            if guard > 0:
                guard -= 1
                if energy < p["vn_max_raw"]:
                    guard = 0
        want = (atb, energy, step, divisor, guard, p["state_flags"] & 0x2000)
        got = (q["atb"], q["vn_raw"], q["vn_recovery_step"], q["vn_recovery_divisor"], q["vn_full_guard_frames"],
               q["state_flags"] & 0x2000)
        if got != want:
            failures.append("after the commit the gauge, energy, step, divisor, guard frames and stun are %r at %s, "
                            "the gauge model gives %r" % (got, describe(after), want))
            break
    if stops and player(stops[-2] if len(stops) > 1 else stops[-1])["atb"] != FULL_GAUGE:
        failures.append("the gauge was not full again when the second menu opened")
    return failures


def check_course(states):
    """The failures of one form's stops, or []."""
    failures = check_armoury(states)
    start = first(states, lambda s: s["scene"] == ARENA_CODE and s["flags"] & BATTLE_BIT and player(s) is not None)
    if start is None:
        return failures + ["the arena's battle never starts; last stop %s" % describe(states[-1])]
    battle = states[start:]
    entry = battle[0]
    if player(entry)["atb"] != FULL_GAUGE:
        failures.append("the battle starts with the gauge at %d, not full from the first strike"
                        % player(entry)["atb"])
    numbers = [(e["hp"], e["hp_limit"], e["defense"]) for e in enemies(entry)]
    want = [(gamedata.ARENA_ENEMY_HP, gamedata.ARENA_ENEMY_HP, gamedata.ARENA_ENEMY_DEFENSE)]
    if numbers != want or entry["combat"]["live_enemies"] != 1:
        failures.append("the battle starts with enemies (HP, cap, defence) %r and %d live, not %r and 1" % (
            numbers, entry["combat"]["live_enemies"], want))
    target = target_view()
    commands = []  # (the stop the menu opened at, the stop it closed at)
    at = 0
    while len(commands) < COMMANDS_TO_WIN:
        menu = first(battle[at:], lambda s: mode(s) == COMMANDS)
        if menu is None:
            return failures + ["command menu %d never opens; last stop %s" % (len(commands) + 1,
                                                                             describe(battle[-1]))]
        menu += at
        if not battle[menu - 1]["pressed_after"]:
            failures.append("the command menu opened without the command button at %s" % describe(battle[menu]))
        commit = first(battle[menu:], lambda s: mode(s) != COMMANDS)
        if commit is None:
            return failures + ["the command menu never closes; last stop %s" % describe(battle[-1])]
        commit += menu
        failures += every(battle[menu:commit], lambda s: s["control"]["targets"] == [target],
                          "in the command menu the one target is %r" % target)
        queued = battle[commit]["control"]["queue_count"]
        if mode(battle[commit]) != RUNNING or queued != shots_per_command() or player(battle[commit])["atb"]:
            failures.append("the commit at %s left %d shots queued and the gauge at %d, not mode 0, %d shots and "
                            "an empty gauge" % (describe(battle[commit]), queued, player(battle[commit])["atb"],
                                                shots_per_command()))
        commands.append((menu, commit))
        at = commit
    (_, commit1), (menu2, _) = commands
    # The enemy lives through the first-strike command; the gauge fills again
    # to full and the second menu opens.
    if not enemies(battle[menu2]) or enemies(battle[menu2])[0]["hp"] <= 0:
        failures.append("the enemy did not live through the first command: %s" % describe(battle[menu2]))
    failures += check_gauge(battle[commit1:menu2 + 1])
    fight = battle[commit1:]
    hit_failures, killed, hits = check_hits(fight, target)
    failures += hit_failures
    # The block just before the first hit: the energy and HP have held their
    # values since the commit, the gauge fills; the command menu put the
    # gauge's colours back to normal (recorded again: before, the gauge kept
    # its last flash's colours).
    first_hit = first(fight[1:], lambda s: enemies(s) and enemies(s)[0]["hp"] != gamedata.ARENA_ENEMY_HP)
    if first_hit is not None:
        stops = fight[max(first_hit - 2, 0):first_hit + 1]
        failures += check_status_block(fight[first_hit], [player(s)["atb"] for s in stops], 0)
    if killed is None:
        return failures
    victory = first(fight[killed:], lambda s: mode(s) == VICTORY)
    if victory is None:
        return failures + ["the victory never starts after the death; last stop %s" % describe(fight[-1])]
    dying = fight[killed:killed + victory]
    failures += every(dying, lambda s: s["combat"]["live_enemies"] == 0 and mode(s) == RUNNING,
                      "from the killing hit to the victory no enemy lives and the mode stays 0")
    won = fight[killed + victory:]
    failures += every(won[:1], lambda s: enemies(s) == [] and player(s)["action_mode"] == 20,
                      "when the victory starts the enemy has lost its core and the player poses (action 20)")
    # Every shot hit, and no shot is fired at a dead target.
    rounds = resident.ITEMS[resident.TEST_WEAPON_ITEM]["ammo"] - hits
    if player(won[0])["ammo"] != rounds:
        failures.append("the weapon holds %d rounds after %d hits, not %d" % (player(won[0])["ammo"], hits, rounds))
    rewards = won[0]["battle_rewards"]
    want = (True, gamedata.ARENA_ENEMY_EXP, gamedata.ARENA_ENEMY_BONUS,
            {"id": gamedata.ARENA_ENEMY_REWARD_ITEM, "extra": -1})
    got = (rewards["result_phase"], rewards["exp"], rewards["vn_bonus"], rewards["rolled"][0])
    if got != want:
        failures.append("the victory's rewards (result phase, exp, bonus, first rolled item) are %r, not %r" % (
            got, want))
    # Untouched, the victory waits for the result screen in mode 2 with the
    # battle bit set.
    if len(won) < VICTORY_HOLD_FRAMES:
        failures.append("only %d stops after the victory started, fewer than %d" % (len(won), VICTORY_HOLD_FRAMES))
    held = won[:VICTORY_HOLD_FRAMES]
    failures += every(held, lambda s: mode(s) == VICTORY and s["flags"] & BATTLE_BIT and s["scene"] == ARENA_CODE,
                      "the victory waits in mode 2 with the battle bit set for the result screen")
    # The driver's script runs before the battle's update in a frame: it reads
    # the victory's mode from the next frame on, and waits on.
    failures += every(held[1:], lambda s: s["script_variables"][gamedata.ARENA_MODE_VARIABLE] == VICTORY
                      and gauges_on(s), "the arena's driver reads mode 2 and waits")
    # The confirms end the battle with code 9, which the driver reads, and
    # the record holds the new EXP total.
    ended = first(won, lambda s: mode(s) == gamedata.ARENA_VICTORY_END
                  or s["script_variables"][gamedata.ARENA_MODE_VARIABLE] == gamedata.ARENA_VICTORY_END)
    if ended is None:
        return failures + ["the result screens' confirms never end the battle with code %d; last stop %s" % (
            gamedata.ARENA_VICTORY_END, describe(won[-1]))]
    before = won[0]["character"]["total_exp"]
    after = won[-1]["character"]["total_exp"]
    if after != before + gamedata.ARENA_ENEMY_EXP:
        failures.append("the total EXP is %d after the result screens, not %d + %d" % (
            after, before, gamedata.ARENA_ENEMY_EXP))
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    failures = course_on_every_form(program, "battle", work, run, check_course)
    if failures:
        raise SystemExit("\n".join(failures))
    print("the arena's battle was fought to the victory and ended through the result screens, on every form")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
