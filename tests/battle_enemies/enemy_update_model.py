#!/usr/bin/env python3
"""An independent model of one enemy's per-frame battle update.

Reads one line per event from standard input and writes one line per frame:

  core <kind> <flags> <atb> <step> <core_flags> <hp> <prev> <cap> <poison_damage>
       <defense> <persist> <death_frame> <motion_phase> <motion_frames>
       <resume_phase> <saved_mode> <saved_interp> <saved_frame> <record_state>
       <has_record> <counted> <live> <target_x> <target_y> <facing> <fade_level>
       <power> <rank>
      a new enemy (no output)
  frame <frozen> <transforming> <acting> <hit> <stop> <stun> <poison> <slow>
        <instant_kill> <set_hp> <hp> <mode> <interp_toggle> <anim_frame>
        <anim_ended> <fade_done> <motion>
      one frame (-1: no such event); answers

  <atb> <core_flags> <hp> <prev> <panel value x y timer style> <flags>
  <facing> <model_flags> <motion_frames> <resume_phase> <death_phase>
  <fade_step> <live> <mode> <record_state> <fade_level>

or "gone <live>" once the enemy's core is freed.

The player's shot is a one-shot weapon of kind 0 with power `power` (offense
0); during the transformation the damage is the transformation's rule for a
player of level `rank` and one target. Player and enemy stand at the same
point, so the flinch is chosen by the enemy's own facing.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "battle"))
from console_ints import s16, s32, tdiv  # noqa: E402

FULL = 9000
LAST_FRAME = 20  # every action's last frame
BASE_ACTION = 2

# Actor flags.
DEAD = 0x10
HALTED = 0x100
INTERP = 0x200
DONE = 0x400
ACTING = 0x1000
# Model fade flags.
FADE_BACK = 0x2
FADE_FLAT = 0x4
END_HIGHLIGHT = 0x20


class Enemy:
    def __init__(self, f):
        (self.kind, self.flags, self.atb, self.step, self.cf, self.hp, self.prev, self.cap,
         self.poison_damage, self.defense, self.persist, self.death_frame, self.motion_phase,
         self.motion_frames, self.resume, self.saved_mode, self.saved_interp, self.saved_frame,
         self.record, self.has_record, self.counted, self.live, self.tx, self.ty, self.facing,
         self.fade_level, self.power, self.rank) = f
        self.saved_prev = 0
        self.gone = False
        self.mode = BASE_ACTION if self.counted else 0
        self.model_flags = 0
        self.panel = [0, 0, 0, 0, 0]  # value x y timer style
        self.death_phase = 0
        self.fade_step = 0
        self.anim = 0
        self.anim_prev = 0

    # ---- core flag fields ----
    def stop(self):
        return (self.cf >> 1) & 7

    def stun(self):
        return (self.cf >> 11) & 3

    def hit_state(self):
        return (self.cf >> 13) & 3

    def set_field(self, shift, width, value):
        mask = ((1 << width) - 1) << shift
        self.cf = (self.cf & ~mask & 0xFFFFFFFF) | ((value << shift) & mask)

    def start_action(self, action):
        self.mode = action
        self.anim = 0
        self.anim_prev = 0
        self.flags &= ~INTERP

    # ---- step 2 ----
    def release(self):
        self.flags &= ~ACTING
        if self.has_record:
            self.record = 4
        self.set_field(24, 6, 0)

    def holds(self):
        if self.stop():
            self.set_field(1, 3, self.stop() - 1)
            if not self.stop() and not self.stun():
                self.release()
        if self.stun():
            self.set_field(11, 2, self.stun() - 1)
            if not self.stop() and not self.stun():
                self.release()

    def gauge(self):
        if self.atb < FULL:
            step = self.step
            if self.cf & 1:
                step = step - (step * 2) // 5
            self.atb += step
        if self.atb >= FULL:
            self.atb = 0 if self.flags & ACTING else FULL

    def poison(self):
        if not self.cf & 0x10:
            return
        ticks = (self.cf >> 5) & 31
        if ticks > 29:
            self.set_field(5, 5, 0)
            self.hp = s32(self.hp - self.poison_damage)
        else:
            self.set_field(5, 5, ticks + 1)

    # ---- hit bookkeeping ----
    def highlighted_self(self, alive_needed):
        # A lone enemy: a part has no body to light, a group member is its
        # own group, anyone else lights itself (while alive when asked).
        if self.kind == 1:
            return False
        if self.kind == 4:
            return True
        return self.hp > 0 or not alive_needed

    def bookkeeping(self, transforming):
        state = self.hit_state()
        if state == 1:
            if self.kind != 0 and self.hp > 0:
                self.fade_level = 255
        elif state == 2 and self.kind != 0:
            self.fade_level = (self.fade_level - 8) & 0xFF
            if self.fade_level > 128:
                return
            if self.highlighted_self(True):
                self.model_flags |= END_HIGHLIGHT
            self.set_field(13, 2, 0)

    # ---- the shot's damage ----
    def damage(self, transforming):
        if transforming:
            # No least damage, but a blow never heals.
            return max(int((self.rank * 6 - 150) * 1.0 / 7) - self.defense, 0)
        reaction = (self.cf >> 15) & 7
        category = (self.cf >> 18) & 3
        least = 2 if reaction == 3 else 1
        d = self.power - self.defense
        if d <= 0:
            return least
        if reaction == 1:
            d = d * 3 // 10
        elif reaction == 3:
            d = d * 3 // 2
        elif reaction == 4:
            d = d // 10
        if category in (2, 3):
            return 1 if reaction in (1, 4) and d == 0 else d
        if self.cf & 0x400:
            return d
        return least if d == 0 else d

    def flinch(self, transforming):
        if self.kind != 0 or self.stop():
            return
        if self.resume == 1:
            self.saved_mode = self.mode
            self.saved_interp = 1 if self.flags & INTERP else 0
            self.saved_frame = self.anim
            self.saved_prev = self.anim_prev
            self.resume = 2
        seen = (self.facing + 2048) % 4096
        self.start_action(1 if 1025 <= seen <= 3071 else 0)
        self.flags |= ACTING

    def hit(self, transforming):
        state = self.hit_state()
        if state == 0:
            return
        self.bookkeeping(transforming)
        if state == 1:
            self.hp = s32(self.hp - self.damage(transforming))
            if not transforming:
                self.flinch(transforming)
            self.set_field(13, 2, 2)
        elif state == 2 and self.kind == 0:
            if self.stop():
                self.set_field(13, 2, 0)
            elif (self.anim_prev >> 16) == LAST_FRAME:
                if self.resume == 2 and not self.stun():
                    self.resume = 1
                    self.start_action(self.saved_mode)
                    if self.saved_interp:
                        self.flags |= INTERP
                    self.anim = self.saved_frame
                    self.anim_prev = self.saved_prev
                else:
                    self.start_action(BASE_ACTION)
                self.set_field(13, 2, 0)
                if not transforming and not self.stun():
                    self.flags &= ~ACTING
            elif self.motion_phase >= 2 and self.motion_frames > 0:
                self.motion_frames -= 1
        elif state == 2:
            if self.stop():
                self.set_field(13, 2, 0)
                if self.hp > 0 and self.highlighted_self(False):
                    self.model_flags |= END_HIGHLIGHT

    # ---- step 5 ----
    def number(self):
        if self.cf & 0x400:
            self.hp = -1
        if self.hp != self.prev:
            d = self.prev - self.hp
            reaction = (self.cf >> 15) & 7
            self.panel = [min(abs(d), 32767), self.tx & 0xFFFF, (self.ty - 20) & 0xFFFF, 30,
                          1 if d < 0 else (2 if reaction == 3 else 0)]
        if self.panel[3]:
            self.panel[3] -= 1

    # ---- step 6 ----
    def step_death(self):
        if self.death_phase in (0, 1):
            if self.death_phase == 0:
                self.death_phase = 1
                if self.counted:
                    self.counted = 0
                    self.live = max(0, self.live - 1)
            if not self.persist:
                self.death_phase = 3
            elif s16(self.anim >> 16) >= self.death_frame or self.mode != 0 or self.kind > 1:
                self.flags |= HALTED | ACTING
                self.death_phase = 2
                self.fade_step = 0
        elif self.death_phase == 2:
            if self.fade_step == 8:
                self.model_flags |= FADE_BACK
                self.fade_step = 0
                self.death_phase = 3
            else:
                self.fade_step += 1
        elif self.death_phase == 3:
            if self.persist and self.model_flags & (FADE_BACK | FADE_FLAT):
                return
            self.flags |= DONE | DEAD
            self.gone = True

    def death(self):
        hit = self.hit_state()
        if self.kind == 1:
            # A part alone: nothing else lives, so it goes at once either way.
            self.flags |= DEAD
            self.gone = True
            return
        if self.kind == 4 and hit:
            return
        self.step_death()

    def frame(self, ev):
        (frozen, transforming, acting, hit, stop, stun, poison, slow, ikill, set_hp, hp, mode,
         interp, anim_frame, anim_ended, fade_done, motion) = ev
        # What the scripts, the shot and the renderer did since the last frame.
        if acting == 1:
            self.flags |= ACTING
        elif acting == 0:
            self.flags &= ~ACTING
        if hit >= 0:
            self.set_field(13, 7, 1 | (hit & 7) << 2 | (hit >> 3 & 3) << 5)
        if stop >= 0:
            self.set_field(1, 3, stop)
        if stun >= 0:
            self.set_field(11, 2, stun)
        if poison >= 0:
            self.set_field(4, 1, poison)
        if slow >= 0:
            self.set_field(0, 1, slow)
        if ikill:
            self.cf |= 0x400
        if set_hp:
            self.hp = hp
        if mode >= 0:
            self.start_action(mode)
        if interp:
            self.flags ^= INTERP
        self.anim = anim_frame << 16
        self.anim_prev = (LAST_FRAME << 16) if anim_ended else ((anim_frame - 1) << 16)
        if fade_done:
            self.model_flags &= ~(FADE_BACK | FADE_FLAT)
        if motion >= 0:
            self.motion_phase = motion >> 4
            self.motion_frames = motion & 15

        # 1.
        if self.hp > self.cap:
            self.hp = self.cap
        # 2.
        if not frozen:
            if self.atb == 0:
                self.holds()
            self.gauge()
            self.poison()
        # 3.
        self.hit(transforming)
        # 4.
        if self.stop() and self.hp > 0 and not frozen:
            self.facing = (self.facing + 128) % 4096
        # 5.
        self.number()
        # 6.
        if self.hp <= 0 and not frozen:
            self.death()
        # 7.
        self.prev = self.hp

    def line(self):
        if self.gone:
            return "gone %d" % self.live
        return " ".join(str(v) for v in [
            self.atb, self.cf, self.hp, self.prev, *self.panel, self.flags, self.facing,
            self.model_flags, self.motion_frames, self.resume, self.death_phase, self.fade_step,
            self.live, self.mode, self.record, self.fade_level])


def main():
    enemy = None
    out = []
    for raw in sys.stdin:
        words = raw.split()
        if not words:
            continue
        values = [int(w) for w in words[1:]]
        if words[0] == "core":
            enemy = Enemy(values)
        elif words[0] == "frame":
            if not enemy.gone:
                enemy.frame(values)
            out.append(enemy.line())
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
