#!/usr/bin/env python3
"""Writes the program's MIDI clips: 96 melodic phrases and 125 drum grooves (25 kits at five
tempi), as Standard MIDI Files with 480 ticks per quarter note, every note on channel 1 and no
tempo event. Run by hand when the clips change; the files it writes are committed.

    tools/make_midi_clips.py [resources folder]

Only the standard library is used, and every choice comes from a small generator seeded by the
clip's name, so the same files come out on every run.
"""

import os
import sys

TICKS = 480
CHANNEL = 0  # MIDI channel 1

# ---------------------------------------------------------------------------------------------
# Melodic phrases: name, key they are written in, tempo. The library files each phrase under the
# key its file name states (read from the file name, so a sharp is kept).
MELODIC = {
    "A": [("Aura", 150), ("Pretzel", 160)],
    "Ab": [("Fizgig", 128), ("Juniper", 100), ("Oomph", 125), ("Sprocket", 100)],
    "Am": [("Applejack", 170), ("Clatter", 140), ("Fizz", 170), ("Lumpkin", 150), ("Muffin", 140), ("Umbrella", 170)],
    "B": [("Goblin", 128), ("Grotto", 100)],
    "Bb": [("Alpaca", 100), ("Chirp", 128), ("Eyelash", 140)],
    "Bbm": [("Anywho", 125), ("Dimple", 140), ("Igloo", 140), ("Nimbus", 120), ("Snorkel", 100), ("Thimble", 140), ("Velvet", 170)],
    "Bm": [("Dizzy", 140), ("Embolden", 125), ("Hocus", 140), ("Mirage", 140), ("Wobble", 125)],
    "C": [("Hobbit", 100), ("Twizzle", 100)],
    "Cm": [("Absinth", 100), ("Bristle", 140), ("Crumble", 140), ("Evermore", 140), ("Jellybean", 128), ("Monocle", 140),
           ("Mossy", 170), ("Pickle", 100), ("Plonk", 140), ("Voodoo", 125)],
    "D": [("Crayon", 100), ("Espresso", 90)],
    "Db": [("Lychee", 120), ("Squish", 125)],
    "Dm": [("Bumble", 170), ("Humdrum", 140), ("Hypno", 140), ("Nugget", 128), ("Ripple", 125), ("Wombat", 160)],
    "E": [("Llama", 140), ("Lollipop", 125), ("Origami", 100)],
    "Eb": [("Acorn", 150), ("Confetti", 128), ("Fawn", 125)],
    "Ebm": [("Apparition", 170), ("Chimera", 150), ("Crinkle", 120), ("Gumball", 140), ("Tinsel", 170), ("Waffle", 128)],
    "Em": [("Dusk", 140), ("Elbow", 170), ("Flicker", 140), ("Inkblot", 140), ("Papaya", 170), ("Wonky", 128)],
    "F": [("Aflutter", 160), ("Gumdrop", 100)],
    "Fm": [("Drizzle", 140), ("Ember", 140), ("Exhale", 125), ("Glimmer", 140), ("Pudding", 100), ("Ribbit", 140),
           ("Spork", 160), ("Strudel", 140), ("Widget", 128), ("Wizard", 140)],
    "G": [("Bloop", 125), ("Funky", 125)],
    "Gb": [("Apricity", 125), ("Hotdog", 125)],
    "Gm": [("Akimbo", 140), ("Cupcake", 140), ("Doodle", 120), ("Gizmo", 180), ("Hiccup", 160), ("Hubcap", 140),
           ("Jigsaw", 150), ("Kerfuffle", 170), ("Noodle", 140), ("Razzle", 140), ("Rumpus", 140)],
}

# The phrases written in a sharp minor key (C#m, F#m, G#m).
SHARP_MINOR = {"Bristle", "Evermore", "Monocle", "Mossy", "Plonk", "Voodoo",
               "Ember", "Glimmer", "Ribbit", "Spork", "Wizard",
               "Akimbo", "Gizmo", "Hubcap", "Jigsaw", "Noodle", "Razzle"}

# Phrases written on the major key's vi-IV-I-V loop: it opens on and circles the relative minor
# chord (i-VI-III-VII there), so their notes are in that minor key and their file names file them
# under it. Their notes are still drawn as the major key's, so the files stay as they were.
RELATIVE_MINOR = {"Confetti": "Cm", "Eyelash": "Gm", "Funky": "Em", "Grotto": "G#m", "Lollipop": "C#m", "Lychee": "Bbm"}

# The phrases that run eight bars (32 beats); the others run four (16 beats).
EIGHT_BARS = {"Aura", "Velvet", "Mirage", "Evermore", "Humdrum", "Chimera", "Papaya", "Strudel", "Kerfuffle", "Lollipop", "Juniper"}

