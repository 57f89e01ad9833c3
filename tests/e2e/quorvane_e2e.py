#!/usr/bin/env python3
"""End-to-end tests of Quorvane: the real executable in its own Xvfb server,
driven with xdotool and watched through screenshots and its audio output.

    quorvane_e2e.py --game PATH --workdir BUILD_DIR --out OUT_DIR [--wm openbox] CASE

CASE is one of: menu, play, game_over, quit, sound, no_display, x_server_lost.
With --wm openbox a window manager runs on the X server, as on a desktop; the
game's window must then also have the keyboard focus without any click.
The game runs with BUILD_DIR as its working directory (it reads data/ from
there); the screenshots (PNG), the game's standard output and error, the X
server's log and the recorded audio go to OUT_DIR/CASE/.  Exit status 0 when
every check held.
"""

import contextlib
import os
import re
import signal
import sys
import time

from harness import (RATE, BYTES_PER_FRAME, SCREEN_H, SCREEN_W, SOURCE, Failure, Game, Keyboard,
                     Openbox, Screen, Xvfb, check, expect_runtime,
                     find_window, first_nonzero, first_sound, game_environment,
                     load_bmp, log, mismatches, mp3_duration, read_constants, rgb565,
                     input_focus, private_home, rms, run_case, case_arguments, fresh_folder, shows,
                     wait_until, window_geometry)

MAGENTA = (255, 0, 255)
TEXT = rgb565(55, 55, 255)          # the score's colour
LIVES_RED = rgb565(255, 16, 16)
STAR_GREYS = {rgb565(v, v, v) for v in (55, 150, 255)}
BLACK = (0, 0, 0)

# Where everything stands and how large it is, and the clock's rules, as the
# game keeps them.
LAYOUT = read_constants("layout.h", "world/shots.h", "screens/frame.cpp")
MENU_ITEM_X = LAYOUT["menu_item_x"]
MENU_ITEM_Y = LAYOUT["menu_item_y"]
MENU_NAMES = ("newgame", "hiscore", "exit")
MENU_SCORE_AT = (LAYOUT["menu_score_x"], LAYOUT["menu_score_y"])
PLAY_SCORE_AT = (LAYOUT["play_score_x"], LAYOUT["play_score_y"])
SHIP_START = (LAYOUT["ship_start_x"], LAYOUT["ship_start_y"])
SHIP_SIZE = (LAYOUT["ship_width"], LAYOUT["ship_height"])
SHIP_X_RANGE = (LAYOUT["ship_min_x"], LAYOUT["ship_max_x"])
SHOT_SIZE = (LAYOUT["shot_width"], LAYOUT["shot_height"])
SHOT_OFFSET = (LAYOUT["shot_offset_x"], LAYOUT["shot_offset_y"])
CONSOLE_AT = (LAYOUT["console_x"], LAYOUT["console_y"])
LEFT_PANEL_X = LAYOUT["left_panel_x"]
RIGHT_PANEL_X = LAYOUT["right_panel_x"]
# An enemy's image is its contact box.
ENEMY_SIZE = (LAYOUT["enemy_contact_width"], LAYOUT["enemy_contact_height"])
ENEMY_X_RANGE = (LAYOUT["enemy_min_x"], LAYOUT["enemy_max_x"])

LAYOUT_HEADER = os.path.join(SOURCE, "layout.h")


def read_lives_boxes(header=LAYOUT_HEADER):
    """The lives boxes from the game's own layout header, the one table the
    game draws them from: (y, height, ((x, width, shown_from), ...))."""
    with open(header, encoding="utf-8") as f:
        text = f.read()
    y = re.search(r"lives_box_y\s*=\s*(\d+)", text)
    h = re.search(r"lives_box_height\s*=\s*(\d+)", text)
    boxes = re.findall(r"\{\s*\.x\s*=\s*(\d+),\s*\.width\s*=\s*(\d+),\s*\.shown_from\s*=\s*(\d+)\s*\}",
                       text)
    if not (y and h and len(boxes) == 4):
        raise SystemExit(f"{header}: no lives box table found (lives_box_y, lives_box_height, four boxes)")
    return int(y.group(1)), int(h.group(1)), tuple(tuple(int(v) for v in b) for b in boxes)


LIVES_Y, LIVES_H, _LIVES_TABLE = read_lives_boxes()
LIVES_BOXES = tuple((x, w) for x, w, _ in _LIVES_TABLE)   # (x, width), left to right
# Which boxes show for 4, 3, 2, 1 and 0 lives.
LIVES_PATTERNS = {n: tuple(1 if n >= shown_from else 0 for _, _, shown_from in _LIVES_TABLE)
                  for n in range(5)}

# The high-score screen's colours.
TABLE_TITLE_COLOUR = rgb565(255, 196, 84)
TABLE_ROW_COLOURS = {rgb565(206, 218, 236), rgb565(255, 222, 110)}
TABLE_BAR = rgb565(22, 44, 92)

# Sound: a window is audible when its RMS (16-bit sample units, both channels)
# is above this floor, about -40 dBFS.  Silence and dither stay far below it.
RMS_FLOOR = 328
# Music heard this long after the window appeared waits for something else.
HEARD_WITHIN = 5.0


def at(point):
    """A point as the messages give it: "(x,y)"."""
    return f"({point[0]},{point[1]})"


class Assets:
    """The game's images, read from the build's data/ as the game reads them."""

    def __init__(self, workdir):
        data = os.path.join(workdir, "data")

        def plain(name):
            return load_bmp(os.path.join(data, name + ".bmp"))

        def keyed(name):
            return load_bmp(os.path.join(data, name + ".bmp"), MAGENTA)

        self.normal = [plain(n + "1") for n in MENU_NAMES]
        self.lit = [plain(n + "2") for n in MENU_NAMES]
        self.background = keyed("bg")
        self.left = plain("left")
        self.right = plain("right")
        self.console = keyed("konsol")
        self.ship = keyed("player")
        self.missile = keyed("missile")
        self.music = os.path.join(data, "tavik-shootemup.mp3")
        check((self.ship.w, self.ship.h) == SHIP_SIZE, f"player.bmp is {self.ship.w}x{self.ship.h}")
        check((self.missile.w, self.missile.h) == SHOT_SIZE,
              f"missile.bmp is {self.missile.w}x{self.missile.h}")


