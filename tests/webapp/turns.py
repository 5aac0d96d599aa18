"""Turn-taking between pages that run at the same time in different programs, for benchmarks that
compare programs block by block: only the page whose turn it is works, the others wait in a request
that this module holds open. Every page sees the same machine at nearly the same moment, so a slow
spell of the machine (other work, frequency changes) falls on all of them alike.

The driver names the pages as they arrive: `expect` names the next page that asks for a turn
without a name of its own; once every page has arrived, `start` opens the first turn. Turns go
round the parties in order, and each round of turns starts one place further along, so that every
party follows every other in turn. A party that `leaves` is taken out of the order.
"""

import threading
import time

# How long one request waits for its turn before it is answered "wait" (the page asks again), so a
# request never outlives a connection's patience.
WAIT_SECONDS = 20


class Turns:
    def __init__(self):
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.reset()

    def reset(self):
        with self.lock:
            self.expect = None
            self.arrived = []
            self.order = []
            self.index = 0
            self.started = False
            self.turns_given = 0
            self.changed.notify_all()

    def snapshot(self):
        with self.lock:
            return {"expect": self.expect, "arrived": list(self.arrived), "started": self.started,
                    "order": list(self.order), "turns_given": self.turns_given}

    @staticmethod
    def check(settings):
        """Raises ValueError for settings control() does not take: {"reset": true}, {"expect": NAME},
        {"start": true}, or several of them (applied in that order)."""
        if not isinstance(settings, dict) or set(settings) - {"reset", "expect", "start"}:
            raise ValueError("turns takes an object with reset, expect or start")
        expect = settings.get("expect")
        if expect is not None and not (isinstance(expect, str) and expect.isprintable() and 0 < len(expect) <= 64):
            raise ValueError("turns.expect must be a short name")
        for flag in ("reset", "start"):
            if not isinstance(settings.get(flag, False), bool):
                raise ValueError(f"turns.{flag} must be true or false")

    def control(self, settings):
        self.check(settings)
        if settings.get("reset"):
            self.reset()
        with self.lock:
            expect = settings.get("expect")
            if expect is not None and expect in self.arrived:
                raise ValueError(f"turns: {expect} has arrived already")
            if settings.get("start") and not self.arrived:
                raise ValueError("turns: nobody has arrived")
            if expect is not None:
                self.expect = expect
            if settings.get("start"):
                self.order = list(self.arrived)
                self.index = 0
                self.started = True
            self.changed.notify_all()

    def _pass_on(self):
        """Called with the lock held, by the party whose turn it is."""
        self.index += 1
        if self.index >= len(self.order):
            # A new round of turns, one place further along.
            self.order = self.order[1:] + self.order[:1]
            self.index = 0

    def _remove(self, party):
        """Called with the lock held: takes a party out of the order, the turn staying where it is
        (with the party after it when it was the leaving party's)."""
        at = self.order.index(party)
        del self.order[at]
        if at < self.index:
            self.index -= 1
        if self.index >= len(self.order):
            self.index = 0

    def take(self, request):
        """request: {"party": NAME or null, "done": bool, "leave": bool}. Returns the answer:
        {"party": NAME, "turn": true} when it is NAME's turn, {"party": NAME, "turn": false} when the
        wait ran out (ask again), {"party": NAME, "left": true} after leaving; None for a request that
        makes no sense (unknown party, no page expected)."""
        if not isinstance(request, dict):
            return None
        party = request.get("party")
        with self.lock:
            if party is None:
                if self.expect is None:
                    return None
                party = self.expect
                self.expect = None
                self.arrived.append(party)
                self.changed.notify_all()
            elif party not in self.arrived:
                return None
            mine = self.started and party in self.order and self.order[self.index] == party
            if request.get("leave"):
                if party in self.order:
                    self._remove(party)
                    self.changed.notify_all()
                return {"party": party, "left": True}
            if request.get("done") and mine:
                self._pass_on()
                self.changed.notify_all()
            deadline = time.monotonic() + WAIT_SECONDS
            while not (self.started and party in self.order and self.order[self.index] == party):
                left = deadline - time.monotonic()
                if left <= 0:
                    return {"party": party, "turn": False}
                self.changed.wait(left)
            self.turns_given += 1
            return {"party": party, "turn": True}