LOWEST, HIGHEST = 39, 82

PITCH_CLASS = {"C": 0, "C#": 1, "Db": 1, "D": 2, "Eb": 3, "E": 4, "F": 5, "F#": 6, "Gb": 6, "G": 7, "G#": 8, "Ab": 8,
               "A": 9, "Bb": 10, "B": 11}
MAJOR = [0, 2, 4, 5, 7, 9, 11]
MINOR = [0, 2, 3, 5, 7, 8, 10]

# Progressions as scale degrees (0-based), one chord per bar.
MAJOR_PROGRESSIONS = [[0, 4, 5, 3], [0, 5, 3, 4], [0, 3, 0, 4], [5, 3, 0, 4], [0, 2, 3, 4]]
MINOR_PROGRESSIONS = [[0, 5, 2, 6], [0, 3, 4, 0], [0, 6, 5, 4], [0, 5, 3, 4], [0, 2, 5, 6]]


class Draws:
    """A 64-bit xorshift generator, seeded from a text."""

    def __init__(self, text):
        h = 0xCBF29CE484222325
        for c in text.encode("utf-8"):
            h = ((h ^ c) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
        self.state = h or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFFFFFFFFFF
        x ^= x >> 7
        x ^= (x << 17) & 0xFFFFFFFFFFFFFFFF
        self.state = x
        return x

    def unit(self):
        return (self.next() >> 11) / float(1 << 53)

    def below(self, n):
        return min(n - 1, int(self.unit() * n))

    def pick(self, items):
        return items[self.below(len(items))]


# ---------------------------------------------------------------------------------------------
# Standard MIDI File writing


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def track_bytes(notes):
    """notes: (start tick, end tick, pitch, velocity). Note-offs come before note-ons at the same
    tick; the track ends at the last event."""
    events = []
    for start, end, pitch, velocity in notes:
        assert 0 <= start < end and 0 <= pitch <= 127 and 1 <= velocity <= 127
        events.append((start, 1, bytes([0x90 | CHANNEL, pitch, velocity])))
        events.append((end, 0, bytes([0x80 | CHANNEL, pitch, 0])))
    events.sort(key=lambda e: (e[0], e[1], e[2][1]))
    data = bytearray()
    now = 0
    for tick, _, message in events:
        data += vlq(tick - now) + message
        now = tick
    data += vlq(0) + bytes([0xFF, 0x2F, 0x00])
    return bytes(data)


def untangle(notes):
    """One note per pitch at a time: of two notes starting together the longer stays, and a note
    still sounding when the next of its pitch starts ends there."""
    best = {}
    for start, end, pitch, velocity in notes:
        if (start, pitch) not in best or best[(start, pitch)][1] < end:
            best[(start, pitch)] = (start, end, pitch, velocity)
    result = []
    by_pitch = {}
    for note in sorted(best.values()):
        by_pitch.setdefault(note[2], []).append(note)
    for pitch, row in by_pitch.items():
        for i, (start, end, _, velocity) in enumerate(row):
            if i + 1 < len(row):
                end = min(end, row[i + 1][0])
            result.append((start, end, pitch, velocity))
    return sorted(result)


def midi_file(file_format, notes):
    track = track_bytes(untangle(notes))
    header = b"MThd" + (6).to_bytes(4, "big") + file_format.to_bytes(2, "big") + (1).to_bytes(2, "big") + TICKS.to_bytes(2, "big")
    return header + b"MTrk" + len(track).to_bytes(4, "big") + track


# ---------------------------------------------------------------------------------------------
# Melodic phrases


def fold(pitch, low, high):
    while pitch < low:
        pitch += 12
    while pitch > high:
        pitch -= 12
    return pitch


def scale_pitch(root, scale, degree, octave):
    """The pitch of a scale degree (any integer) above root in the given octave (4 = middle)."""
    step, up = degree % 7, degree // 7
    return 12 * (octave + 1 + up) + root + scale[step]


def melodic_phrase(name, key):
    draws = Draws(name + "/" + key)
    minor = key.endswith("m")
    root = PITCH_CLASS[key[:-1] if minor else key]
    scale = MINOR if minor else MAJOR
    bars = 8 if name in EIGHT_BARS else 4
    progression = draws.pick(MINOR_PROGRESSIONS if minor else MAJOR_PROGRESSIONS)
    style = draws.below(4)      # 0 melody over chords, 1 arpeggio, 2 bass and melody, 3 stabs and melody
    swing = draws.pick([0, 0, 20, 40])
    notes = []

    def add(start_beats, length_beats, pitch, velocity):
        start = int(round(start_beats * TICKS))
        end = int(round((start_beats + length_beats) * TICKS))
        if start_beats * 2 % 2 == 1:        # off-beat eighths lean late
            start += swing
        notes.append((start, max(end, start + 30), fold(pitch, LOWEST, HIGHEST), max(1, min(127, int(velocity)))))

    for bar in range(bars):
        degree = progression[bar % 4]
        chord = [scale_pitch(root, scale, degree + i, 3) for i in (0, 2, 4)]
        at = bar * 4.0
        last_bar = bar == bars - 1
        if style in (0, 3):
            if style == 0:
                for p in chord:
                    add(at, 3.75 if not last_bar else 4.0, p + 12, 62 + draws.below(12))
            else:
                for hit in (0.0, 1.5, 3.0):
                    for p in chord:
                        add(at + hit, 0.5, p + 12, 70 + draws.below(20))
        if style == 1:
            order = [0, 1, 2, 1] if draws.unit() < 0.5 else [0, 1, 2, 3]
            for step in range(8):
                index = order[step % 4]
                p = chord[index % 3] + 12 * (1 + index // 3)
                add(at + step * 0.5, 0.45, p, 72 + (12 if step % 2 == 0 else 0) + draws.below(10))
        if style == 2:
            bass = chord[0] - 12
            for step, length in ((0.0, 0.75), (1.0, 0.5), (1.5, 0.5), (2.5, 0.5), (3.0, 0.75)):
                add(at + step, length, bass + (7 if step == 2.5 else 0), 90 + draws.below(20))
        if style != 1:
            # A melody line: stepwise moves around the chord tones, one or two notes a beat.
            position = 0.0
            degree_now = degree + 7 + draws.pick([0, 2, 4])
            while position < 4.0:
                length = draws.pick([0.5, 0.5, 1.0, 1.0, 1.5, 2.0])
                length = min(length, 4.0 - position)
                if draws.unit() < 0.85:
                    add(at + position, length * 0.9, scale_pitch(root, scale, degree_now, 4), 80 + draws.below(30))
                degree_now += draws.pick([-2, -1, -1, 1, 1, 2, 0])
                degree_now = max(degree + 3, min(degree + 12, degree_now))
                position += length

    # The phrase ends on the first beat of its last bar's end: trim anything past the end.
    end_tick = bars * 4 * TICKS
    notes = untangle([(s, min(e, end_tick), p, v) for (s, e, p, v) in notes if s < end_tick])
    if bars == 8:
        # An eight-bar phrase runs to its last bar line: its last note is held there.
        last = max(range(len(notes)), key=lambda i: (notes[i][1], notes[i][0]))
        s, e, p, v = notes[last]
        notes[last] = (s, end_tick, p, v)
    return notes


# ---------------------------------------------------------------------------------------------
# Drum grooves

KIT_NAMES = ["Cardboard", "Tinfoil", "Ratchet", "Moonrock", "Soapbox", "Tungsten", "Plywood", "Sawdust", "Peppercorn",
             "Matchstick", "Gravel", "Corkboard", "Bubblewrap", "Sandcastle", "Bottlecap", "Thumbtack", "Driftwood",
             "Clockwork", "Dustpan", "Fishbone", "Switchblade", "Gaffer", "Crowbar", "Slingshot", "Trapdoor"]
TEMPI = [80, 100, 120, 140, 160]

KICK, SIDE, SNARE, LOW_TOM, CLOSED_HAT, MID_TOM, OPEN_HAT, RIDE, TAMBOURINE, COWBELL = 36, 37, 38, 41, 42, 43, 46, 51, 54, 56
CORE = [KICK, SNARE, CLOSED_HAT]
EXTRAS = [OPEN_HAT, SIDE, RIDE, LOW_TOM, MID_TOM, TAMBOURINE, COWBELL]

# Distinct notes per kit, 4 to 10: a spread with a few nine- and ten-note kits.
KIT_SIZES = [4, 5, 6, 7, 8, 9, 10, 5, 6, 7, 8, 6, 9, 7, 5, 10, 6, 8, 7, 4, 9, 6, 7, 8, 10]


def sixteenths(pattern):
    return [i for i, c in enumerate(pattern) if c != "."]


def drum_groove(kit, tempo):
    draws = Draws("kit%02d/%d" % (kit, tempo))
    size = KIT_SIZES[kit - 1]
    kit_draws = Draws("kit%02d" % kit)
    extras = list(EXTRAS)
    chosen = []
    while len(chosen) < size - len(CORE):
        chosen.append(extras.pop(kit_draws.below(len(extras))))
    voices = CORE + chosen
    bars = 8 if (kit + TEMPI.index(tempo)) % 5 == 0 else 4

    # One bar of sixteenths per voice, by the tempo's feel.
    feel = {
        80: {KICK: "x.....x...x.....", SNARE: "....x.......x...", CLOSED_HAT: "x.x.x.x.x.x.x.xx"},
        100: {KICK: "x..x..x...x..x..", SNARE: "....x..x.x..x...", CLOSED_HAT: "xxxxxxxxxxxxxxxx"},
        120: {KICK: "x...x...x...x...", SNARE: "....x.......x...", CLOSED_HAT: "..x...x...x...x."},
        140: {KICK: "x.....x.x.......", SNARE: "........x.......", CLOSED_HAT: "x.x.x.xxx.x.x.xx"},
        160: {KICK: "x.........x.....", SNARE: "....x.......x..x", CLOSED_HAT: "x.x.x.x.x.x.x.x."},
    }[tempo]
    extra_feels = {
        OPEN_HAT: ["......x.......x.", "..x...x...x...x.", "..............x."],
        SIDE: ["...x......x.....", ".......x.......x", "..x.....x..x...."],
        RIDE: ["x...x...x...x...", "x.x.x.x.x.x.x.x.", "x..x..x..x..x..."],
        LOW_TOM: ["..............xx", "...........x..x.", ".............x.x"],
        MID_TOM: ["............xx..", "..........x.x...", "............x.x."],
        TAMBOURINE: ["....x.......x...", ".x.x.x.x.x.x.x.x", "..x...x...x...x."],
        COWBELL: ["x.....x.....x...", "..x.......x.....", "x...x...x..x...."],
    }
    rows = {v: feel[v] for v in CORE}
    for v in chosen:
        rows[v] = draws.pick(extra_feels[v])

    base_velocity = {KICK: 110, SNARE: 105, CLOSED_HAT: 72, OPEN_HAT: 80, SIDE: 85, RIDE: 78, LOW_TOM: 96, MID_TOM: 92,
                     TAMBOURINE: 70, COWBELL: 76}
    swing = 40 if tempo in (80, 100) and kit % 3 == 0 else 0
    notes = []
    for bar in range(bars):
        fill_bar = bar % 4 == 3
        for voice in voices:
            row = rows[voice]
            if voice in (LOW_TOM, MID_TOM) and not fill_bar:
                continue        # toms play the fills at the ends of phrases
            for step in sixteenths(row):
                if voice == CLOSED_HAT and draws.unit() < 0.08:
                    continue
                start = (bar * 16 + step) * (TICKS // 4) + (swing if step % 2 == 1 else 0)
                accent = 12 if step % 4 == 0 else 0
                velocity = base_velocity[voice] + accent - 6 + draws.below(12)
                notes.append((start, start + 60, voice, max(1, min(127, velocity))))
        if fill_bar and draws.unit() < 0.6:
            # A ghost snare or two before the turn.
            for step in (13, 14):
                start = (bar * 16 + step) * (TICKS // 4)
                notes.append((start, start + 60, SNARE, 40 + draws.below(20)))
    # Every groove ends on its last bar line: a closing note-off lands there.
    end_tick = bars * 16 * (TICKS // 4)
    last = max(e for (_, e, _, _) in notes)
    if last < end_tick:
        s = end_tick - 60
        notes.append((s, end_tick, CLOSED_HAT, 50))
    notes = sorted(set(notes))
    assert len({p for (_, _, p, _) in notes}) == size, (kit, tempo)
    return notes


# ---------------------------------------------------------------------------------------------


def main():
    resources = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    melodic_folder = os.path.join(resources, "clips", "melodic")
    drum_folder = os.path.join(resources, "clips", "drums")
    for folder in (melodic_folder, drum_folder):
        os.makedirs(folder, exist_ok=True)
        for old in os.listdir(folder):
            if old.endswith(".mid"):
                os.remove(os.path.join(folder, old))

    pitches = []
    for key, clips in MELODIC.items():
        for name, tempo in clips:
            written_key = key[0] + "#m" if name in SHARP_MINOR else key
            notes = melodic_phrase(name, written_key)
            pitches += [p for (_, _, p, _) in notes]
            filed_key = RELATIVE_MINOR.get(name, written_key)
            with open(os.path.join(melodic_folder, "%s_%s_%d.mid" % (name, filed_key, tempo)), "wb") as f:
                f.write(midi_file(1, notes))
    assert min(pitches) == LOWEST and max(pitches) == HIGHEST

    for kit in range(1, 26):
        for tempo in TEMPI:
            with open(os.path.join(drum_folder, "Consolidated_Kit_%02d_%d_Standard.mid" % (kit, tempo)), "wb") as f:
                f.write(midi_file(0, drum_groove(kit, tempo)))


if __name__ == "__main__":
    main()
