"""A course of menu presses for the disc runs that steer the menus through
the harness's pad seam, one step at a time."""


class StepCourse:
    """Steps (name, ready(state), buttons(state), needed()), each pressed once
    ready; a step whose needed() is false is passed over; between two presses
    the pad is released. `log` lists (vertical blank, step name) of the
    presses; `notes` is for what a run wants to remember."""

    def __init__(self):
        self.steps, self.held, self.log, self.notes = [], False, [], {}

    def step(self, name, ready, buttons, needed=lambda: True):
        self.steps.append((name, ready, buttons, needed))

    def press(self, state):
        """The buttons for the control point with `state`."""
        if self.held:
            self.held = False
            return 0
        while self.steps and not self.steps[0][3]():
            self.steps.pop(0)
        if not self.steps:
            return 0
        name, ready, buttons, _ = self.steps[0]
        if not ready(state):
            return 0
        self.steps.pop(0)
        pressed = buttons(state)
        self.log.append((state["vblanks"], name))
        self.held = pressed != 0
        return pressed


def selection(state):
    """The menu's selection in a state line, or None outside the menus."""
    menu = state.get("menu")
    return None if menu is None else menu["selection"]