class Session(contextlib.ExitStack):
    """One X server, and the games started on it one after the other."""

    def __init__(self, args, name):
        super().__init__()
        self.args = args
        self.out = fresh_folder(os.path.join(args.out, name))
        # Where the games of this test keep their high-score table: one private
        # home for them all, never the real one.
        self.data_home = private_home()["XDG_DATA_HOME"]
        self.games = 0
        self.last = None

    def __enter__(self):
        super().__enter__()
        self.x = self.enter_context(Xvfb(os.path.join(self.out, "xvfb.log")))
        self.wm = None
        if getattr(self.args, "wm", None) == "openbox":
            self.wm = self.enter_context(Openbox(self.x.env(), os.path.join(self.out, "wm.log")))
        self.keys = Keyboard(self.x.env())
        self.screen = Screen(self.x.env(), self.out)
        return self

    def launch(self, display_env, workdir, env, window_timeout):
        """Starts a game on the display and waits for its window: (game,
        window).  Every key is let go first, so no key held for an earlier game
        carries over."""
        if self.games:
            self.keys.up_all(["Left", "Right", "Up", "Down", "space", "Escape"])
        self.games += 1
        game = Game(self.args.game, workdir, game_environment(display_env, **env), self.out,
                    f"game{self.games}")
        self.enter_context(game)
        window = find_window(display_env, "Quorvane", timeout=window_timeout)
        game.window_seen = time.monotonic()
        game.runtime = expect_runtime(game)
        return game, window

    def start_game(self, **env):
        game, window = self.launch(self.x.env(), self.args.workdir, env, 15)
        geometry = window_geometry(self.x.env(), window)
        # Under a window manager the classic runtime draws in a borderless
        # full-screen window of its own and leaves its named window to the
        # manager, wherever that puts it; the screenshots show what counts.
        if self.wm is None or game.runtime == "compat":
            check(geometry == (0, 0, SCREEN_W, SCREEN_H),
                  f"the game's window is at {geometry[:2]}, {geometry[2]}x{geometry[3]}")
        if self.wm is not None:
            # The keys below reach the window with the focus: it must be the
            # game's at once, without a click (none is ever sent).
            wait_until(lambda: input_focus(self.x.env()) == window, 10.0,
                       what="the game's window to have the keyboard focus")
        return game

    def grab(self, game=None):
        if game is not None:
            game.expect_running()
        self.last = self.screen.grab()
        return self.last

    def __exit__(self, kind, value, tb):
        # A failed check leaves the last screen it saw for people to look at.
        if kind is not None and self.last is not None:
            with contextlib.suppress(Exception):
                self.save(self.last, "failed_last_screen")
        return super().__exit__(kind, value, tb)

    def save(self, shot, name):
        path = self.screen.save(shot, name)
        log(f"screenshot {path}")


# --------------------------------------------------------------------------
# What the screen shows


def menu_selection(shot, assets):
    """The selected item's index when the three items show as a menu with one
    lit item and the others normal; otherwise None."""
    lit = []
    for i, y in enumerate(MENU_ITEM_Y):
        if shows(shot, assets.lit[i], MENU_ITEM_X, y):
            lit.append(i)
        elif not shows(shot, assets.normal[i], MENU_ITEM_X, y):
            return None
    return lit[0] if len(lit) == 1 else None


def describe_menu(shot, assets):
    parts = []
    for i, y in enumerate(MENU_ITEM_Y):
        lit_bad = len(mismatches(shot, assets.lit[i], MENU_ITEM_X, y))
        normal_bad = len(mismatches(shot, assets.normal[i], MENU_ITEM_X, y))
        parts.append(f"{MENU_NAMES[i]}: {lit_bad} pixels off the lit image, "
                     f"{normal_bad} off the normal one")
    return "; ".join(parts)


def wait_selection(session, game, assets, index, timeout=10.0, what=None):
    last = {}

    def selected():
        shot = session.grab(game)
        last["shot"] = shot
        return shot if menu_selection(shot, assets) == index else None

    try:
        return wait_until(selected, timeout, interval=0.01,
                          what=what or f"the menu with {MENU_NAMES[index]} lit")
    except Failure as failure:
        if "shot" in last:
            session.save(last["shot"], f"failed_menu_{MENU_NAMES[index]}")
            raise Failure(f"{failure} ({describe_menu(last['shot'], assets)})") from None
        raise


def text_pixels(shot, x0, y0, x1, y1, where=None):
    """Pixels of the score's colour inside a box."""
    found = []
    for y in range(y0, y1):
        for x in range(x0, x1):
            if shot.at(x, y) == TEXT and (where is None or where(x, y)):
                found.append((x, y))
    return found


def menu_score_pixels(shot, assets):
    """The score text seen through the menu background's transparent part."""
    bg = assets.background
    x, y = MENU_SCORE_AT
    return text_pixels(shot, x - 20, y - 12, x + 120, y + 40,
                       where=lambda px, py: not bg.opaque(px, py))


def bbox(pixels):
    xs = [p[0] for p in pixels]
    ys = [p[1] for p in pixels]
    return min(xs), min(ys), max(xs), max(ys)


def find_missiles(shot, image, x, y_lo, y_hi):
    """Rows y in [y_lo, y_hi] where the missile image shows whole at column x."""
    opaque = image.opaque_pixels()
    check(opaque, "missile.bmp is wholly transparent")
    fx, fy, fc = opaque[0]
    found = []
    for y in range(max(0, y_lo), min(shot.h - image.h, y_hi) + 1):
        if shot.at(x + fx, y + fy) != fc:
            continue
        if all(shot.at(x + px, y + py) == c for px, py, c in opaque):
            found.append(y)
    return found


def ship_match(shot, ship_pixels, x, y):
    good = sum(1 for px, py, c in ship_pixels if shot.at(x + px, y + py) == c)
    return good / len(ship_pixels)


