#!/usr/bin/env python3
"""Draws the manual's pictures and the application icon as PNG files (standard library only).

Run from the checkout: python3 tools/draw_doc_images.py resources/docs
"""
import math
import struct
import sys
import zlib
from pathlib import Path


class Canvas:
    def __init__(self, width, height, colour):
        self.w, self.h = width, height
        self.px = [list(colour) for _ in range(width * height)]

    def blend(self, x, y, colour, alpha=1.0):
        if 0 <= x < self.w and 0 <= y < self.h and alpha > 0:
            p = self.px[y * self.w + x]
            a = alpha * (colour[3] / 255.0 if len(colour) > 3 else 1.0)
            for i in range(3):
                p[i] = int(p[i] * (1 - a) + colour[i] * a)
            p[3] = max(p[3], int(255 * a))

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.blend(x, y, colour)

    def round_rect(self, x0, y0, x1, y1, r, colour):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                cx = min(max(x + 0.5, x0 + r), x1 - r)
                cy = min(max(y + 0.5, y0 + r), y1 - r)
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                self.blend(x, y, colour, min(1.0, max(0.0, r - d + 0.5)))

    def circle(self, cx, cy, r, colour):
        for y in range(int(cy - r - 1), int(cy + r + 2)):
            for x in range(int(cx - r - 1), int(cx + r + 2)):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                self.blend(x, y, colour, min(1.0, max(0.0, r - d + 0.5)))

    def curve(self, p0, p3, colour, thickness=3.0):
        # A cable: a cubic from p0 to p3 with horizontal tangents.
        dx = abs(p3[0] - p0[0]) * 0.5
        p1, p2 = (p0[0] + dx, p0[1]), (p3[0] - dx, p3[1])
        steps = 200
        for i in range(steps + 1):
            t = i / steps
            x = (1 - t) ** 3 * p0[0] + 3 * (1 - t) ** 2 * t * p1[0] + 3 * (1 - t) * t * t * p2[0] + t ** 3 * p3[0]
            y = (1 - t) ** 3 * p0[1] + 3 * (1 - t) ** 2 * t * p1[1] + 3 * (1 - t) * t * t * p2[1] + t ** 3 * p3[1]
            self.circle(x, y, thickness / 2, colour)

    def save(self, path):
        raw = b"".join(b"\x00" + bytes(v for p in self.px[y * self.w:(y + 1) * self.w] for v in p) for y in range(self.h))

        def chunk(tag, data):
            body = tag + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        Path(path).write_bytes(png)


BG, SURFACE, ACCENT = (24, 26, 32, 255), (38, 41, 50, 255), (94, 160, 255, 255)
AUDIO, MIDI, CONTROL, TEXT = (90, 200, 140, 255), (240, 170, 70, 255), (190, 120, 240, 255), (220, 224, 232, 255)


def node(c, x, y, w, h, colour):
    c.round_rect(x, y, x + w, y + h, 8, SURFACE)
    c.round_rect(x, y, x + w, y + 18, 8, colour)
    c.rect(x, y + 10, x + w, y + 18, colour)
    c.circle(x, y + h / 2, 5, TEXT)
    c.circle(x + w, y + h / 2, 5, TEXT)


def app_icon(path):
    c = Canvas(256, 256, (0, 0, 0, 0))
    c.round_rect(8, 8, 248, 248, 48, BG)
    c.curve((70, 90), (186, 166), MIDI, 8)
    c.curve((70, 166), (186, 90), AUDIO, 8)
    for (x, y, col) in ((70, 90, MIDI), (70, 166, AUDIO), (186, 90, ACCENT), (186, 166, CONTROL)):
        c.circle(x, y, 22, col)
        c.circle(x, y, 9, BG)
    c.save(path)


def canvas_picture(path):
    c = Canvas(640, 300, BG)
    for gx in range(0, 640, 32):
        c.rect(gx, 0, gx + 1, 300, (32, 35, 42, 255))
    for gy in range(0, 300, 32):
        c.rect(0, gy, 640, gy + 1, (32, 35, 42, 255))
    node(c, 40, 60, 140, 70, MIDI)
    node(c, 40, 180, 140, 70, MIDI)
    node(c, 260, 110, 140, 80, ACCENT)
    node(c, 470, 110, 140, 80, AUDIO)
    c.curve((180, 95), (260, 150), MIDI)
    c.curve((180, 215), (260, 150), MIDI)
    c.curve((400, 150), (470, 150), AUDIO)
    c.save(path)


def pattern_picture(path):
    c = Canvas(640, 260, BG)
    for row in range(12):
        shade = (30, 33, 40, 255) if row in (1, 3, 6, 8, 10) else (36, 39, 47, 255)
        c.rect(40, 10 + row * 20, 630, 30 + row * 20, shade)
    c.rect(0, 10, 40, 250, SURFACE)
    for beat in range(17):
        c.rect(40 + beat * 36, 10, 41 + beat * 36, 250, (60, 64, 76, 255))
    notes = [(0, 2, 0), (2, 2, 4), (4, 1, 7), (5, 3, 5), (8, 2, 9), (10, 2, 7), (12, 4, 4)]
    for start, length, pitch in notes:
        y = 10 + (11 - pitch) * 20
        c.round_rect(41 + start * 36, y + 2, 40 + (start + length) * 36 - 1, y + 18, 4, ACCENT)
    c.save(path)


def mixer_picture(path):
    c = Canvas(480, 260, BG)
    for i in range(6):
        x = 20 + i * 76
        c.round_rect(x, 16, x + 64, 244, 6, SURFACE)
        level = [0.7, 0.5, 0.85, 0.3, 0.6, 0.45][i]
        c.rect(x + 12, 40, x + 22, 220, (20, 22, 26, 255))
        top = int(220 - 180 * level)
        c.rect(x + 12, top, x + 22, 220, AUDIO)
        c.round_rect(x + 34, top - 6, x + 56, top + 6, 3, TEXT)
    c.save(path)


if __name__ == "__main__":
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "resources/docs")
    out.mkdir(parents=True, exist_ok=True)
    app_icon(out / "app_icon.png")
    canvas_picture(out / "Canvas.png")
    pattern_picture(out / "Pattern.png")
    mixer_picture(out / "Mixer.png")