def locate_ship(shot, assets, y, x_lo=SHIP_X_RANGE[0], x_hi=SHIP_X_RANGE[1], need=0.9):
    """The ship's x on row y (best match of at least `need` of its pixels), or None."""
    ship_pixels = assets.ship_pixels
    # A cheap first pass on a sample of the ship's pixels, then the full count.
    sample = ship_pixels[::max(1, len(ship_pixels) // 60)]
    best, best_x = 0.0, None
    for x in range(x_lo, x_hi + 1):
        if ship_match(shot, sample, x, y) < need - 0.15:
            continue
        score = ship_match(shot, ship_pixels, x, y)
        if score > best:
            best, best_x = score, x
    return best_x if best >= need else None


def panel_offsets(shot, panel, x, columns):
    """Every scroll offset n (0 <= n < panel height) for which the panel drawn at
    column x, n rows down and wrapped, matches the screen in the given columns."""
    c0, c1 = columns
    h = panel.h
    rows = {}
    for py in range(h):
        rows.setdefault(panel.row(py, c0, c1), []).append(py)
    screen_rows = [shot.row(y, x + c0, x + c1) for y in range(shot.h)]
    found = []
    for first in rows.get(screen_rows[0], []):
        n = (h - first) % h
        ok = True
        for y in range(shot.h):
            py = h - n + y if y < n else y - n
            if py >= h:
                continue          # below a short panel: stars on black
            if screen_rows[y] != panel.row(py, c0, c1):
                ok = False
                break
        if ok:
            found.append(n)
    return sorted(found)


def scroll_offset(shot, assets):
    """The panels' shared scroll offset, checked on both panels: None when
    either panel is not where it belongs."""
    left_cols = (0, min(assets.left.w, SHIP_X_RANGE[0]))
    # Enemies may overlap the right panel's first columns (to enemy_max_x and their width).
    first_clear = ENEMY_X_RANGE[1] + ENEMY_SIZE[0] - RIGHT_PANEL_X
    right_cols = (first_clear, min(assets.right.w, SCREEN_W - RIGHT_PANEL_X))
    check(right_cols[1] > right_cols[0], "right.bmp is too narrow to be seen past the enemies")
    left = panel_offsets(shot, assets.left, LEFT_PANEL_X, left_cols)
    if not left:
        return None
    check(len(left) < assets.left.h // 2,
          "left.bmp repeats itself down its height: its scrolling cannot be seen")
    right = set(panel_offsets(shot, assets.right, RIGHT_PANEL_X, right_cols))
    # Both panels use one offset; the right one wraps at its own height.
    both = [n for n in left if n % assets.right.h in right]
    return both[0] if len(both) == 1 else None


def lives_pattern(shot):
    """For each lives box, 1 when its whole box is filled with the lives red."""
    pattern = []
    for x, w in LIVES_BOXES:
        full = all(shot.at(px, py) == LIVES_RED
                   for py in range(LIVES_Y, LIVES_Y + LIVES_H) for px in range(x, x + w))
        pattern.append(1 if full else 0)
    return tuple(pattern)


def in_lives_box(x, y):
    return LIVES_Y <= y < LIVES_Y + LIVES_H and any(bx <= x < bx + w for bx, w in LIVES_BOXES)


def stray_lives_red(shot, assets):
    """Lives-red pixels around the boxes that the boxes (or the console image
    itself) do not account for."""
    console = assets.console
    cx, cy = CONSOLE_AT
    stray = set()
    for y in range(LIVES_Y - 6, LIVES_Y + LIVES_H + 6):
        for x in range(LIVES_BOXES[0][0] - 8, LIVES_BOXES[-1][0] + LIVES_BOXES[-1][1] + 8):
            if in_lives_box(x, y) or shot.at(x, y) != LIVES_RED:
                continue
            ix, iy = x - cx, y - cy
            if (0 <= ix < console.w and 0 <= iy < console.h and console.opaque(ix, iy)
                    and console.at(ix, iy) == LIVES_RED):
                continue
            stray.add((x, y))
    return stray


# --------------------------------------------------------------------------
# Cases


def start_at_menu(session, assets, **env):
    game = session.start_game(**env)
    shot = wait_selection(session, game, assets, 0, timeout=15,
                          what="the menu, new game lit, after start-up")
    return game, shot


def case_menu(args, assets):
    with Session(args, "menu") as s:
        game, shot = start_at_menu(s, assets)
        s.save(shot, "menu_start")

        # The background is drawn over the stars and the score; the items over it.
        item_rects = [(MENU_ITEM_X, y, assets.normal[i].w, assets.normal[i].h)
                      for i, y in enumerate(MENU_ITEM_Y)]

        def under_item(x, y):
            return any(rx <= x < rx + rw and ry <= y < ry + rh for rx, ry, rw, rh in item_rects)

        bad = mismatches(shot, assets.background, 0, 0, skip=under_item)
        check(not bad, f"{len(bad)} pixels of bg.bmp are not shown, e.g. {bad[:5]}")

        # The start-up score "0", seen where the background lets it through.
        zero = menu_score_pixels(shot, assets)
        check(zero, f"no score text at {at(MENU_SCORE_AT)} on the first menu")
        x0, y0, x1, y1 = bbox(zero)
        check(x0 >= MENU_SCORE_AT[0] and y0 >= MENU_SCORE_AT[1] and x1 < MENU_SCORE_AT[0] + 20
              and y1 < MENU_SCORE_AT[1] + 24,
              f"the score text spans ({x0},{y0})-({x1},{y1}), not a small '0' at {at(MENU_SCORE_AT)}")

        # Stars: only black, the three star greys and the score show through the
        # background, and the stars move.
        def see_through(x, y):
            return not assets.background.opaque(x, y) and not under_item(x, y)

        see = [(x, y) for y in range(SCREEN_H) for x in range(SCREEN_W) if see_through(x, y)]
        check(len(see) > 500, "bg.bmp lets almost nothing through")

        def behind_menu(frame):
            odd = [(x, y, frame.at(x, y)) for x, y in see
                   if frame.at(x, y) not in STAR_GREYS and frame.at(x, y) not in (BLACK, TEXT)]
            check(not odd, f"{len(odd)} pixels behind the menu are neither black, a star nor "
                           f"the score, e.g. {odd[:5]}")
            return {(x, y) for x, y in see if frame.at(x, y) in STAR_GREYS}

        seen = []

        def stars_moved():
            frame = s.grab(game)
            stars = behind_menu(frame)
            if stars and seen and stars != seen[-1][1]:
                return frame
            if stars:
                seen.append((frame, stars))
            return None

        later = wait_until(stars_moved, 10.0, interval=0.0, what="stars moving behind the menu")
        s.save(later, "menu_stars")
        log(f"{len(seen[-1][1])} star pixels behind the menu, then {len(behind_menu(later))}")

        # Down, Down, Up, and the ends of the list.
        s.keys.tap("Down")
        wait_selection(s, game, assets, 1)
        s.keys.tap("Down")
        s.save(wait_selection(s, game, assets, 2), "menu_exit_lit")
        s.keys.tap("Up")
        s.save(wait_selection(s, game, assets, 1), "menu_hiscore_lit")
        s.keys.tap("Down")
        wait_selection(s, game, assets, 2)
        s.keys.tap("Down")            # stays on exit ...
        s.keys.tap("Up")              # ... so one Up lights high score
        wait_selection(s, game, assets, 1, what="high score lit after Down at the bottom, Up")
        s.keys.tap("Up")
        wait_selection(s, game, assets, 0)
        s.keys.tap("Up")              # stays on new game ...
        s.keys.tap("Down")            # ... so one Down lights high score
        wait_selection(s, game, assets, 1, what="high score lit after Up at the top, Down")

        # Space on high score opens the table; Space again brings the menu back
        # with high score still lit, and the next Down moves the light on.
        s.keys.tap("space")
        s.save(wait_until(lambda: showing_table(s.grab(game)), 10.0, what="the high-score table"),
               "menu_high_scores")
        s.keys.tap("space")
        wait_selection(s, game, assets, 1, what="high score lit again after Space on the table")
        s.keys.tap("Down")
        wait_selection(s, game, assets, 2, what="exit lit after the table, Down")

        # Key repeat: Up held (never released) walks from exit to new game.
        s.keys.down("Up")
        wait_selection(s, game, assets, 0, what="Up held down to repeat up to new game")
        s.keys.up("Up")
        game.expect_running()
        log("menu: items, light, ends of the list, repeat, high score: as expected")


# Every frame waits frame_wait_ms, and the panels scroll one row per tick, at
# most one tick a frame: once they have scrolled this many rows, more than
# fire_interval_ms have passed on the game's clock, and the fire rule must take
# the next Space.
FIRE_GAP_TICKS = LAYOUT["fire_interval_ms"] // LAYOUT["frame_wait_ms"] + 2


def wait_ticks(s, game, assets, since, ticks, what):
    """Waits until the panels have scrolled `ticks` rows on from offset
    `since`, counting across their wrap (frames are grabbed far more often
    than the panels' height in ticks)."""
    h = assets.left.h
    seen = {"at": since, "moved": 0}

    def far_enough():
        n = scroll_offset(s.grab(game), assets)
        if n is not None:
            seen["moved"] += (n - seen["at"]) % h
            seen["at"] = n
        return seen["moved"] >= ticks

    wait_until(far_enough, 15.0, interval=0.0, what=what)


def start_play(session, assets):
    """Starts a game from the menu: (game, last menu screen, first play screen)."""
    game, menu_shot = start_at_menu(session, assets)
    session.keys.tap("space")
    started = time.monotonic()

    def ship_home():
        shot = session.grab(game)
        return shot if shows(shot, assets.ship, *SHIP_START) and menu_selection(shot, assets) is None \
            else None

    shot = wait_until(ship_home, 10.0, interval=0.01, what=f"the ship at {at(SHIP_START)} after Space")
    log(f"play screen after {time.monotonic() - started:.2f} s")
    return game, menu_shot, shot


def play_burst(s, game, first):
    """Several frames in quick succession: what a falling enemy hides in one it
    shows in another."""
    burst = [first] + [s.grab(game) for _ in range(3)]
    s.save(burst[0], "play_start")
    return burst


def check_panels_scroll(s, assets, burst):
    """Both panels in place in every frame of the burst, scrolled down by one
    shared offset; the offsets, frame by frame."""
    offsets = []
    for shot in burst:
        n = scroll_offset(shot, assets)
        if n is None:
            s.save(shot, "failed_panels")
        check(n is not None, f"left.bmp at x {LEFT_PANEL_X} and right.bmp at x {RIGHT_PANEL_X} "
                             "do not show, scrolled by one shared offset")
        offsets.append(n)
    log(f"panel offsets in the first frames: {offsets}")
    steps = [(b - a) % assets.left.h for a, b in zip(offsets, offsets[1:])]
    check(all(0 <= d < assets.left.h // 2 for d in steps) and sum(steps) > 0,
          f"the panels do not scroll down: offsets {offsets}")
    return offsets


def check_console_ship_lives_score(assets, burst):
    """The ship at its start, the console under it, four lives boxes and no
    stray lives red, and the score text."""
    ship = assets.ship
    sx, sy = SHIP_START

    def covered_by_ship(x, y):
        ix, iy = x - sx, y - sy
        return 0 <= ix < ship.w and 0 <= iy < ship.h and ship.opaque(ix, iy)

    def overdrawn(x, y):
        in_score = PLAY_SCORE_AT[0] <= x < PLAY_SCORE_AT[0] + 80 and \
            PLAY_SCORE_AT[1] <= y < PLAY_SCORE_AT[1] + 24
        return covered_by_ship(x, y) or in_lives_box(x, y) or in_score

    def missing_everywhere(image, x, y, skip=None):
        missing = None
        for shot in burst:
            bad = set(mismatches(shot, image, x, y, skip))
            missing = bad if missing is None else missing & bad
        return sorted(missing)

    bad = missing_everywhere(ship, sx, sy)
    check(not bad, f"{len(bad)} pixels of the ship are missing at {at(SHIP_START)}, e.g. {bad[:5]}")
    bad = missing_everywhere(assets.console, *CONSOLE_AT, skip=overdrawn)
    check(not bad, f"{len(bad)} pixels of konsol.bmp are missing at {at(CONSOLE_AT)}, e.g. {bad[:5]}")

    for shot in burst:
        check(lives_pattern(shot) == LIVES_PATTERNS[4],
              f"the four lives boxes are not all filled: {lives_pattern(shot)}")
    stray = None
    for shot in burst:
        found = stray_lives_red(shot, assets)
        stray = found if stray is None else stray & found
    check(not stray, f"lives red outside the boxes at {sorted(stray)[:8]}")
    check(text_pixels(burst[0], PLAY_SCORE_AT[0], PLAY_SCORE_AT[1], PLAY_SCORE_AT[0] + 20,
                      PLAY_SCORE_AT[1] + 24), f"no score text at {at(PLAY_SCORE_AT)}")
    log("play: panels, console, ship, four lives boxes and score in place")


def check_a_shot_climbs(s, game, assets, offset):
    """Space fires a shot from the ship, which climbs. The Space that started
    the game fired one if the game's clock was already more than the fire gap
    on (on a quick machine it is not): wait for the clock to allow another shot
    (the panels at `offset` when the game began), and for any shot to climb
    away."""
    sx, sy = SHIP_START
    shot_x = sx + SHOT_OFFSET[0]
    shot_y = sy + SHOT_OFFSET[1]
    low = shot_y - 120

    def clear_above_ship():
        frame = s.grab(game)
        return frame if not find_missiles(frame, assets.missile, shot_x, low, shot_y + 5) \
            else None

    wait_ticks(s, game, assets, offset, FIRE_GAP_TICKS, "the clock to allow a shot")
    wait_until(clear_above_ship, 15.0, what="no shot just above the ship")
    s.keys.tap("space")
    fired = time.monotonic()

    def new_shot():
        frame = s.grab(game)
        ys = find_missiles(frame, assets.missile, shot_x, low, shot_y + 5)
        return (frame, ys[-1]) if ys else None

    frame, y1 = wait_until(new_shot, 10.0, interval=0.0,
                           what=f"a shot at x {shot_x} just above the ship")
    s.save(frame, "play_shot")
    check(y1 <= shot_y, f"the new shot is at y {y1}, below ({shot_x},{shot_y})")
    log(f"shot seen at ({shot_x},{y1}) {time.monotonic() - fired:.2f} s after Space")

    def climbed():
        ys = find_missiles(s.grab(game), assets.missile, shot_x, y1 - 200, y1 - 1)
        return ys[-1] if ys else None

    y2 = wait_until(climbed, 10.0, interval=0.0, what="the shot to climb")
    log(f"the shot climbed from y {y1} to {y2}")


def check_left_moves_the_ship(s, game, assets):
    """Left held: the ship moves one pixel per tick (the panels scroll one row
    per tick)."""
    sx, sy = SHIP_START
    s.keys.down("Left")
    track = []

    def moved_far():
        frame = s.grab(game)
        x = locate_ship(frame, assets, sy, x_hi=sx)
        n = scroll_offset(frame, assets)
        track.append((x, n))
        return x is not None and x <= sx - 100

    wait_until(moved_far, 10.0, interval=0.0, what="the ship to move left while Left is held")
    s.keys.up("Left")
    moving = [(x, n) for x, n in track if x is not None and n is not None
              and SHIP_X_RANGE[0] < x < sx]
    check(len(moving) >= 2, f"too few frames of the ship under way: {track}")
    h = assets.left.h
    sums = {(x + n) % h for x, n in moving}
    check(len(sums) == 1, f"the ship does not move one pixel per tick: (x, panel offset) "
                          f"{moving}")
    log(f"ship under way, (x, panel offset): {moving}")


def ship_settled_for(s, game, assets, ticks):
    """(frame, the ship's x) once the panels have scrolled at least `ticks`
    rows on (an enemy passing over the ship may hide it for a while)."""
    sy = SHIP_START[1]
    h = assets.left.h
    frame = s.grab(game)
    n0 = scroll_offset(frame, assets)
    check(n0 is not None, "the panels went missing")

    def later():
        f2 = s.grab(game)
        n = scroll_offset(f2, assets)
        if n is None or (n - n0) % h < ticks:
            return None
        x = locate_ship(f2, assets, sy)
        return (f2, x) if x is not None else None

    return wait_until(later, 15.0, interval=0.0, what=f"the ship in sight {ticks} ticks on")


def check_the_ship_stops(s, game, assets):
    """Left let go: the ship stays where it stopped."""
    _, x_stop = ship_settled_for(s, game, assets, 5)
    frame, x_later = ship_settled_for(s, game, assets, 60)
    s.save(frame, "play_ship_stopped")
    check(x_later == x_stop, f"the ship went on from x {x_stop} to {x_later} after Left "
                             "was let go")
    log(f"ship stopped at x {x_stop}")


def case_play(args, assets):
    with Session(args, "play") as s:
        game, _, first = start_play(s, assets)
        burst = play_burst(s, game, first)
        offsets = check_panels_scroll(s, assets, burst)
        check_console_ship_lives_score(assets, burst)
        check_a_shot_climbs(s, game, assets, offsets[0])
        check_left_moves_the_ship(s, game, assets)
        check_the_ship_stops(s, game, assets)


class Enemy:
    def __init__(self, left, right, bottom):
        self.left, self.right, self.bottom = left, right, bottom

    @property
    def centre(self):
        return (self.left + self.right) / 2


def spot_enemies(shot, limit_y):
    """Column runs with many lit pixels between the panels above limit_y: the
    falling enemies (stars are single pixels, the player's shot is narrow)."""
    x_lo, x_hi = ENEMY_X_RANGE[0], RIGHT_PANEL_X
    counts = [0] * (x_hi - x_lo)
    bottoms = [-1] * (x_hi - x_lo)
    for y in range(0, limit_y, 2):
        r, g, b = shot.row(y, x_lo, x_hi)
        lit = int.from_bytes(r, "big") | int.from_bytes(g, "big") | int.from_bytes(b, "big")
        if not lit:
            continue
        row = lit.to_bytes(x_hi - x_lo, "big")
        for i, v in enumerate(row):
            if v:
                counts[i] += 1
                bottoms[i] = y
    enemies = []
    i = 0
    while i < len(counts):
        if counts[i] < 5:
            i += 1
            continue
        j = i
        while j < len(counts) and counts[j] >= 5:
            j += 1
        if j - i >= 16:
            enemies.append(Enemy(x_lo + i, x_lo + j - 1, max(bottoms[i:j])))
        i = j
    return enemies


def play_to_game_over(s, game, assets):
    """Steers the ship into the falling enemies until the game ends: (the first
    menu screen after it, the lives seen on the way, seconds it took)."""
    started = time.monotonic()
    sy = SHIP_START[1]
    ship_x = SHIP_START[0]
    held = None
    patterns_seen = []
    shots = 0
    deadline = started + 120
    final = None

    def hold(key):
        nonlocal held
        if key == held:
            return
        if held is not None:
            s.keys.up(held)
        if key is not None:
            s.keys.down(key)
        held = key

    while True:
        check(time.monotonic() < deadline, "no game over within 120 s of steering into "
                                           f"enemies; lives seen: {patterns_seen}")
        shot = s.grab(game)
        shots += 1
        if menu_selection(shot, assets) is not None:
            final = shot
            break
        pattern = lives_pattern(shot)
        lives = [k for k, p in LIVES_PATTERNS.items() if p == pattern]
        if not lives:
            s.save(shot, "failed_lives")
        check(lives, f"the lives boxes show {pattern}, which no number of lives draws")
        if not patterns_seen or patterns_seen[-1] != lives[0]:
            check(not patterns_seen or lives[0] < patterns_seen[-1],
                  f"lives went up: {patterns_seen} then {lives[0]}")
            patterns_seen.append(lives[0])
            s.save(shot, f"game_over_lives{lives[0]}")
            log(f"lives {lives[0]} at {time.monotonic() - started:.1f} s")
        found = locate_ship(shot, assets, sy, need=0.6)
        if found is not None:
            ship_x = found
        # Chase the enemy that will come down to the ship's row soonest and
        # can still be met: an enemy counts when it lies wholly in the ship.
        target = None
        best = None
        # Past this, no enemy lies wholly in the ship.
        reach = SHIP_X_RANGE[1] + SHIP_SIZE[0] - ENEMY_SIZE[0]
        for e in spot_enemies(shot, sy):
            top = e.bottom - (ENEMY_SIZE[1] - 1)
            want = min(max(int(e.centre) - assets.ship.w // 2, SHIP_X_RANGE[0]),
                       SHIP_X_RANGE[1])
            time_left = sy - top
            if time_left < abs(want - ship_x) - 10 or e.left > reach:
                continue
            if best is None or time_left < best:
                best, target = time_left, want
        if target is None or abs(target - ship_x) <= 6:
            hold(None)
        else:
            hold("Left" if target < ship_x else "Right")
    hold(None)
    took = time.monotonic() - started
    log(f"game over after {took:.1f} s and {shots} screenshots; lives seen {patterns_seen}")
    return final, patterns_seen, took


def showing_table(shot):
    """The shot when it shows the high-score screen's title, else None."""
    top = LAYOUT["table_title_y"]
    title = sum(1 for y in range(top, top + 40) for x in range(SCREEN_W // 4, SCREEN_W * 3 // 4)
                if shot.at(x, y) == TABLE_TITLE_COLOUR)
    return shot if title > 150 else None


def table_row(shot, row):
    """(text pixels in the row's score column, whether the row's bar is lit)."""
    y0 = LAYOUT["table_first_row_y"] + row * LAYOUT["table_row_step"]
    right = LAYOUT["table_score_right"]
    text = sum(1 for y in range(y0, y0 + 22) for x in range(right - 110, right)
               if shot.at(x, y) in TABLE_ROW_COLOURS)
    bar_x = LAYOUT["table_bar_x"]
    lit = all(shot.at(x, y0 + 4) == TABLE_BAR for x in range(bar_x + 1, bar_x + 8))
    return text, lit


def read_table(path):
    """The entries of a high-score file as (score, time, name), header checked."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    check(lines and lines[0] == "quorvane-scores 1", f"{path} starts with {lines[:1]}")
    return [(int(score), int(when), name) for score, when, name in
            (line.split("\t") for line in lines[1:])]


def case_high_scores(args, assets):
    """A game played to its end is on disk at once, lit on the table in its own
    session, and still there, unlit, in the next."""
    with Session(args, "high_scores") as s:
        game, _, _ = start_play(s, assets)
        _, _, _ = play_to_game_over(s, game, assets)
        table = os.path.join(s.data_home, "quorvane", "scores")
        # Before anything else happens: a crash from here on must not lose it.
        entries = wait_until(lambda: os.path.exists(table) and read_table(table), 5.0,
                             what=f"the game's score in {table}")
        check(len(entries) == 1 and entries[0][0] > 0 and abs(entries[0][1] - time.time()) < 300,
              f"the table holds {entries}, not this game's score")
        log(f"on disk at the game over: {entries}")

        s.keys.tap("Down")
        wait_selection(s, game, assets, 1, what="high score lit")
        s.keys.tap("space")
        shot = wait_until(lambda: showing_table(s.grab(game)), 10.0, what="the high-score table")
        s.save(shot, "high_scores_this_session")
        text, lit = table_row(shot, 0)
        check(text > 20 and lit, f"the first row shows {text} text pixels, lit {lit}: "
                                 "not this session's entry, lit")
        check(table_row(shot, 1) == (0, False), "a second row on a table of one entry")

        s.keys.tap("space")
        wait_selection(s, game, assets, 1, what="the menu, high score lit, after the table")
        s.keys.tap("Escape")
        check(game.wait_exit(10.0) == 0, "Escape did not end the game with status 0")

        game = start_at_menu(s, assets)[0]
        s.keys.tap("Down")
        wait_selection(s, game, assets, 1, what="high score lit in the next session")
        s.keys.tap("space")
        shot = wait_until(lambda: showing_table(s.grab(game)), 10.0, what="the high-score table")
        s.save(shot, "high_scores_next_session")
        text, lit = table_row(shot, 0)
        check(text > 20 and not lit, f"the first row shows {text} text pixels, lit {lit}: not the "
                                     "last session's entry, unlit")
        check(read_table(table) == entries, "the table changed without a game")
        log("high scores: kept at the game over, lit in its session, still there in the next")


def case_game_over(args, assets):
    with Session(args, "game_over") as s:
        game, menu_shot, _ = start_play(s, assets)
        zero = menu_score_pixels(menu_shot, assets)
        check(zero, f"no score text at {at(MENU_SCORE_AT)} on the first menu")
        zero_box = bbox(zero)
        final, patterns_seen, _ = play_to_game_over(s, game, assets)
        s.save(final, "game_over_menu")
        check(patterns_seen[:1] == [4], f"the game did not start with four lives: {patterns_seen}")
        check(len(patterns_seen) >= 2, f"no lives were seen lost before the game ended: "
                                       f"{patterns_seen}")

        # The menu shows the game's score: at least "10", wider than the "0".
        score = wait_until(lambda: menu_score_pixels(s.grab(game), assets), 10.0,
                           what="score text on the menu after the game")
        x0, y0, x1, y1 = bbox(score)
        check(x0 >= MENU_SCORE_AT[0] and y0 >= MENU_SCORE_AT[1],
              f"the score text starts at ({x0},{y0}), not at {at(MENU_SCORE_AT)}")
        check(set(score) != set(zero), "the menu still shows the score 0 after a game")
        check(x1 - x0 > zero_box[2] - zero_box[0] + 3,
              f"the menu's score ({x0}..{x1}) is no wider than '0' ({zero_box[0]}..{zero_box[2]})")
        check(menu_selection(final, assets) == 0, "new game is not lit after the game")
        log("game over: back to the menu with the game's score")

        # And out through the exit item, by keyboard.
        s.keys.tap("Down")
        s.keys.tap("Down")
        wait_selection(s, game, assets, 2)
        s.keys.tap("space")
        status = game.wait_exit(10.0)
        check(status == 0, f"Space on exit after a game: status {status}")
        log("exit after the game: status 0")


def case_quit(args, assets):
    with Session(args, "quit") as s:

        def expect_exit(game, what, limit=5.0):
            status = game.wait_exit(limit)
            if status is None:
                # Late or never: say which, then fail all the same.
                late = game.wait_exit(10.0)
                took = time.monotonic() - sent
                raise Failure(f"the game still runs {limit} s after {what} " +
                              (f"(it ended {took:.2f} s after, status {late})" if late is not None
                               else "(and 10 s later)"))
            check(status == 0, f"the game ended with status {status} after {what}")
            log(f"{what}: ended with status 0 after {time.monotonic() - sent:.2f} s")

        game, _ = start_at_menu(s, assets)
        s.keys.down("Escape")
        sent = time.monotonic()
        expect_exit(game, "Escape in the menu")
        s.keys.up("Escape")

        game, _, _ = start_play(s, assets)
        s.keys.down("Escape")
        sent = time.monotonic()
        expect_exit(game, "Escape in play")
        s.keys.up("Escape")

        game, _ = start_at_menu(s, assets)
        game.proc.send_signal(signal.SIGTERM)
        sent = time.monotonic()
        expect_exit(game, "SIGTERM in the menu")

        game, _, _ = start_play(s, assets)
        game.proc.send_signal(signal.SIGTERM)
        sent = time.monotonic()
        expect_exit(game, "SIGTERM in play")

        game, _ = start_at_menu(s, assets)
        s.keys.tap("Down")
        s.keys.tap("Down")
        wait_selection(s, game, assets, 2)
        s.keys.tap("space")
        sent = time.monotonic()
        expect_exit(game, "Space on exit")


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def find_frames(raw, pattern, from_frame):
    """First frame at or after from_frame where the audio holds pattern, or None."""
    pos = raw.find(pattern, from_frame * BYTES_PER_FRAME)
    while pos >= 0 and pos % BYTES_PER_FRAME:
        pos = raw.find(pattern, pos + 1)
    return pos // BYTES_PER_FRAME if pos >= 0 else None


# The decoder carries a little state from the frames before a restart into the
# first frame after it, so the opening is matched from this far into the music.
OPENING_SKIP = RATE // 10
OPENING_LENGTH = RATE // 5


def find_opening(raw, start, from_frame):
    """Where the music that began at frame `start` begins again, at or after
    from_frame: 0.2 s of it, from 0.1 s in, found sample for sample."""
    a = (start + OPENING_SKIP) * BYTES_PER_FRAME
    opening = raw[a:a + OPENING_LENGTH * BYTES_PER_FRAME]
    check(len(opening) == OPENING_LENGTH * BYTES_PER_FRAME, "too little audio output")
    found = find_frames(raw, opening, max(start + 1, from_frame) + OPENING_SKIP)
    return None if found is None else found - OPENING_SKIP


def case_sound(args, assets):
    length, rate, frames = mp3_duration(assets.music)
    log(f"tavik-shootemup.mp3: {frames} frames, {length:.3f} s at {rate} Hz")
    check(rate == RATE, f"the track is at {rate} Hz")
    window = RATE // 20          # 50 ms
    with Session(args, "sound") as s:
        # 1. At the disk driver's own pace (about real time): music within a
        # second, and a new game starts the track again.
        raw_path = os.path.join(s.out, "audio_new_game.raw")
        # One 1024-frame buffer every 23 ms is real time: the compat runtime's
        # disk driver waits that long by itself, the classic one 150 ms.
        game = s.start_game(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw_path,
                            SDL_DISKAUDIODELAY="23")
        launched = game.started

        def audible():
            game.expect_running()
            raw = read_file(raw_path)
            at = first_sound(raw, RMS_FLOOR, window)
            return (raw, at) if at is not None else None

        raw, at = wait_until(audible, 5.0, interval=0.01, what="audible music in the disk output")
        heard = time.monotonic()
        onset = at / RATE
        level = rms(raw, at, window)
        log(f"music audible at {onset:.3f} s into the output (RMS {level:.0f}), written "
            f"{heard - launched:.2f} s after launch, {heard - game.window_seen:.2f} s after the "
            "window appeared")
        check(onset < 1.0, f"the first audible music is {onset:.2f} s into the output")
        # A bound on wall time only catches music that waits for something
        # else: how soon it comes is the benchmark's to measure, and a loaded
        # machine takes longer to write and to read the output.
        check(heard - game.window_seen < HEARD_WITHIN,
              f"the first audible music was written {heard - game.window_seen:.2f} s after the "
              "window appeared")

        wait_selection(s, game, assets, 0, timeout=10)
        # Let the track play on a while, so that its start cannot be met by chance.
        wait_until(lambda: len(read_file(raw_path)) >= (at + 2 * RATE) * BYTES_PER_FRAME, 10.0,
                   what="two seconds of music")
        t0 = time.monotonic()
        size0 = len(read_file(raw_path))
        written0 = size0 // BYTES_PER_FRAME
        s.keys.tap("space")
        before_new = len(read_file(raw_path)) // BYTES_PER_FRAME
        wait_until(lambda: len(read_file(raw_path)) >= (before_new + 2 * RATE) * BYTES_PER_FRAME,
                   10.0, what="two more seconds of music after the new game")
        t1 = time.monotonic()
        raw = read_file(raw_path)
        game.stop()
        pace = (len(raw) // BYTES_PER_FRAME - written0) / RATE / (t1 - t0)
        log(f"the disk driver wrote {pace:.2f} s of audio per second")

        # The track's opening must come again, sample for sample, soon after
        # the Space; the track was 2 s in by then. It is looked for from the
        # output written before the key was sent: on a loaded machine the
        # game may restart the track and write on long before the key's
        # sender has ended.
        start = first_nonzero(raw)
        found = find_opening(raw, start, written0)
        check(found is not None, "the start of the track does not come again after the new game")
        track_pos = (before_new - start) / RATE % length
        log(f"new game at {before_new / RATE:.2f} s of output (the track {track_pos:.2f} s in); "
            f"the opening comes again at {found / RATE:.2f} s of output, "
            f"{(found - written0) / RATE:.2f} s after the key was sent")
        check(found - before_new < RATE, "the track started again more than a second of "
                                         "output after the new game")
        check(1.0 < track_pos < length - 1.0, "inconclusive: the new game fell on the track's "
                                              "own loop point")
        after = rms(raw, found, RATE // 2)
        log(f"RMS over 0.5 s after the restart: {after:.0f}")
        check(after > RMS_FLOOR, f"the music after the new game is too quiet: RMS {after:.0f}")

        # 2. With the driver's wait cut to 1 ms (output many times faster than
        # real time): the track loops, from its beginning.
        loop_path = os.path.join(s.out, "audio_loop.raw")
        game = s.start_game(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=loop_path,
                            SDL_DISKAUDIODELAY="1")
        t0 = time.monotonic()
        music = {}

        def enough():
            game.expect_running()
            size = os.path.getsize(loop_path) if os.path.exists(loop_path) else 0
            if "start" not in music:
                # Silence comes first, while the game loads; then the music.
                with open(loop_path, "rb") as f:
                    raw = f.read(size - size % BYTES_PER_FRAME)
                start = first_nonzero(raw)
                if start is None:
                    return False
                music["start"] = start
            return size >= (music["start"] + int((length + 3) * RATE)) * BYTES_PER_FRAME

        wait_until(enough, 60.0, interval=0.05, what=f"{length + 3:.1f} s of music output")
        took = time.monotonic() - t0
        raw = read_file(loop_path)
        game.stop()
        os.remove(loop_path)
        start = music["start"]
        log(f"{len(raw) / BYTES_PER_FRAME / RATE:.1f} s of output in {took:.1f} s; the music "
            f"begins {start / RATE:.2f} s in")
        levels = [rms(raw, start + int(t * RATE), RATE // 2) for t in (0.0, 0.5, 1.0)]
        looped = [rms(raw, start + int((length + t) * RATE), RATE // 2)
                  for t in (0.5, 1.0, 1.5, 2.0)]
        log(f"RMS of 0.5 s windows from 0.0/0.5/1.0 s of the music: "
            f"{[round(v) for v in levels]}; past the track's end ({length:.2f} s) "
            f"+0.5/+1.0/+1.5/+2.0 s: {[round(v) for v in looped]}")
        check(all(v > RMS_FLOOR for v in looped),
              f"silence after the track's length: RMS {[round(v) for v in looped]}")
        found = find_opening(raw, start, start + int((length - 0.5) * RATE))
        check(found is not None and found - start < int((length + 0.5) * RATE),
              f"the track does not start again about {length:.2f} s after it began")
        log(f"the track starts again {(found - start) / RATE:.3f} s after it began")


def case_no_display(args, assets):
    out = os.path.join(args.out, "no_display")
    os.makedirs(out, exist_ok=True)
    env = game_environment(os.environ, DISPLAY=None, SDL_AUDIODRIVER=None)
    env.pop("XAUTHORITY", None)
    with Game(args.game, args.workdir, env, out, "no_display") as game:
        status = game.wait_exit(15)
        check(status is not None, "the game still runs 15 s after starting without a display")
        message = game.stderr().strip()
        log(f"no display: status {status}, stderr {message!r}")
        check(status in (1, 2), f"the game ended with status {status} without a display")
        check(message.startswith("Couldn't") or "\nCouldn't" in message,
              f"no start-up message on standard error: {message!r}")

    # With the dummy video driver asked for by name it runs without a display:
    # its music output grows, and SIGTERM ends it cleanly.
    raw_path = os.path.join(out, "audio_headless.raw")
    with contextlib.suppress(FileNotFoundError):
        os.remove(raw_path)
    env = game_environment(os.environ, DISPLAY=None, SDL_VIDEODRIVER="dummy",
                           SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw_path)
    with Game(args.game, args.workdir, env, out, "headless") as game:
        def playing():
            game.expect_running()
            raw = read_file(raw_path)
            return first_sound(raw, RMS_FLOOR, RATE // 20) is not None
        wait_until(playing, 10.0, what="music from the game run with SDL_VIDEODRIVER=dummy")
        game.proc.send_signal(signal.SIGTERM)
        status = game.wait_exit(1.0)
        check(status == 0, f"the headless game gave status {status} on SIGTERM")
    os.remove(raw_path)
    log("headless: ran, played, ended with status 0 on SIGTERM")


def case_x_server_lost(args, assets):
    """The X server going away under a running game ends the game (with a
    failure status) instead of leaving it spinning."""
    with Session(args, "x_server_lost") as s:
        game, _, _ = start_play(s, assets)
        s.x.stop()
        gone = time.monotonic()
        status = game.wait_exit(5.0)
        check(status is not None, "the game still runs 5 s after its X server went away")
        log(f"X server gone: the game ended with status {status} after "
            f"{time.monotonic() - gone:.2f} s")
        check(status > 0, f"the game ended with status {status} when its X server went away")


CASES = {
    "menu": case_menu,
    "play": case_play,
    "game_over": case_game_over,
    "high_scores": case_high_scores,
    "quit": case_quit,
    "sound": case_sound,
    "no_display": case_no_display,
    "x_server_lost": case_x_server_lost,
}


# What every case in a real X window needs: (program, Debian package).
X_TOOLS = (("Xvfb", "xvfb"), ("xdotool", "xdotool"), ("import", "imagemagick"))


def load_assets(workdir):
    assets = Assets(workdir)
    assets.ship_pixels = assets.ship.opaque_pixels()
    return assets


def main():
    args = case_arguments(__doc__, CASES, lambda parser: parser.add_argument(
        "--wm", choices=["openbox"], help="a window manager to run on the X server"))
    needs = () if args.case == "no_display" else X_TOOLS
    return run_case(CASES[args.case], args, needs, lambda: load_assets(args.workdir))


if __name__ == "__main__":
    sys.exit(main())
